#include "Model/UnsavedPictures.h"

UnsavedPictures::UnsavedPictures(qsizetype heldBound)
    : m_heldBound(heldBound)
{
}

void UnsavedPictures::handOver(const QUuid& examID, const std::map<QUuid, QByteArray>& pictures)
{
    if (pictures.empty())
        return;
    const std::lock_guard lock(m_mutex);
    Pictures& test = m_tests[examID];
    for (const auto& [picture, bytes] : pictures)
        test.handedOver[picture] = bytes;
}

std::optional<QString> UnsavedPictures::writeHandedOver(const LibraryStore& store, const Exam& exam,
                                                        const std::vector<QUuid>& pictures)
{
    std::optional<QString> error;
    for (const QUuid& picture : pictures) {
        QByteArray bytes;
        {
            const std::lock_guard lock(m_mutex);
            const auto test = m_tests.find(exam.id);
            if (test == m_tests.end())
                continue;
            const auto found = test->second.handedOver.find(picture);
            if (found == test->second.handedOver.end())
                continue;
            bytes = found->second;
        }
        // The lock is not held over the disk, where the window may ask for a picture; only
        // this thread moves pictures out of `handedOver`, so the entry is still there after.
        // One picture a call: the library stops at the first that fails, and each one
        // that lands must leave memory, each one that doesn't must stay.
        const ExamLibrary::Outcome outcome = store.saveImages({{picture, bytes}}, exam);
        const std::lock_guard lock(m_mutex);
        Pictures& test = m_tests[exam.id];
        test.handedOver.erase(picture);
        if (outcome.ok()) {
            test.written.insert(picture);
        } else {
            error = outcome.error();
            m_lastError = error;
            hold(test, picture, std::move(bytes));
        }
    }
    return error;
}

void UnsavedPictures::removed(const QUuid& examID, const std::vector<QUuid>& pictures)
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    if (test == m_tests.end())
        return;
    for (const QUuid& picture : pictures) {
        test->second.written.erase(picture);
        test->second.handedOver.erase(picture);
        if (const auto held = test->second.held.find(picture); held != test->second.held.end()) {
            m_heldBytes -= held->second.size();
            test->second.held.erase(held);
        }
    }
    tidy(examID);
}

void UnsavedPictures::forget(const QUuid& examID)
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    if (test == m_tests.end())
        return;
    for (const auto& [picture, bytes] : test->second.held)
        m_heldBytes -= bytes.size();
    m_tests.erase(test);
}

std::optional<QByteArray> UnsavedPictures::picture(const LibraryStore& store, const Exam& exam,
                                                   const QUuid& picture) const
{
    // The file is read under the lock too: a picture taken off the disk is held before its
    // file goes, and dropped from memory only after its file is in place, both under this
    // lock, so between the two looks it can't have gone from both places.
    const std::lock_guard lock(m_mutex);
    if (const auto test = m_tests.find(exam.id); test != m_tests.end()) {
        if (const auto held = test->second.held.find(picture); held != test->second.held.end())
            return held->second;
        if (const auto handed = test->second.handedOver.find(picture); handed != test->second.handedOver.end())
            return handed->second;
    }
    return store.imageData(picture, exam);
}

int UnsavedPictures::heldCount(const QUuid& examID) const
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    return test == m_tests.end() ? 0 : static_cast<int>(test->second.held.size());
}

int UnsavedPictures::heldCount() const
{
    const std::lock_guard lock(m_mutex);
    int held = 0;
    for (const auto& [examID, test] : m_tests)
        held += static_cast<int>(test.held.size());
    return held;
}

qsizetype UnsavedPictures::heldBytes() const
{
    const std::lock_guard lock(m_mutex);
    return m_heldBytes;
}

bool UnsavedPictures::pastBound() const
{
    const std::lock_guard lock(m_mutex);
    return m_heldBytes > m_heldBound;
}

std::optional<QString> UnsavedPictures::lastError() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastError;
}

void UnsavedPictures::hold(Pictures& test, const QUuid& picture, QByteArray bytes)
{
    test.written.erase(picture);
    m_heldBytes += bytes.size();
    test.held[picture] = std::move(bytes);
    test.news = true;
}

void UnsavedPictures::tidy(const QUuid& examID)
{
    if (const auto test = m_tests.find(examID); test != m_tests.end() && test->second.empty())
        m_tests.erase(test);
}

UnsavedPictures::SaveOutcome UnsavedPictures::save(const LibraryStore& store, const ExamDocument& document)
{
    const QUuid examID = document.id();
    const Exam& exam = document.exam;
    // Only this thread changes `held` and `written`, so the copies stay true while the
    // files are written; the lock is not held over the disk.
    std::map<QUuid, QByteArray> held;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto test = m_tests.find(examID); test != m_tests.end())
            held = test->second.held;
    }
    SaveOutcome outcome;
    for (const auto& [picture, bytes] : held) {
        const ExamLibrary::Outcome rewritten = store.saveImages({{picture, bytes}}, exam);
        if (!rewritten.ok()) {
            outcome.pictures = rewritten.error();
            continue;
        }
        // In place: it leaves memory, and is now one of the pictures written since the
        // test's last save.
        const std::lock_guard lock(m_mutex);
        Pictures& test = m_tests[examID];
        if (const auto found = test.held.find(picture); found != test.held.end()) {
            m_heldBytes -= found->second.size();
            test.held.erase(found);
            test.written.insert(picture);
        }
    }
    if (outcome.pictures) {
        const std::lock_guard lock(m_mutex);
        m_lastError = outcome.pictures;
    }

    outcome.document = store.save(document);
    if (outcome.document.ok()) {
        const std::lock_guard lock(m_mutex);
        Pictures& test = m_tests[examID];
        test.written.clear();
        outcome.held = static_cast<int>(test.held.size());
        // Told only when there is something new to tell: a test whose held pictures
        // still can't be written says so once, not at every save while it is edited.
        outcome.news = outcome.pictures.has_value() && test.news;
        if (outcome.news || test.held.empty())
            test.news = false;
        tidy(examID);
        return outcome;
    }

    // Everything written for the test since its last save goes; each picture's bytes are
    // held before its file is removed.
    std::set<QUuid> written;
    {
        const std::lock_guard lock(m_mutex);
        m_lastError = outcome.document.error();
        if (const auto test = m_tests.find(examID); test != m_tests.end())
            written = test->second.written;
    }
    std::vector<QUuid> off;
    for (const QUuid& picture : written) {
        std::optional<QByteArray> bytes;
        if (const auto known = held.find(picture); known != held.end())
            bytes = known->second;
        else
            bytes = store.imageData(picture, exam);
        if (!bytes)
            continue;
        const std::lock_guard lock(m_mutex);
        if (m_heldBytes + bytes->size() > m_heldBound)
            continue;
        hold(m_tests[examID], picture, std::move(*bytes));
        off.push_back(picture);
    }
    store.removeImages(off, exam);
    const std::lock_guard lock(m_mutex);
    Pictures& test = m_tests[examID];
    outcome.held = static_cast<int>(test.held.size());
    // The failed save's message says how many are held.
    test.news = false;
    outcome.pictures.reset();
    tidy(examID);
    return outcome;
}
