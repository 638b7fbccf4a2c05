/*
 * Prints a one-line summary of each test in a library folder, then how many test files failed to
 * load. The documents come from ExamLibrary::loadAll; the failures are worked out separately, by
 * listing the Tests folder and comparing the number of names with the number of documents. Skipped
 * files don't change the exit status, which is 2 only for bad arguments.
 */
#include "Command.h"

#include "Library/ExamLibrary.h"

#include <QDir>

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    if (!args.unknownFlags().isEmpty() || args.positionals().size() > 1) {
        Command::err(QStringLiteral("Unexpected arguments: ") + (args.unknownFlags() + args.positionals().mid(1)).join(' '));
        return 2;
    }
    const QString folder = args.positionals().isEmpty() ? ExamLibrary::defaultFolder() : args.positionals().first();
    const ExamLibrary library(folder);
    const std::vector<ExamDocument> documents = library.loadAll();

    Command::out(QStringLiteral("%1: %2 test%3").arg(folder).arg(documents.size()).arg(documents.size() == 1 ? "" : "s"));
    for (const ExamDocument& document : documents) {
        // Sheets left out are the rest: 26 sheets with 24 graded show 2 left out.
        const auto graded = document.gradedSheets().size();
        Command::out(QStringLiteral("  %1  %2  %3 sheet%4 (%5 left out), %6 issue%7, %8 open item%9, modified %10")
                         .arg(document.exam.shortCode(), document.exam.title)
                         .arg(graded)
                         .arg(graded == 1 ? "" : "s")
                         .arg(document.sheets.size() - graded)
                         .arg(document.issues.size())
                         .arg(document.issues.size() == 1 ? "" : "s")
                         .arg(document.openItemCount())
                         .arg(document.openItemCount() == 1 ? "" : "s")
                         .arg(document.modified.toDateTime().toString(Qt::ISODateWithMs)));
    }

    // The library skips damaged files without a word; say how many here.
    const QStringList candidates = QDir(folder + QStringLiteral("/Tests"))
                                       .entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System);
    // The name filter above ignores case by default, so the exact check on the ending drops a name
    // such as A.JSON. Names starting with "._" (the side files macOS writes) aren't counted as
    // tests either.
    qsizetype considered = 0;
    for (const QString& name : candidates)
        if (!name.startsWith(QLatin1String("._")) && name.endsWith(QLatin1String(".json"), Qt::CaseSensitive))
            ++considered;
    // With 5 names counted and 3 documents loaded, 2 are reported. The cast keeps the comparison
    // and the subtraction signed. The folder is listed after loading, so a file added in between
    // counts as skipped.
    if (considered > static_cast<qsizetype>(documents.size()))
        Command::out(QStringLiteral("  (%1 file(s) in Tests could not be read and were skipped)")
                         .arg(considered - static_cast<qsizetype>(documents.size())));
    return 0;
}

const Command::Registration registration(QStringLiteral("library"), QStringLiteral("library [DIR]"), run);

} // namespace
