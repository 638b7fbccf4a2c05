/*
 * Turns a starter quiz or a stored test into a printable question booklet in PDF form, with the
 * answer key if asked. Arguments are checked first, and a mistake there returns 2 before any file
 * is read. Either source then ends up in the same optional exam, so the steps that make the PDF,
 * write it and report on it are shared. A failure while reading, building or writing returns 1,
 * and success returns 0. The registration at the end ties the command's name and usage text to the
 * run function.
 */
#include "Command.h"

#include "Exam/Exam.h"
#include "Exam/StarterQuiz.h"
#include "Sheets/QuestionSheet.h"

#include <QFile>

namespace {

// Serves both the error message in run and the registration below. It has to stay above the
// registration, because objects at namespace scope in one source file are initialised from top to
// bottom.
const QString usage = QStringLiteral(
    "question-sheet (--quiz ID [--quizzes starter-quizzes.json] [--shuffle-choices] [--seed S] [--paper letter|a4] "
    "| --exam test.json) [--version B] [--key] -o questions.pdf");

// The shipped library as the app compiles it in; a file given with --quizzes wins.
std::optional<QByteArray> quizBytes(const std::optional<QString>& path)
{
    // A path that was given is final: if it can't be read, the result is empty and the built-in
    // library is not tried instead.
    if (path)
        return Command::readFile(*path);
    QFile resource(QStringLiteral(":/starter-quizzes.json"));
    if (!resource.open(QIODevice::ReadOnly)) {
        Command::err(QStringLiteral("The built-in starter quizzes are missing; give the file with --quizzes."));
        return std::nullopt;
    }
    return resource.readAll();
}

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto quizID = args.value(QStringLiteral("--quiz"));
    const auto quizzesPath = args.value(QStringLiteral("--quizzes"));
    const auto examPath = args.value(QStringLiteral("--exam"));
    const QString versionText = args.value(QStringLiteral("--version"), QStringLiteral("A"));
    const bool key = args.flag(QStringLiteral("--key"));
    const bool shuffle = args.flag(QStringLiteral("--shuffle-choices"));
    const auto seedText = args.value(QStringLiteral("--seed"));
    const auto paperText = args.value(QStringLiteral("--paper"));
    const auto output = args.value(QStringLiteral("-o"));
    if (args.failed()) {
        Command::err(args.error());
        return 2;
    }
    // The two has_value() results are equal when both --quiz and --exam are given or when neither
    // is, so this demands exactly one source. The last condition refuses the quiz options beside
    // --exam, since a stored test is printed as it stands and they would have no effect.
    if (!args.unknownFlags().isEmpty() || !args.positionals().isEmpty() || quizID.has_value() == examPath.has_value()
        || (examPath && (quizzesPath || shuffle || seedText || paperText))) {
        Command::err(QStringLiteral("usage: ovelle-dev ") + usage);
        return 2;
    }
    if (!output) {
        Command::err(QStringLiteral("question-sheet: -o questions.pdf is required"));
        return 2;
    }
    // The length is tested first, so a longer text such as "AB" never reaches Choices::index. The
    // index counts from zero: "A" is 0 and "D" is 3.
    const std::optional<int> version = versionText.size() == 1 ? Choices::index(versionText) : std::nullopt;
    if (!version || *version >= Exam::maxVersions) {
        Command::err(QStringLiteral("--version is a letter A to D, not \"%1\"").arg(versionText));
        return 2;
    }
    const std::optional<Paper> paper = paperFromRawValue(paperText.value_or(QStringLiteral("letter")));
    if (!paper) {
        Command::err(QStringLiteral("--paper is letter or a4"));
        return 2;
    }
    // Stays empty without --seed, which leaves the seed that makeExamFromQuiz put into the exam. A
    // separate ok flag is needed because 0 is a valid seed and also what toULongLong returns on
    // failure.
    std::optional<std::uint64_t> seed;
    if (seedText) {
        bool ok = false;
        seed = seedText->toULongLong(&ok);
        if (!ok) {
            Command::err(QStringLiteral("--seed needs an unsigned 64-bit number"));
            return 2;
        }
    }

    std::optional<Exam> exam;
    if (examPath) {
        const auto bytes = Command::readFile(*examPath);
        if (!bytes)
            return 1;
        auto decoded = Json::decodeValue<Exam>(*bytes);
        if (!decoded.ok()) {
            Command::err(QStringLiteral("%1 is not a stored test: %2").arg(*examPath, decoded.error()));
            return 1;
        }
        exam = std::move(*decoded);
        // The booklet prints the question texts, so a stored test whose texts don't fit its
        // question and choice counts is turned away here, with both counts in the message.
        if (!exam->hasMatchingQuestions()) {
            Command::err(QStringLiteral("The test in %1 carries no question texts that match its %2 questions "
                                        "of %3 choices.")
                             .arg(*examPath)
                             .arg(exam->questionCount)
                             .arg(exam->choiceCount));
            return 1;
        }
        // A stored test is not given extra versions to satisfy --version, unlike a quiz in the
        // other branch. Asking for one it lacks is an error.
        if (!exam->version(*version)) {
            Command::err(QStringLiteral("The test has no version %1 (it has %2).")
                             .arg(Choices::letter(*version))
                             .arg(exam->versionCount()));
            return 1;
        }
    } else {
        const auto bytes = quizBytes(quizzesPath);
        if (!bytes)
            return 1;
        const auto library = StarterLibrary::load(*bytes);
        if (!library.ok()) {
            Command::err(QStringLiteral("The starter quizzes couldn't be read: ") + library.error());
            return 1;
        }
        const auto quiz = library->quiz(*quizID);
        if (!quiz) {
            Command::err(QStringLiteral("No starter quiz has the id \"%1\".").arg(*quizID));
            return 1;
        }
        exam = makeExamFromQuiz(*quiz, 6, *paper);
        if (!exam) {
            Command::err(QStringLiteral("The quiz \"%1\" couldn't be made into a test.").arg(*quizID));
            return 1;
        }
        // Versions B to D come from the seed: a given seed makes the same booklet every run.
        if (seed)
            exam->seed = *seed;
        exam->setShuffleChoices(shuffle);
        // Makes sure the requested version exists. With --version C the index is 2, so at least 3
        // versions are needed; the maximum keeps a higher count if the exam already has one.
        exam->setVersionCount(std::max(exam->versionCount(), *version + 1));
    }

    // The whole PDF is built in memory before the output is touched, so a failure here leaves an
    // existing file at that path as it was.
    const auto pdf = QuestionSheet::pdf(*exam, *version, key);
    if (!pdf) {
        Command::err(QStringLiteral("The question sheet couldn't be made: the test's version order is damaged "
                                    "or the PDF couldn't be written."));
        return 1;
    }
    if (!Command::writeFile(*output, *pdf))
        return 1;
    // Takes the same exam, version and key setting as the PDF call, so that the reported page
    // count belongs to the booklet just written.
    const int pages = QuestionSheet::pageCount(*exam, *version, key);
    Command::out(QStringLiteral("%1: \u201C%2\u201D, version %3 of %4, %5 page%6%7")
                     .arg(*output, exam->title, Choices::letter(*version))
                     .arg(exam->versionCount())
                     .arg(pages)
                     .arg(pages == 1 ? QString() : QStringLiteral("s"))
                     .arg(key ? QStringLiteral(" with the answer key") : QString()));
    return 0;
}

const Command::Registration registration(QStringLiteral("question-sheet"), usage, run);

} // namespace
