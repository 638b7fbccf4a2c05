/*
 * Turns one stored test into a gradebook CSV, an item analysis PDF, an answer key PDF, a result
 * slip PDF, or several of these. The outputs are made from the same loaded document in that fixed
 * order, and the first failure returns at once, so files written earlier in the run remain. Wrong
 * usage gives status 2, and a failed load or output gives 1.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Reports/AnswerKeysPDF.h"
#include "Reports/Gradebook.h"
#include "Reports/ItemAnalysis.h"
#include "Reports/ItemAnalysisPDF.h"
#include "Reports/ResultSlip.h"
#include "Reports/ResultSlipsPDF.h"

#include <QDate>
#include <QLocale>

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto csvPath = args.value(QStringLiteral("--csv"));
    const auto analysisPath = args.value(QStringLiteral("--analysis"));
    const auto keysPath = args.value(QStringLiteral("--keys"));
    const auto slipsLayout = args.value(QStringLiteral("--slips"));
    const auto slipsPath = args.value(QStringLiteral("--slips-out"));
    const QString code = args.value(QStringLiteral("--test"), QString());
    const QStringList positionals = args.positionals();
    const QString usage = QStringLiteral(
        "usage: ovelle-dev export LIBRARY|test.json [--test CODE] [--csv out.csv] [--analysis out.pdf] "
        "[--keys out.pdf] [--slips one|four --slips-out out.pdf]");
    // At least one output must be asked for. Comparing the two has_value() results refuses a slip
    // layout without a file as well as a file without a layout.
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1
        || (!csvPath && !analysisPath && !keysPath && !slipsLayout) || slipsLayout.has_value() != slipsPath.has_value()) {
        Command::err(args.failed() ? args.error() : usage);
        return 2;
    }
    // Settled before the test is loaded, so a misspelt layout is refused without reading any file.
    // It stays empty when no slips are wanted, which the last output block relies on.
    std::optional<Reports::SlipLayout> layout;
    if (slipsLayout) {
        if (*slipsLayout == QLatin1String("one"))
            layout = Reports::SlipLayout::onePerPage;
        else if (*slipsLayout == QLatin1String("four"))
            layout = Reports::SlipLayout::fourPerPage;
        else {
            Command::err(QStringLiteral("--slips is one or four"));
            return 2;
        }
    }
    const auto document = DevSupport::loadTestFrom(positionals.first(), code);
    if (!document.ok()) {
        Command::err(document.error());
        return 1;
    }
    const Exam& exam = document->exam;
    // The engine takes dates as ready-made text: a long date and an abbreviated one,
    // neither with a weekday.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // Read once, so the long and the short form name the same day even when the run passes
    // midnight. The fixed locale keeps the month names English on any machine.
    const QDate today = QDate::currentDate();
    const QString longDate = locale.toString(today, QStringLiteral("MMMM d, yyyy"));
    const QString shortDate = locale.toString(today, QStringLiteral("MMM d, yyyy"));

    if (csvPath) {
        const QString text = Gradebook::gradebookCSV(exam, document->roster, document->sheets, true);
        // writeFile has already printed the reason when it fails, so nothing is added here.
        if (!Command::writeFile(*csvPath, Gradebook::csvData(text)))
            return 1;
        // The gradebook is given all the sheets, while this message counts only the graded ones.
        Command::out(QStringLiteral("%1: gradebook, %2").arg(*csvPath, Command::plural(document->gradedSheets().size(), QStringLiteral("graded sheet"))));
    }
    if (analysisPath) {
        const ItemAnalysis analysis = ItemAnalysis::analyzeItems(exam, document->sheets);
        const auto pdf = Reports::itemAnalysisPDF(exam, analysis, longDate);
        // The order of the two tests matters: *pdf may be read only once a PDF is known to exist.
        if (!pdf || !Command::writeFile(*analysisPath, *pdf))
            return 1;
        Command::out(QStringLiteral("%1: item analysis of %2").arg(*analysisPath, Command::plural(analysis.summary.count, QStringLiteral("sheet"))));
    }
    if (keysPath) {
        const auto pdf = Reports::answerKeysPDF(exam);
        if (!pdf || !Command::writeFile(*keysPath, *pdf))
            return 1;
        Command::out(QStringLiteral("%1: answer keys of %2").arg(*keysPath, Command::plural(exam.versionCount(), QStringLiteral("version"))));
    }
    if (layout) {
        const std::vector<ResultSlip> slips = Reports::makeResultSlips(exam, document->roster, document->sheets);
        const auto pdf = Reports::resultSlipsPDF(exam, slips, *layout, shortDate);
        if (!pdf) {
            // Having no slips at all gets a message of its own, so the user can tell an ungraded
            // test from a failure in making the PDF.
            Command::err(slips.empty() ? QStringLiteral("There are no graded sheets to make slips for.")
                                       : QStringLiteral("The result slips couldn't be made."));
            return 1;
        }
        if (!Command::writeFile(*slipsPath, *pdf))
            return 1;
        Command::out(QStringLiteral("%1: %2").arg(*slipsPath, Command::plural(static_cast<qsizetype>(slips.size()), QStringLiteral("result slip"))));
    }
    return 0;
}

// This usage text and the one in run() are separate strings, so a new option has to be added to
// both.
const Command::Registration registration(
    QStringLiteral("export"),
    QStringLiteral("export LIBRARY|test.json [--test CODE] [--csv out.csv] [--analysis out.pdf] [--keys out.pdf] "
                   "[--slips one|four --slips-out out.pdf]"),
    run);

} // namespace
