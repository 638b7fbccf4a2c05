#include "Model/UnsavedPictures.h"

#include <algorithm>

UnsavedPictures::UnsavedPictures(qsizetype heldBound)
    : m_heldBound(heldBound)
{
}

void UnsavedPictures::handOver(const QUuid& examID, const std::map<QUuid, QByteArray>& pictures,
                               const std::vector<QUuid>& replaced)
{
    if (pictures.empty())
        return;
    const std::lock_guard lock(m_mutex);
    Pictures& test = m_tests[examID];
    Replacement replacement;
    for (const auto& [picture, bytes] : pictures) {
        test.handedOver[picture] = bytes;
        replacement.waiting.insert(picture);
    }
    replacement.old = replaced;
    if (!replaced.empty())
        test.replacements.push_back(std::move(replacement));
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
            landed(test, picture);
        } else {
            error = outcome.error();
            m_lastError = error;
            hold(test, picture, std::move(bytes));
        }
    }
    return error;
}

std::optional<QString> UnsavedPictures::writeHeld(const LibraryStore& store, const Exam& exam)
{
    // Only this thread changes `held`, so the copy stays true while the files are
    // written; the lock is not held over the disk.
    std::map<QUuid, QByteArray> held;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto test = m_tests.find(exam.id); test != m_tests.end())
            held = test->second.held;
    }
    std::optional<QString> error;
    for (const auto& [picture, bytes] : held) {
        const ExamLibrary::Outcome rewritten = store.saveImages({{picture, bytes}}, exam);
        const std::lock_guard lock(m_mutex);
        if (!rewritten.ok()) {
            error = rewritten.error();
            m_lastError = error;
            continue;
        }
        // In place: it leaves memory, and is now one of the pictures written since the
        // test's last save.
        Pictures& test = m_tests[exam.id];
        if (test.held.contains(picture)) {
            dropHeld(test, picture);
            landed(test, picture);
        }
    }
    return error;
}

void UnsavedPictures::release(const QUuid& examID, const std::vector<QUuid>& pictures)
{
    const std::lock_guard lock(m_mutex);
    releaseLocked(m_tests[examID], pictures);
    tidy(examID);
}

void UnsavedPictures::releaseLocked(Pictures& test, const std::vector<QUuid>& pictures)
{
    std::vector<QUuid> replaced;
    for (const QUuid& picture : pictures) {
        test.handedOver.erase(picture);
        // Made in this run and never on the disk under a file of the test: nothing can
        // name it any more.
        if (test.held.contains(picture) && !test.inFile.contains(picture))
            dropHeld(test, picture);
        else
            test.released.insert(picture);
        // A new picture that goes before it is written leaves nothing to wait for: the
        // page it was read from is gone from the test too.
        std::erase_if(test.replacements, [&](Replacement& replacement) {
            if (!replacement.waiting.contains(picture))
                return false;
            replaced.insert(replaced.end(), replacement.old.begin(), replacement.old.end());
            return true;
        });
    }
    if (!replaced.empty())
        releaseLocked(test, replaced);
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

std::vector<QUuid> UnsavedPictures::testsHolding() const
{
    const std::lock_guard lock(m_mutex);
    std::vector<QUuid> tests;
    for (const auto& [examID, test] : m_tests)
        if (!test.held.empty())
            tests.push_back(examID);
    return tests;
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

void UnsavedPictures::dropHeld(Pictures& test, const QUuid& picture)
{
    if (const auto found = test.held.find(picture); found != test.held.end()) {
        m_heldBytes -= found->second.size();
        test.held.erase(found);
    }
}

void UnsavedPictures::landed(Pictures& test, const QUuid& picture)
{
    test.written.insert(picture);
    std::vector<QUuid> replaced;
    std::erase_if(test.replacements, [&](Replacement& replacement) {
        replacement.waiting.erase(picture);
        if (!replacement.waiting.empty())
            return false;
        replaced.insert(replaced.end(), replacement.old.begin(), replacement.old.end());
        return true;
    });
    if (!replaced.empty())
        releaseLocked(test, replaced);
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
    SaveOutcome outcome;
    outcome.pictures = writeHeld(store, exam);

    outcome.document = store.save(document);
    const std::vector<QUuid> listed = document.pictures();
    const std::set<QUuid> named(listed.begin(), listed.end());
    if (outcome.document.ok() || outcome.document.inPlace) {
        // The file in place names what the document names: what was written since the
        // last save is safe, and held pictures it names must never be taken off once
        // written. Only a save known to be on the disk lets released pictures go: after
        // one that wasn't confirmed the old file, which may name them, can come back.
        std::vector<QUuid> gone;
        {
            const std::lock_guard lock(m_mutex);
            Pictures& test = m_tests[examID];
            test.written.clear();
            test.inFile.clear();
            for (const auto& [picture, bytes] : test.held)
                if (named.contains(picture))
                    test.inFile.insert(picture);
            if (outcome.document.ok()) {
                for (const QUuid& picture : test.released)
                    if (!named.contains(picture))
                        gone.push_back(picture);
                test.released.clear();
            }
        }
        store.removeImages(gone, exam);
        const std::lock_guard lock(m_mutex);
        Pictures& test = m_tests[examID];
        for (const QUuid& picture : gone)
            dropHeld(test, picture);
        outcome.held = static_cast<int>(test.held.size());
        if (outcome.document.ok()) {
            // Told only when there is something new to tell: a test whose held pictures
            // still can't be written says so once, not at every save while it is edited.
            outcome.news = outcome.pictures.has_value() && test.news;
            if (outcome.news || test.held.empty())
                test.news = false;
        } else {
            // The failed save's message says how many are held.
            m_lastError = outcome.document.error();
            test.news = false;
            outcome.pictures.reset();
        }
        tidy(examID);
        return outcome;
    }

    // Everything written for the test since its last save goes, but what the file in
    // place names; each picture's bytes are held before its file is removed. A released
    // one that nothing names is only removed.
    std::set<QUuid> written;
    std::set<QUuid> unnamed;
    {
        const std::lock_guard lock(m_mutex);
        m_lastError = outcome.document.error();
        if (const auto test = m_tests.find(examID); test != m_tests.end()) {
            for (const QUuid& picture : test->second.written) {
                if (test->second.inFile.contains(picture))
                    continue;
                if (test->second.released.contains(picture) && !named.contains(picture))
                    unnamed.insert(picture);
                else
                    written.insert(picture);
            }
        }
    }
    std::vector<QUuid> off(unnamed.begin(), unnamed.end());
    for (const QUuid& picture : written) {
        std::optional<QByteArray> bytes = store.imageData(picture, exam);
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
    for (const QUuid& picture : unnamed) {
        test.written.erase(picture);
        test.released.erase(picture);
    }
    outcome.held = static_cast<int>(test.held.size());
    // The failed save's message says how many are held.
    test.news = false;
    outcome.pictures.reset();
    tidy(examID);
    return outcome;
}
