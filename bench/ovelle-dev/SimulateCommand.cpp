/*
 * Produces a simulated scan from a stored test, for trying the grader without paper. With
 * --key-sheet it draws one filled-in answer-key sheet and finishes; otherwise it simulates a whole
 * class and can save the truth about every sheet next to the scan. Both paths render gray images
 * and pack them into a PDF with ScanSimulator. The seed defaults to 1 and the resolution to 200
 * dpi in both. Unusable arguments return 2, and failures after that return 1.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Sheets/ScanSimulator.h"

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto students = args.integer(QStringLiteral("--students"));
    const auto seed = args.integer(QStringLiteral("--seed"));
    const bool distort = args.flag(QStringLiteral("--distort"));
    const auto dpi = args.integer(QStringLiteral("--dpi"));
    const auto unclear = args.value(QStringLiteral("--unclear"));
    const auto right = args.value(QStringLiteral("--right"));
    const auto output = args.value(QStringLiteral("-o"));
    const auto truthPath = args.value(QStringLiteral("--truth"));
    const bool keySheet = args.flag(QStringLiteral("--key-sheet"));
    const QString versionText = args.value(QStringLiteral("--version"), QStringLiteral("A"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1 || !output) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev simulate test.json ([--students N] [--right RATE] [--unclear RATE] "
                                                    "[--truth truth.json] | --key-sheet [--version B]) [--seed S] "
                                                    "[--distort] [--dpi D] -o scan.pdf"));
        return 2;
    }
    const auto document = DevSupport::loadTest(positionals.first());
    if (!document.ok()) {
        Command::err(document.error());
        return 1;
    }
    // This branch returns by itself, so --students, --right, --unclear and --truth have no effect
    // on a key sheet.
    if (keySheet) {
        // The answer-key sheet, bubbled with the test's key as that version prints it.
        const std::optional<int> version = Choices::index(versionText);
        if (!version || !document->exam.version(*version)) {
            Command::err(QStringLiteral("The test has no version %1.").arg(versionText));
            return 1;
        }
        SimulatedSheet sheet;
        sheet.version = *version;
        sheet.isKey = true;
        // A sheet row takes one choice, but a question may accept several. A std::set is sorted,
        // so the first element is the lowest: accepted choices 1 and 3 give 1. A question with no
        // accepted choice is left unanswered, which keeps the later rows in their places.
        for (const std::set<int>& accepted : document->exam.keyForVersion(*version))
            sheet.answers.push_back(accepted.empty() ? std::nullopt : std::optional<int>(*accepted.begin()));
        std::vector<GrayImage> pages;
        // Pages are numbered from one here. Every page is given the same seed for its distortion,
        // and without --distort a fixed set of values is used instead of a random one.
        for (int page = 1; page <= document->exam.pageCount(); ++page)
            pages.push_back(ScanSimulator::renderPage(document->exam, sheet, page,
                                                      distort ? ScanDistortion::random(static_cast<std::uint64_t>(seed.value_or(1)))
                                                              : ScanDistortion{0, 0, 1, {}, 0, 0, 255, 1},
                                                      static_cast<double>(dpi.value_or(200))));
        // The resolution must be the one the pages were rendered at, since the images are packed
        // into the PDF with it.
        const auto pdf = ScanSimulator::scanPDF(pages, static_cast<double>(dpi.value_or(200)));
        if (!pdf || !Command::writeFile(*output, *pdf))
            return 1;
        Command::out(QStringLiteral("%1: the version %2 answer-key sheet, filled in").arg(*output, Choices::letter(*version)));
        return 0;
    }

    // The class is the test's roster when it has one, so the scan grades to named
    // students; they answer mostly as the key says, as a class does.
    DevSupport::ClassOptions options;
    // An explicit --students wins. Otherwise the class is as large as the roster, or 30 students
    // if the test has none.
    options.students = static_cast<int>(students.value_or(
        document->roster.students.empty() ? 30 : static_cast<qint64>(document->roster.students.size())));
    options.roster = document->roster.students;
    bool rightIsNumber = true;
    options.rightRate = right ? right->toDouble(&rightIsNumber) : 0.75;
    options.seed = static_cast<std::uint64_t>(seed.value_or(1));
    options.distort = distort;
    options.dpi = static_cast<double>(dpi.value_or(200));
    // Without --unclear the rate keeps the default of ClassOptions.
    if (unclear)
        options.unclearRate = unclear->toDouble();
    // Reached after the defaults are filled in, so they are checked too: a roster of more than
    // 2000 students is refused unless --students names a smaller number.
    if (options.students < 1 || options.students > 2000 || options.dpi < 50 || options.dpi > 600
        || !rightIsNumber || *options.rightRate < 0 || *options.rightRate > 1) {
        Command::err(QStringLiteral("--students is 1 to 2000, --right 0 to 1 and --dpi 50 to 600"));
        return 2;
    }
    // Pages and truth come from one simulation, so the scan and the truth file written below
    // describe the same class.
    const DevSupport::SimulatedClass simulated = DevSupport::simulateClass(document->exam, options);
    const auto pdf = ScanSimulator::scanPDF(simulated.pages, options.dpi);
    if (!pdf) {
        Command::err(QStringLiteral("The scan couldn't be made."));
        return 1;
    }
    if (!Command::writeFile(*output, *pdf))
        return 1;
    if (truthPath && !Command::writeFile(*truthPath, DevSupport::truthJson(document->exam, simulated)))
        return 1;
    // Adds up the unclear entries of all sheets: three sheets with 2, 0 and 1 entries are reported
    // as 3.
    int unclearRows = 0;
    for (const auto& truth : simulated.truth)
        unclearRows += static_cast<int>(truth.unclear.size());
    // The roster can name no more students than it holds, and no more than were simulated. With 40
    // students and a roster of 25 the message says 25; with 10 students it says 10.
    const int named = std::min(options.students, static_cast<int>(options.roster.size()));
    Command::out(QStringLiteral("%1: %2 pages, %3 students (%4 from the roster), %5 rows unclear on purpose")
                     .arg(*output)
                     .arg(simulated.pages.size())
                     .arg(options.students)
                     .arg(named)
                     .arg(unclearRows));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("simulate"),
    QStringLiteral("simulate test.json ([--students N] [--right RATE] [--unclear RATE] [--truth truth.json] | --key-sheet "
                   "[--version B]) "
                   "[--seed S] [--distort] [--dpi D] -o scan.pdf"),
    run);

} // namespace
