#pragma once

#include "Exam/Exam.h"
#include "Library/ExamDocument.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <map>
#include <optional>
#include <variant>
#include <vector>

// The library folder: one JSON file per test and the page images beside them.
//
//   <folder>/Tests/<TEST-UUID>.json
//   <folder>/Images/<TEST-UUID>/<IMAGE-UUID>.jpg
//
// Identifiers are written upper-case. Only UUID values ever become file names, so no
// stored text can point a path outside the folder. The library holds nothing but its
// location: copies go to background threads freely, and every call builds its paths
// afresh. Files are replaced atomically, so a reader never sees half a document.
class ExamLibrary {
public:
    // Success, or the file system's or the encoder's error text, unchanged.
    using Outcome = Result<std::monostate, QString>;

    explicit ExamLibrary(QString folder);

    // "<XDG data home>/Ovelle" (~/.local/share/Ovelle unless XDG_DATA_HOME says otherwise).
    static QString defaultFolder();

    const QString& folder() const { return m_folder; }

    // Every readable document of Tests/, newest `modified` first (equal dates keep the
    // listing's order). Files named "._…", files whose extension is not exactly "json",
    // and files that can't be read or decoded are skipped silently. Never fails.
    std::vector<ExamDocument> loadAll() const;

    // Writes Tests/<id>.json atomically, creating the folders on first use.
    Outcome save(const ExamDocument& document) const;

    // Removes the test's JSON file and its image folder; missing ones are no error.
    void deleteTest(const QUuid& examID) const;

    // Writes each picture to Images/<test>/<image>.jpg, atomically, stopping at the
    // first failure (files already written stay). An empty map creates nothing.
    Outcome saveImages(const std::map<QUuid, QByteArray>& images, const Exam& exam) const;

    // The stored JPEG of one page picture; none when it can't be read.
    std::optional<QByteArray> imageData(const QUuid& image, const Exam& exam) const;

    // Removes the given pictures, ignoring any that are gone; the folder stays.
    void removeImages(const std::vector<QUuid>& images, const Exam& exam) const;

private:
    QString m_folder;
};
