/*
 * Turns counts, names and error texts into the sentences shown for grading runs, rescans, and page
 * pictures that still wait to be saved. Nothing is kept between calls, so the functions can be
 * called in any order; the result depends on the arguments alone. Functions that return a list
 * build it in reading order and add a line only when its count or condition calls for one.
 * Singular and plural are chosen by comparing a count with 1, so 0 takes the plural wherever it
 * isn't skipped.
 */
#include "JobTexts.h"

#include "Support/NumberText.h"

namespace JobTexts {

namespace {

// Counts become text here before they reach arg(). This gives them one number format, and the
// arg() overload that fills several placeholders at once takes strings only.
QString count(int n)
{
    return NumberText::integer(n);
}

} // namespace

// The image case is tested first and wins over the count: a list of images followed by two files
// still shows only the first name, without quotation marks. A count of 0 falls through to "Reading
// 0 files…".
QString gradingProgressTitle(bool firstIsImages, const QString& firstName, int sourceCount)
{
    if (firstIsImages)
        return QStringLiteral("Reading %1\u2026").arg(firstName);
    if (sourceCount == 1)
        return QStringLiteral("Reading \u201C%1\u201D\u2026").arg(firstName);
    return QStringLiteral("Reading %1 files\u2026").arg(count(sourceCount));
}

QString notReadable(const QString& fileName)
{
    return fileName + QStringLiteral(" isn\u2019t a PDF or an image Ovelle can open.");
}

QString gradingTitle(const GradingCounts& counts)
{
    // keyRead matters only when no sheet was graded: a run that read a key and one sheet says
    // "Graded 1 sheet".
    if (counts.newSheets > 0)
        return QStringLiteral("Graded %1 sheet%2").arg(count(counts.newSheets), counts.newSheets == 1 ? "" : "s");
    return counts.keyRead ? QStringLiteral("No student sheets were in the scan")
                          : QStringLiteral("No answer sheets were graded");
}

QStringList gradingLines(const GradingCounts& counts, const QStringList& warnings)
{
    QStringList lines;
    // One mark has a sentence of its own because the verb changes along with the noun; 0 adds no
    // line.
    if (counts.openFlags == 1)
        lines << QStringLiteral("1 mark needs a look in Review before scores go out.");
    else if (counts.openFlags > 1)
        lines << QStringLiteral("%1 marks need a look in Review before scores go out.").arg(count(counts.openFlags));
    if (counts.newIssues == 1)
        lines << QStringLiteral("1 page couldn\u2019t be graded; it\u2019s listed in Review.");
    else if (counts.newIssues > 1)
        lines << QStringLiteral("%1 pages couldn\u2019t be graded; they\u2019re listed in Review.").arg(count(counts.newIssues));
    // The shared end of both sentences below. It starts with a space because it is joined directly
    // to "1 page was" or "3 pages were".
    const QString blackAndWhiteAdvice = QStringLiteral(
        " scanned in black and white, which can drop light pencil marks. If an answer in Review looks blank but was "
        "marked, scan that sheet again in grayscale.");
    if (counts.blackAndWhite == 1)
        lines << QStringLiteral("1 page was") + blackAndWhiteAdvice;
    else if (counts.blackAndWhite > 1)
        lines << count(counts.blackAndWhite) + QStringLiteral(" pages were") + blackAndWhiteAdvice;
    // The caller's warnings come last and unchanged, so the lines about counts stay on top.
    return lines + warnings;
}

QString rescanPanelMessage(const QString& name)
{
    return QStringLiteral("Choose a new scan of %1\u2019s answer sheet (all its pages). It replaces this sheet only; the "
                          "rest of the class stays as graded.")
        .arg(name);
}

QString rescanTitle(int sheetNumber)
{
    return QStringLiteral("Sheet %1 replaced").arg(count(sheetNumber));
}

// Each score is rounded on its own, so a change from 71.6 to 72.4 reads "from 72% to 72%". The
// percent sign after each placeholder is plain text, since arg() replaces only a percent sign with
// a number after it.
QStringList rescanLines(const Rescan::Summary& summary, const QStringList& warnings)
{
    // printf's "%.0f": 72.5 gives "72", as the stored binary value rounds.
    QStringList lines{QStringLiteral("The score went from %1% to %2%. The rest of the class wasn\u2019t regraded.")
                          .arg(NumberText::fixed(summary.oldScore, 0), NumberText::fixed(summary.newScore, 0))};
    const int kept = summary.keptDecisions;
    // The sentence is joined from three pieces, and the spaces sit at the start of the second and
    // third: 3 gives "3 review answers were kept, where…".
    if (kept > 0)
        lines << count(kept) + (kept == 1 ? QStringLiteral(" review answer was") : QStringLiteral(" review answers were")) +
                     QStringLiteral(" kept, where the new scan reads the same.");
    if (summary.differentStudent)
        lines << QStringLiteral("The new scan reads a different student ID: pick the student in Review.");
    const int open = summary.openFlags;
    if (open > 0)
        lines << count(open) + (open == 1 ? QStringLiteral(" mark on the new scan needs") : QStringLiteral(" marks on the new scan need")) +
                     QStringLiteral(" a look in Review.");
    const int ignored = summary.ignoredPages;
    if (ignored > 0)
        lines << count(ignored) + (ignored == 1 ? QStringLiteral(" other page was") : QStringLiteral(" other pages were")) +
                     QStringLiteral(" in the file and left out.");
    return lines + warnings;
}

QString forTest(const QString& title)
{
    return QStringLiteral("For the test \u201C%1\u201D.").arg(title);
}

QString picturesNotSaved(const QString& error)
{
    return QStringLiteral("Page pictures couldn\u2019t be saved (%1).").arg(error);
}

// There is no empty result for 0, which would read "0 page pictures are waiting", so call this
// only when something is held.
QString picturesWaiting(int held)
{
    if (held == 1)
        return QStringLiteral("1 page picture is waiting for room on the disk. Ovelle keeps it until it\u2019s saved: "
                              "make room before you quit.");
    return QStringLiteral("%1 page pictures are waiting for room on the disk. Ovelle keeps them until they\u2019re "
                          "saved: make room before you quit.")
        .arg(count(held));
}

QStringList picturesPastBound(const QString& error, int held)
{
    QStringList lines;
    if (!error.isEmpty())
        lines << error;
    // The second placeholder carries the noun's ending and the verb together: 1 gives "1 page
    // picture is already waiting", 40 gives "40 page pictures are already waiting".
    lines << QStringLiteral("%1 page picture%2 already waiting for room on the disk, as many as Ovelle keeps. Make "
                            "room, then try again.")
                 .arg(count(held), held == 1 ? QStringLiteral(" is") : QStringLiteral("s are"));
    return lines;
}

QString picturesLostAtQuit(const QString& title, int held, const QString& error)
{
    // All five values go into one arg() call, which fills the placeholders in a single pass. With
    // chained calls, a "%2" inside the title or the error text would be replaced by a later value.
    return QStringLiteral("\u201C%1\u201D: %2 page picture%3 couldn\u2019t be saved (%4) and %5 lost.")
        .arg(title, count(held), held == 1 ? QString() : QStringLiteral("s"), error,
             held == 1 ? QStringLiteral("is") : QStringLiteral("are"));
}

// Covers three cases: pictures only, tests only, or both. With 2 tests and 3 pictures it reads "2
// tests and 3 page pictures aren’t saved". At least one of the two must be there, or the title
// speaks of 0 page pictures.
QString quitQuestionTitle(int held, const QStringList& tests)
{
    const QString pictures = held == 1 ? QStringLiteral("1 page picture") : QStringLiteral("%1 page pictures").arg(count(held));
    if (tests.isEmpty())
        return pictures + (held == 1 ? QStringLiteral(" isn\u2019t saved") : QStringLiteral(" aren\u2019t saved"));
    const QString what = tests.size() == 1 ? QStringLiteral("\u201C%1\u201D").arg(tests.front())
                                           : QStringLiteral("%1 tests").arg(count(int(tests.size())));
    if (held == 0)
        return what + (tests.size() == 1 ? QStringLiteral(" isn\u2019t saved") : QStringLiteral(" aren\u2019t saved"));
    // Two things are joined here, so the verb is plural even for one test and one picture.
    return QStringLiteral("%1 and %2 aren\u2019t saved").arg(what, pictures);
}

QString quitQuestionDetail(int held, const QStringList& tests, const QStringList& reasons)
{
    // Without tests only the pictures are at stake, and `reasons` isn't used.
    if (tests.isEmpty()) {
        if (held == 1)
            return QStringLiteral("It\u2019s waiting for room on the disk, and quitting now loses it. Make room on the "
                                  "disk, then quit: Ovelle saves it first.");
        return QStringLiteral("They\u2019re waiting for room on the disk, and quitting now loses them. Make room on the "
                              "disk, then quit: Ovelle saves them first.");
    }
    QStringList quoted;
    for (const QString& title : tests)
        quoted << QStringLiteral("\u201C%1\u201D").arg(title);
    // One title stands alone; three read “A”, “B” and “C”. Taking end() - 1 and back() needs a
    // list that isn't empty, which the return for no tests above ensures.
    const QString named = quoted.size() == 1
        ? quoted.front()
        : QStringList(quoted.begin(), quoted.end() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + quoted.back();
    QString detail = QStringLiteral("The latest changes to %1 couldn\u2019t be saved").arg(named);
    // Later pieces are filled on their own and then appended. Calling arg() on the whole detail
    // would also replace a "%1" that came in with a title or a reason.
    if (!reasons.isEmpty())
        detail += QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; ")));
    detail += QStringLiteral(".");
    if (held == 1)
        detail += QStringLiteral(" 1 page picture is waiting for room on the disk.");
    else if (held > 1)
        detail += QStringLiteral(" %1 page pictures are waiting for room on the disk.").arg(count(held));
    // "Them" covers the changes and any pictures named before, so this ending fits with or without
    // held pictures.
    return detail + QStringLiteral(" Quitting now loses them. Make room on the disk, then quit: Ovelle saves them first.");
}

} // namespace JobTexts
