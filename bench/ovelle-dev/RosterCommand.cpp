#include "Command.h"

#include "Exam/RosterImport.h"

#include <QFileInfo>

namespace {

// Shows a text with its edges visible, so stray spaces in a name stand out.
QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    if (!args.unknownFlags().isEmpty() || args.positionals().size() != 1) {
        Command::err(QStringLiteral("usage: ovelle-dev roster file.csv"));
        return 2;
    }
    const QString path = args.positionals().front();
    const auto data = Command::readFile(path);
    if (!data)
        return 1;
    const QString sourceName = QFileInfo(path).fileName();
    const auto result = RosterImport::read(*data, sourceName);
    if (!result.ok()) {
        Command::err(RosterImport::text(result.error()));
        return 1;
    }
    const Roster& roster = result->roster;
    Command::out(QStringLiteral("%1: %2 student%3, %4 skipped, longest ID %5 characters")
                     .arg(sourceName)
                     .arg(roster.students.size())
                     .arg(roster.students.size() == 1 ? QString() : QStringLiteral("s"))
                     .arg(result->skipped)
                     .arg(roster.maxIDLength()));
    int position = 0;
    for (const Student& student : roster.students)
        Command::out(QStringLiteral("%1. ID %2  first %3  last %4  sorted as %5")
                         .arg(++position)
                         .arg(quoted(student.id), quoted(student.firstName), quoted(student.lastName),
                              quoted(student.sortName())));
    for (const QString& warning : result->warnings)
        Command::out(QStringLiteral("warning: ") + warning);
    return 0;
}

const Command::Registration registration(QStringLiteral("roster"), QStringLiteral("roster file.csv"), run);

} // namespace
