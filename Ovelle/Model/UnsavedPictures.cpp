#include "Model/UnsavedPictures.h"

void UnsavedPictures::written(const QUuid& examID, const std::vector<QUuid>& pictures)
{
    if (pictures.empty())
        return;
    const std::lock_guard lock(m_mutex);
    m_tests[examID].written.insert(pictures.begin(), pictures.end());
}

void UnsavedPictures::removed(const QUuid& examID, const std::vector<QUuid>& pictures)
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    if (test == m_tests.end())
        return;
    for (const QUuid& picture : pictures) {
        test->second.written.erase(picture);
        test->second.held.erase(picture);
    }
}

void UnsavedPictures::forget(const QUuid& examID)
{
    const std::lock_guard lock(m_mutex);
    m_tests.erase(examID);
}

std::optional<QByteArray> UnsavedPictures::heldPicture(const QUuid& examID, const QUuid& picture) const
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    if (test == m_tests.end())
        return std::nullopt;
    const auto held = test->second.held.find(picture);
    if (held == test->second.held.end())
        return std::nullopt;
    return held->second;
}

int UnsavedPictures::heldCount(const QUuid& examID) const
{
    const std::lock_guard lock(m_mutex);
    const auto test = m_tests.find(examID);
    return test == m_tests.end() ? 0 : static_cast<int>(test->second.held.size());
}

UnsavedPictures::SaveOutcome UnsavedPictures::save(const LibraryStore& store, const ExamDocument& document)
{
    const QUuid examID = document.id();
    // Only this thread changes the lists, so a copy stays true while the files are
    // written; the lock is not held over the disk, where the window may ask for a picture.
    Pictures pictures;
    {
        const std::lock_guard lock(m_mutex);
        if (const auto test = m_tests.find(examID); test != m_tests.end())
            pictures = test->second;
    }
    SaveOutcome outcome;
    if (!pictures.held.empty()) {
        const ExamLibrary::Outcome rewritten = store.saveImages(pictures.held, document.exam);
        if (!rewritten.ok())
            outcome.pictures = rewritten.error();
    }
    outcome.document = store.save(document);
    if (outcome.document.ok()) {
        const std::lock_guard lock(m_mutex);
        m_tests.erase(examID);
        return outcome;
    }

    // Everything written for the test since its last save goes; the bytes are held first,
    // so the window never looks for a picture that is in neither place.
    for (const QUuid& picture : pictures.written) {
        if (pictures.held.contains(picture))
            continue;
        if (std::optional<QByteArray> bytes = store.imageData(picture, document.exam))
            pictures.held.emplace(picture, std::move(*bytes));
    }
    std::vector<QUuid> off;
    for (const auto& [picture, bytes] : pictures.held) {
        off.push_back(picture);
        pictures.written.erase(picture);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_tests[examID] = pictures;
    }
    store.removeImages(off, document.exam);
    outcome.pictures.reset();
    return outcome;
}
