/*
 * Writes the built-in sample class to disk: its scan as a PDF and, on request, the matching test
 * file and a truth file saying what is on each sheet. Exam and roster come from the same sample
 * source as the scan, and the simulated sheets are derived from those two. The scan is written
 * first, so a later failure can leave it behind without the other files.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Model/SampleClass.h"

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto output = args.value(QStringLiteral("-o"));
    const auto truthPath = args.value(QStringLiteral("--truth"));
    const auto testPath = args.value(QStringLiteral("--test"));
    if (args.failed() || !args.unknownFlags().isEmpty() || !args.positionals().isEmpty() || !output) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev sample -o scan.pdf [--truth truth.json] [--test test.json]"));
        return 2;
    }
    const auto pdf = SampleClass::sampleScan();
    if (!pdf) {
        Command::err(QStringLiteral("The sample scan couldn't be made."));
        return 1;
    }
    if (!Command::writeFile(*output, *pdf))
        return 1;
    const Exam exam = SampleClass::sampleExam();
    const Roster roster = SampleClass::sampleRoster();
    if (testPath && !DevSupport::saveTest(*testPath, ExamDocument{exam, roster, {}, {}, Date::now()})) {
        Command::err(QStringLiteral("Couldn't write %1").arg(*testPath));
        return 1;
    }
    if (truthPath) {
        // The sample's truth in the harness's truth form: sheets in scan order, the blank
        // page counted in their page numbers.
        DevSupport::SimulatedClass simulated;
        simulated.sheets = SampleClass::simulatedSheets(exam, roster);
        for (std::size_t m = 0; m < simulated.sheets.size(); ++m) {
            const SimulatedSheet& sheet = simulated.sheets[m];
            DevSupport::TruthSheet truth;
            truth.version = sheet.version;
            // A sheet without an ID or a name is recorded with an empty string.
            truth.studentID = sheet.studentID.value_or(QString());
            truth.name = sheet.name.value_or(QString());
            truth.answers = sheet.answers;
            truth.idFaint = sheet.idStyle == PencilMark::light;
            // Light marks are called "faint" in the truth form; other styles keep their raw value
            // as the reason.
            for (const auto& [position, style] : sheet.styles)
                truth.unclear.emplace_back(position, style == PencilMark::light ? QStringLiteral("faint") : rawValue(style));
            // An extra mark is a second one at a position. If it was erased the reason says so,
            // and any other style counts as a double answer.
            for (const ExtraMark& extra : sheet.extras)
                truth.unclear.emplace_back(extra.position, extra.style == PencilMark::erased ? QStringLiteral("erased")
                                                                                            : QStringLiteral("double"));
            // The sheet at this index gets one more entry, at position 20, which the styles and
            // extras above don't supply.
            if (static_cast<int>(m) == SampleClass::Irregular::blankRow)
                truth.unclear.emplace_back(20, QStringLiteral("blank"));
            // Sheets count from zero and pages from one, hence +1. From the blank page onwards
            // each sheet lies one page later, hence +2. With the blank page at index 17, sheet 16
            // is page 17 and sheet 17 is page 19, which leaves page 18 blank.
            const int page = static_cast<int>(m) < SampleClass::blankPageIndex ? static_cast<int>(m) + 1 : static_cast<int>(m) + 2;
            truth.sourcePages = {page};
            simulated.truth.push_back(std::move(truth));
        }
        if (!Command::writeFile(*truthPath, DevSupport::truthJson(exam, simulated)))
            return 1;
    }
    // The page numbers are fixed text and are not computed, so they must be changed by hand if the
    // sample class changes.
    Command::out(QStringLiteral("%1: the sample class's scan, 27 pages (page 18 is blank)").arg(*output));
    return 0;
}

const Command::Registration registration(QStringLiteral("sample"),
                                         QStringLiteral("sample -o scan.pdf [--truth truth.json] [--test test.json]"), run);

} // namespace
