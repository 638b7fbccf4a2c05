/*
 * Makes printable answer sheets for one version of a stored test, either blank copies or the
 * answer-key sheet. The options are checked before the test is loaded, and the version is then
 * checked again against the versions the test has. A single sheet job describes what to print; it
 * produces the PDF and also supplies the number of sheets for the final message. Argument mistakes
 * return 2, later failures 1.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Exam/Exam.h"
#include "Sheets/SheetPDF.h"

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const QString versionText = args.value(QStringLiteral("--version"), QStringLiteral("A"));
    const auto copies = args.integer(QStringLiteral("--copies"));
    const bool key = args.flag(QStringLiteral("--key"));
    const auto output = args.value(QStringLiteral("-o"));
    if (args.failed()) {
        Command::err(args.error());
        return 2;
    }
    const QStringList positionals = args.positionals();
    if (!args.unknownFlags().isEmpty() || positionals.size() != 1) {
        Command::err(QStringLiteral("usage: ovelle-dev sheets test.json [--version B] [--copies N] [--key] -o sheets.pdf"));
        return 2;
    }
    if (!output) {
        Command::err(QStringLiteral("sheets: -o sheets.pdf is required"));
        return 2;
    }
    // The letter becomes an index from zero, so "B" is 1. This only limits it to A to D; whether
    // the test has that version can't be known until it is loaded.
    const std::optional<int> version = versionText.size() == 1 ? Choices::index(versionText) : std::nullopt;
    if (!version || *version > 3) {
        Command::err(QStringLiteral("--version is a letter A to D, not \"%1\"").arg(versionText));
        return 2;
    }
    // The range is checked on the wide integer, so the later conversion to int can't lose
    // anything. Zero is accepted, and leaving the option out means one copy.
    if (copies && (*copies < 0 || *copies > 1000)) {
        Command::err(QStringLiteral("--copies is 0 to 1000"));
        return 2;
    }

    const auto document = DevSupport::loadTest(positionals.first());
    if (!document.ok()) {
        Command::err(document.error());
        return 1;
    }
    // Points into document, which therefore has to live as long as exam is used.
    const Exam* exam = &document->exam;
    if (!exam->version(*version)) {
        Command::err(QStringLiteral("The test has no version %1 (it has %2).")
                         .arg(Choices::letter(*version))
                         .arg(exam->versionCount()));
        return 1;
    }

    SheetJob job{*version, static_cast<int>(copies.value_or(1)), {}};
    // With --key the list of students holds a single entry, the answer-key fill; otherwise it
    // stays empty and the job has just its number of copies.
    if (key)
        job.students = {SheetFill::answerKey()};
    const auto pdf = SheetPDF::pdf(*exam, {job});
    if (!pdf) {
        Command::err(QStringLiteral("The sheets couldn't be made: the test's layout is outside the sheet limits "
                                    "or a sheet code couldn't be made."));
        return 1;
    }
    if (!Command::writeFile(*output, *pdf))
        return 1;
    // Counted from the job's own fills and not from --copies, so the message follows what the job
    // contains after --key has changed it.
    const int sheets = static_cast<int>(job.fills().size());
    Command::out(QStringLiteral("%1: %2 %3 of version %4, %5 page%6 each")
                     .arg(*output)
                     .arg(sheets)
                     .arg(key ? QStringLiteral("answer-key sheet") : sheets == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"))
                     .arg(Choices::letter(*version))
                     .arg(exam->pageCount())
                     .arg(exam->pageCount() == 1 ? QString() : QStringLiteral("s")));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("sheets"),
    QStringLiteral("sheets test.json [--version B] [--copies N] [--key] -o sheets.pdf"),
    run);

} // namespace
