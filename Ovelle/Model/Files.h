#pragma once

#include "Exam/Exam.h"
#include "Model/AppModel.h"
#include "Model/UiServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The application's one way to save a file it has made, its two print jobs, and the
// texts they need: the suggested file name and the report dates. The model's operations
// call these; the desktop's panels and printer sit behind UiServices.
namespace Files {

// The two kinds of file the app saves.
enum class ContentType { pdf, commaSeparatedText };

// "pdf" or "csv".
QString preferredExtension(ContentType type);

// The suffixes of the scan files the app grades, lower case: PDF and the image files
// it reads (PNG, JPEG, HEIC/HEIF, TIFF).
const QStringList& scanSuffixes();
// The open panels' filter for them: "Scans (*.pdf *.png …)".
QString scanNameFilter();

// The name a save panel suggests: "/" and ":" become "-", straight double quotes become
// typographic ones (“ ”: the panel takes straight ones for marks around several names),
// control characters and line breaks are dropped, white space is trimmed from both ends and dots from the start (a
// leading dot hides a file here); an empty result becomes "Ovelle"; the name is cut to
// 120 user-perceived characters, the extension appended, and the stem cut further, at a
// character boundary, until the whole name fits in 255 UTF-8 bytes (the file-name limit).
QString suggestedFileName(const QString& name, ContentType type);

// Makes a saved file's bytes after the user confirmed the panel; none when it can't.
using DataMaker = std::function<std::optional<QByteArray>()>;

// Writes a made file whole at a path; none on success, else the system's reason.
using FileWriter = std::function<std::optional<QString>(const QString& path, const QByteArray& data)>;

// The writer of every saved file: the library's own (FileWriting::replaceFile), so a full
// disk is named as the library's saves name it ("No space left on device"). A symbolic
// link at the path is followed, one link at a time as the system follows it, to the file
// it names; a file replaced keeps its permission bits (not setuid, setgid or sticky), a
// new one gets those the umask leaves, and one that may not be written is not replaced,
// with the system's reason ("Permission denied", "Read-only file system"). Only a
// regular file or a new name is written: a FIFO, a device, a socket, a loop of links or
// a link to any of them is left as it is, with "“<name>” isn’t a regular file, so Ovelle
// left it as it is. Choose another name.".
std::optional<QString> writeMadeFile(const QString& path, const QByteArray& data);

// Shows the save panel (through the model's UiServices) with the suggested name, the
// content type as its only type and the message; returns at once. When the user confirms,
// `finishSave` runs with the chosen path, and `saved` once the file is written.
void presentSavePanel(AppModel& model, const QString& name, ContentType type, const QString& message,
                      DataMaker maker, std::function<void()> saved = {});

// The panel's completion: nothing for a cancelled panel (no path); otherwise runs the
// maker and writes its bytes with `write`. A maker that gives none sets the model's
// message "The file couldn’t be made" / "Please try again."; a failed write "The file
// couldn’t be saved" with the system's reason. Success shows nothing and calls `saved`.
void finishSave(AppModel& model, const std::optional<QString>& path, const DataMaker& maker,
                const std::function<void()>& saved = {}, const FileWriter& write = writeMadeFile);

// Writes `data` as `fileName` into a fresh private folder (0700: a scan shows students'
// names and marks) under the temporary folder, removed with the returned object. None
// when the folder or the file couldn't be made. Any thread.
std::unique_ptr<QTemporaryDir> writePrivateCopy(const QByteArray& data, const QString& fileName);

// ---- Printing ------------------------------------------------------------------------

// The paper a test prints on, by name, so the printer feeds the right media.
QPageSize printPaper(Paper paper);

// Prints answer-sheet pages, each drawn into the job by SheetRenderer, the job titled
// with the test's title. Nothing for an empty list. When a page's sheet code can't be
// made, nothing is printed (the check comes before the print dialog) and the model shows
// "The sheets couldn’t be printed" / "Please try again."; a job that fails once under
// way shows the same. True when pages may have reached the printer: the job was handed
// over, or failed under way.
bool printSheets(AppModel& model, const Exam& exam, const std::vector<AppModel::SheetPage>& pages);

// Prints the question booklet of a version (with the answer-key page when asked) at the
// test's paper size, drawn by QuestionSheet::drawPage. Nothing is printed when the test
// has no usable question texts for that version. A job that fails shows "The question
// sheet couldn’t be printed" / "Please try again.". True when pages may have reached the
// printer, as for printSheets.
bool printBooklet(AppModel& model, const Exam& exam, int version, bool includeKey, const QString& title);


// ---- Dates ---------------------------------------------------------------------------

// The two date styles of the reports, without a time and without a weekday.
enum class DateStyle {
    medium,  // "Dec 16, 2026" in US English: the result slips
    long_,   // "December 16, 2026" in US English: the item analysis
};

// The date of `moment` in its local time zone, written by ICU in a locale ("en_US",
// "de_DE"; empty: the application's locale, which is the user's unless set). Falls back
// to the ISO date when ICU can't format it.
QString dateText(DateStyle style, const QDateTime& moment, const QString& locale = QString());

} // namespace Files
