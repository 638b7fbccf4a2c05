#pragma once

#include "Library/ExamLibrary.h"

#include <QByteArray>
#include <QUuid>
#include <map>
#include <optional>
#include <vector>

// The model's way to the library folder: every file operation the model makes, so that
// tests can hold or fail a write. The model calls the writing operations (and the
// start-up's cache write and clearing of leftovers) from its one background file queue,
// one at a time, and the reads from the GUI thread; an override must allow that.
class LibraryStore {
public:
    explicit LibraryStore(ExamLibrary library) : m_library(std::move(library)) {}
    virtual ~LibraryStore() = default;

    const ExamLibrary& library() const { return m_library; }

    virtual ExamLibrary::Listing listTests() const { return m_library.listTests(); }
    virtual std::optional<ExamDocument> load(const ExamLibrary::StoredTest& test) const { return m_library.load(test); }
    virtual void rememberSummaries(const ExamLibrary::Listing& listing) const { m_library.rememberSummaries(listing); }
    virtual void clearLeftovers(const std::vector<ExamLibrary::StoredTest>& tests, std::int64_t startedNs) const
    {
        m_library.clearLeftovers(tests, startedNs);
    }
    virtual ExamLibrary::SaveOutcome save(const ExamDocument& document) const { return m_library.save(document); }
    virtual ExamLibrary::Outcome saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const
    {
        return m_library.saveImages(images, exam);
    }
    virtual std::optional<QByteArray> imageData(const QUuid& image, const Exam& exam) const
    {
        return m_library.imageData(image, exam);
    }
    virtual void removeImages(const std::vector<QUuid>& images, const Exam& exam) const
    {
        m_library.removeImages(images, exam);
    }
    virtual void deleteTest(const QUuid& examID) const { m_library.deleteTest(examID); }

private:
    ExamLibrary m_library;
};
