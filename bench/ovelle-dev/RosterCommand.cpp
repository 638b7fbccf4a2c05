/*
 * Imports a class roster from a CSV file and shows what the import made of it, or writes a large
 * made-up roster to try the import on. The import prints either every student with the name parts
 * between visible quotes, or a summary with time and peak memory. Warnings follow in both forms.
 * The single positional argument is the file to read, except with --make-school, where it is the
 * file to write.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Exam/RosterImport.h"
#include "Model/RosterFile.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/resource.h>

namespace {

// Shows a text with its edges visible, so stray spaces in a name stand out.
QString quoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

const QString usage = QStringLiteral(
    "usage: ovelle-dev roster [--summary] file.csv\n"
    "       ovelle-dev roster --make-school MB file.csv");

// Writes a made-up school export of about `megabytes` MB.
int makeSchool(long long megabytes, const QString& path)
{
    // Checked before the multiplication below turns megabytes into bytes, so the size passed on
    // stays between 1 MB and 1 GB.
    if (megabytes <= 0 || megabytes > 1024) {
        Command::err(QStringLiteral("--make-school takes 1 to 1024 (megabytes)"));
        return 2;
    }
    const QByteArray csv = DevSupport::schoolRosterCsv(megabytes * 1024 * 1024);
    if (!Command::writeFile(path, csv))
        return 1;
    // Counts line ends and takes one off for the header line, so 1001 line ends are reported as
    // 1000 rows.
    Command::out(QStringLiteral("%1: %2 bytes, %3 rows").arg(path).arg(csv.size()).arg(csv.count('\n') - 1));
    return 0;
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const std::optional<long long> school = args.integer(QStringLiteral("--make-school"));
    const bool summary = args.flag(QStringLiteral("--summary"));
    if (args.failed() || !args.unknownFlags().isEmpty() || args.positionals().size() != 1) {
        Command::err(args.failed() ? args.error() : usage);
        return 2;
    }
    const QString path = args.positionals().front();
    // Creating a file ends the command here; nothing is imported, and --summary has no effect.
    if (school)
        return makeSchool(*school, path);

    const QString sourceName = QFileInfo(path).fileName();
    // The import as the app runs it on its worker: reading the file (within the app's
    // size limit), decoding, parsing and the rows.
    QElapsedTimer clock;
    // The clock surrounds the import alone, so printing a long list of students doesn't add to the
    // time.
    clock.start();
    const auto result = RosterFile::read(path);
    const qint64 elapsed = clock.elapsed();
    if (!result.ok()) {
        Command::err(result.error());
        return 1;
    }
    const Roster& roster = result->roster;
    Command::out(QStringLiteral("%1: %2 student%3, %4 skipped, longest ID %5 characters")
                     .arg(sourceName)
                     .arg(roster.students.size())
                     .arg(roster.students.size() == 1 ? QString() : QStringLiteral("s"))
                     .arg(result->skipped)
                     .arg(roster.maxIDLength()));
    if (summary) {
        // Hides the usage text of the same name inside this block. On Linux ru_maxrss is given in
        // kilobytes, so 51200 prints as 50.0 MB. It is the peak of the whole process so far, not
        // of the import alone.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        Command::out(QStringLiteral("read in %1 ms; peak resident %2 MB (the file's %3 MB included)")
                         .arg(elapsed)
                         .arg(usage.ru_maxrss / 1024.0, 0, 'f', 1)
                         .arg(QFileInfo(path).size() / 1048576.0, 0, 'f', 1));
    } else {
        int position = 0;
        // The number is raised before it is printed, so the list starts at 1 and keeps the order
        // of roster.students.
        for (const Student& student : roster.students)
            Command::out(QStringLiteral("%1. ID %2  first %3  last %4  sorted as %5")
                             .arg(++position)
                             .arg(quoted(student.id), quoted(student.firstName), quoted(student.lastName),
                                  quoted(student.sortName())));
    }
    // Warnings don't change the exit status: a roster that was read with warnings still returns 0.
    for (const QString& warning : result->warnings)
        Command::out(QStringLiteral("warning: ") + warning);
    return 0;
}

const Command::Registration registration(QStringLiteral("roster"),
                                         QStringLiteral("roster [--summary | --make-school MB] file.csv"),
                                         run);

} // namespace
