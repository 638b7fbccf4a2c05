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
    const auto output = args.value(QStringLiteral("-o"));
    const auto truthPath = args.value(QStringLiteral("--truth"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1 || !output) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev simulate test.json --students N [--seed S] "
                                                    "[--distort] [--dpi D] [--unclear RATE] -o scan.pdf [--truth truth.json]"));
        return 2;
    }
    const auto document = DevSupport::loadTest(positionals.first());
    if (!document.ok()) {
        Command::err(document.error());
        return 1;
    }
    DevSupport::ClassOptions options;
    options.students = static_cast<int>(students.value_or(30));
    options.seed = static_cast<std::uint64_t>(seed.value_or(1));
    options.distort = distort;
    options.dpi = static_cast<double>(dpi.value_or(200));
    if (unclear)
        options.unclearRate = unclear->toDouble();
    if (options.students < 1 || options.students > 2000 || options.dpi < 50 || options.dpi > 600) {
        Command::err(QStringLiteral("--students is 1 to 2000 and --dpi 50 to 600"));
        return 2;
    }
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
    int unclearRows = 0;
    for (const auto& truth : simulated.truth)
        unclearRows += static_cast<int>(truth.unclear.size());
    Command::out(QStringLiteral("%1: %2 pages, %3 students, %4 rows unclear on purpose")
                     .arg(*output)
                     .arg(simulated.pages.size())
                     .arg(options.students)
                     .arg(unclearRows));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("simulate"),
    QStringLiteral("simulate test.json --students N [--seed S] [--distort] [--dpi D] [--unclear RATE] -o scan.pdf "
                   "[--truth truth.json]"),
    run);

} // namespace
