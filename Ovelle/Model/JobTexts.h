#pragma once

#include "Library/Rescan.h"

#include <QString>
#include <QStringList>

// The words of the reading jobs: progress titles, panel messages and result messages.
// Free functions, so each wording rule is tested without a model or a scan.
namespace JobTexts {

// The progress title of a grading job: "Reading <name>…" when the first source is a
// list of page images, "Reading “<file name>”…" for one file, "Reading <n> files…"
// otherwise.
QString gradingProgressTitle(bool firstIsImages, const QString& firstName, int sourceCount);

// The warning line of an input file that is neither a readable PDF nor an image.
QString notReadable(const QString& fileName);

// What a grading run found, for its message.
struct GradingCounts {
    int newSheets = 0;
    int openFlags = 0;      // open flags over the new sheets
    int newIssues = 0;      // pages that became scan issues
    int blackAndWhite = 0;  // non-key pages scanned in black and white
    bool keyRead = false;
};
// "Graded <n> sheet(s)", or "No student sheets were in the scan" when only a key was
// read, or "No answer sheets were graded".
QString gradingTitle(const GradingCounts& counts);
// The detail lines in order (each only when its count is above 0), then the warnings.
QStringList gradingLines(const GradingCounts& counts, const QStringList& warnings);

// The rescan panel's message for a student's name or "sheet <n>".
QString rescanPanelMessage(const QString& name);
// "Sheet <n> replaced"
QString rescanTitle(int sheetNumber);
// The score line, then the lines of the summary's counts (each only above 0), then the
// warnings.
QStringList rescanLines(const Rescan::Summary& summary, const QStringList& warnings);

// "For the test “<title>”.": the first line of a result that comes while another test
// is on screen.
QString forTest(const QString& title);

// The line added to a job's result when its page pictures couldn't be written:
// "Page pictures couldn’t be saved (<error>)."
QString picturesNotSaved(const QString& error);
// The line that says how many page pictures are held in memory for want of room on the
// disk, and what to do about it.
QString picturesWaiting(int held);
// What a job that would make page pictures says when it is refused because the pictures
// held for want of room are past their bound: `error` (the store's words; no line when
// empty), the held count, and what to do.
QStringList picturesPastBound(const QString& error, int held);
// The line left on stderr for the held pictures of a test lost at quit.
QString picturesLostAtQuit(const QString& title, int held, const QString& error);
// The question before a quit that would lose what isn't saved: `held` page pictures
// waiting for room, and the latest changes of the tests titled `tests`, whose saves
// failed for `reasons` (the system's words). The title says what isn't saved ("<n> page
// pictures aren’t saved", "“<title>” isn’t saved", "<n> tests and <n> page pictures
// aren’t saved"), the detail names the tests, says why and that quitting loses it all,
// and what to do instead.
QString quitQuestionTitle(int held, const QStringList& tests = {});
QString quitQuestionDetail(int held, const QStringList& tests = {}, const QStringList& reasons = {});

} // namespace JobTexts
