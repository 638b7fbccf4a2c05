/*
 * Makes a new test from command-line options and writes it as a document with no students or
 * sheets. The options are read before anything is checked, because the check for leftovers relies
 * on their having been taken out of the list. Bad arguments end with status 2 and a failed write
 * with 1.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Exam/Exam.h"

#include <QUuid>

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto questions = args.integer(QStringLiteral("--questions"));
    const auto choices = args.integer(QStringLiteral("--choices"));
    const auto digits = args.integer(QStringLiteral("--id-digits"));
    const QString paperText = args.value(QStringLiteral("--paper"), QStringLiteral("letter"));
    const auto versionCount = args.integer(QStringLiteral("--versions"));
    const auto keyText = args.value(QStringLiteral("--key"));
    const bool shuffle = args.flag(QStringLiteral("--shuffle-choices"));
    const auto seedText = args.value(QStringLiteral("--seed"));
    const QString title = args.value(QStringLiteral("--title"), QStringLiteral("Test"));
    const auto idText = args.value(QStringLiteral("--id"));
    // Has to be taken before the leftovers are checked: with its single dash, a remaining -o would
    // count as a positional, not as an unknown flag.
    const auto output = args.value(QStringLiteral("-o"));
    if (args.failed()) {
        Command::err(args.error());
        return 2;
    }
    if (!args.unknownFlags().isEmpty() || !args.positionals().isEmpty()) {
        // A misspelt option leaves its value behind too, so "--question 30" is reported with both
        // tokens, flags before positionals.
        Command::err(QStringLiteral("Unexpected arguments: ") + (args.unknownFlags() + args.positionals()).join(' '));
        return 2;
    }
    if (!output) {
        Command::err(QStringLiteral("exam: -o test.json is required"));
        return 2;
    }
    // Unknown text is looked up as letter for the moment; the check that follows turns it away, so
    // only letter and a4 get as far as the use of *paper.
    const std::optional<Paper> paper = paperFromRawValue(paperText == QLatin1String("a4") ? paperText : QStringLiteral("letter"));
    if (paperText != QLatin1String("letter") && paperText != QLatin1String("a4")) {
        Command::err(QStringLiteral("--paper is letter or a4"));
        return 2;
    }
    // Stays empty without --seed. It is parsed as unsigned here because Arguments::integer() is
    // signed and would refuse seeds above 9223372036854775807.
    std::optional<std::uint64_t> seed;
    if (seedText) {
        bool ok = false;
        seed = seedText->toULongLong(&ok);
        if (!ok) {
            Command::err(QStringLiteral("--seed needs an unsigned 64-bit number"));
            return 2;
        }
    }

    // A fixed identifier gives a fixed sheet code, so that scans made again from the test
    // are the same files byte for byte.
    const std::optional<QUuid> id = idText ? Json::parseUuid(*idText) : std::optional<QUuid>(QUuid::createUuid());
    // Only an --id that doesn't parse leaves this empty, since a random UUID is made when none is
    // given.
    if (!id) {
        Command::err(QStringLiteral("--id needs a UUID"));
        return 2;
    }
    Exam exam = Exam::make(*id, title, Date::now(), static_cast<int>(questions.value_or(20)),
                           static_cast<int>(choices.value_or(4)), static_cast<int>(digits.value_or(6)), *paper,
                           seed);
    exam.setShuffleChoices(shuffle);
    exam.setVersionCount(static_cast<int>(versionCount.value_or(1)));
    if (keyText)
        exam.pasteKey(*keyText, 0);

    // Written as a whole test document (empty roster, no sheets), as the library stores it.
    if (!DevSupport::saveTest(*output, ExamDocument{exam, Roster{}, {}, {}, Date::now()})) {
        Command::err(QStringLiteral("Couldn't write %1").arg(*output));
        return 1;
    }
    Command::out(QStringLiteral("%1: %2 (code %3, %4 version%5)")
                     .arg(*output, exam.signature().description(), exam.shortCode())
                     .arg(exam.versionCount())
                     .arg(exam.versionCount() == 1 ? QString() : QStringLiteral("s")));
    return 0;
}

const Command::Registration registration(
    QStringLiteral("exam"),
    QStringLiteral("exam --questions N --choices C --id-digits D --paper letter|a4 --versions V "
                   "[--key ABCD…] [--shuffle-choices] [--seed S] [--title T] [--id UUID] -o test.json"),
    run);

} // namespace
