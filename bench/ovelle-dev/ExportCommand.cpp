#include "Command.h"
#include "DevSupport.h"

#include "Reports/Gradebook.h"

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto csvPath = args.value(QStringLiteral("--csv"));
    const QString code = args.value(QStringLiteral("--test"), QString());
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 1 || !csvPath) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev export LIBRARY|test.json [--test CODE] --csv out.csv"));
        return 2;
    }
    const auto document = DevSupport::loadTestFrom(positionals.first(), code);
    if (!document.ok()) {
        Command::err(document.error());
        return 1;
    }
    const QString text = Gradebook::gradebookCSV(document->exam, document->roster, document->sheets, true);
    if (!Command::writeFile(*csvPath, Gradebook::csvData(text)))
        return 1;
    Command::out(QStringLiteral("%1: the gradebook of \u201c%2\u201d (%3 graded sheet%4)")
                     .arg(*csvPath, document->exam.title)
                     .arg(document->gradedSheets().size())
                     .arg(document->gradedSheets().size() == 1 ? QString() : QStringLiteral("s")));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("export"), QStringLiteral("export LIBRARY|test.json [--test CODE] --csv out.csv"), run);

} // namespace
