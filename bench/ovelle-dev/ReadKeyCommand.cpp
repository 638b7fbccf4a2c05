/*
 * Reads an answer key from a scanned key sheet and prints it for a person to check against the
 * stored test. The scan goes through the ordinary grading step first, and KeyScan then interprets
 * the resulting pages using the test's exam. The report covers the answers, the doubtful ones,
 * missing or surplus sheets and differences from the current key. With --apply the key is put into
 * the loaded test and saved to the given path. Wrong arguments return 2, and failures in loading,
 * reading or saving return 1.
 */
#include "Command.h"
#include "DevSupport.h"

#include "Scan/Grader.h"
#include "Scan/KeyScan.h"

#include <QFileInfo>

namespace {

int run(const QStringList& arguments)
{
    Command::Arguments args(arguments);
    const auto applyTo = args.value(QStringLiteral("--apply"));
    const QStringList positionals = args.positionals();
    if (args.failed() || !args.unknownFlags().isEmpty() || positionals.size() != 2) {
        Command::err(args.failed() ? args.error()
                                   : QStringLiteral("usage: ovelle-dev read-key test.json keyscan.pdf [--apply out.json]"));
        return 2;
    }
    const auto loaded = DevSupport::loadTest(positionals[0]);
    if (!loaded.ok()) {
        Command::err(loaded.error());
        return 1;
    }
    // A copy that can be changed, because applying the key alters the exam. The test file that was
    // loaded is not written unless --apply names the same path.
    ExamDocument document = *loaded;
    const auto pages = Grader::grade(positionals[1], document.exam, {});
    if (!pages.ok()) {
        Command::err(QStringLiteral("%1: %2").arg(QFileInfo(positionals[1]).fileName(), Grader::text(pages.error())));
        return 1;
    }
    // The first part of the split holds the pages taken for key pages. If there are none, every
    // graded page is passed to KeyScan::read, which then decides whether a key can be made of them
    // or returns an error.
    const auto keyPages = KeyScan::splitKeyPages(*pages).first;
    const auto key = KeyScan::read(keyPages.empty() ? *pages : keyPages, document.exam);
    if (!key.ok()) {
        Command::err(QStringLiteral("The answer key couldn\u2019t be read: %1").arg(key.error().text()));
        return 1;
    }
    Command::out(QStringLiteral("Answer key of version %1 from %2, page%3 %4")
                     .arg(Choices::letter(key->version), key->source, key->sourcePages.size() == 1 ? QString() : QStringLiteral("s"))
                     .arg([&] {
                         QStringList list;
                         for (int page : key->sourcePages)
                             list << QString::number(page);
                         return list.join(QStringLiteral(", "));
                     }()));
    QStringList letters;
    // Questions count from zero and are printed from one, so question 0 with choice 1 appears as
    // "1B". A question without a read choice appears as "?", as in "1?".
    for (const KeyRead& answer : key->answers)
        letters << QStringLiteral("%1%2").arg(answer.question + 1).arg(answer.choice ? Choices::letter(*answer.choice) : QStringLiteral("?"));
    Command::out(letters.join(' '));
    const std::vector<KeyRead> review = key->needingReview();
    // The plural moves between noun and verb: one entry gives "1 answer needs a look", three give
    // "3 answers need a look".
    Command::out(review.empty() ? QStringLiteral("Every answer is clear.")
                                : QStringLiteral("%1 answer%2 need%3 a look:")
                                      .arg(review.size())
                                      .arg(review.size() == 1 ? QString() : QStringLiteral("s"))
                                      .arg(review.size() == 1 ? QStringLiteral("s") : QString()));
    // Limits the detailed list so that a badly read sheet doesn't flood the terminal. With 25
    // doubtful answers the heading says "the first 20; 5 more" and the loop stops after 20.
    constexpr std::size_t shown = 20;
    if (review.size() > shown)
        Command::out(QStringLiteral("  (the first %1; %2 more)").arg(shown).arg(review.size() - shown));
    for (std::size_t i = 0; i < std::min(review.size(), shown); ++i) {
        // The two numbers can differ: question is the number in the test, while position is where
        // it stands on the printed version. Both are shown so the mark can be found on paper.
        const KeyRead& answer = review[i];
        Command::out(QStringLiteral("  question %1 (printed %2): %3")
                         .arg(answer.question + 1)
                         .arg(answer.position + 1)
                         .arg(answer.note()));
    }
    if (!key->missingPages.empty())
        Command::out(QStringLiteral("Missing key-sheet pages: %1").arg(key->missingPages.size()));
    if (key->extraSheets > 0)
        Command::out(QStringLiteral("Further key sheets in the scan, not read: %1").arg(key->extraSheets));
    // Has to come before the apply step below, which changes document.exam. Afterwards the
    // comparison would be against the new key instead of the one the test came with.
    const std::vector<int> differences = key->differences(document.exam);
    if (!differences.empty()) {
        QStringList list;
        for (int q : differences)
            list << QString::number(q + 1);
        Command::out(QStringLiteral("Differs from the test's current key on question%1 %2")
                         .arg(differences.size() == 1 ? QString() : QStringLiteral("s"), list.join(QStringLiteral(", "))));
    }
    if (applyTo) {
        // Doubtful answers and missing pages reported above don't prevent this step. It works on
        // whatever choices() returns, and the returned count is used in the closing message.
        const int changed = KeyScan::apply(key->choices(), document.exam);
        if (!DevSupport::saveTest(*applyTo, document)) {
            Command::err(QStringLiteral("Couldn't write %1").arg(*applyTo));
            return 1;
        }
        Command::out(QStringLiteral("%1: %2 question%3 keyed").arg(*applyTo).arg(changed).arg(changed == 1 ? QString() : QStringLiteral("s")));
    }
    return 0;
}

const Command::Registration registration(QStringLiteral("read-key"),
                                         QStringLiteral("read-key test.json keyscan.pdf [--apply out.json]"), run);

} // namespace
