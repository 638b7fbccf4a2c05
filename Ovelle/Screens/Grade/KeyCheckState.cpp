/*
 * Turns a scanned key into one optional answer per question and keeps track of which doubtful
 * reads have been settled. The constructor maps the reads onto the test's questions. After that
 * the row and grid clicks change the answers and the settled set, and every accepted click ends by
 * rebuilding the letters to show through gridKey. Comparisons run against the exam as it was
 * handed in, which is not changed here, so "was" and "differs" keep their meaning while answers
 * are edited. The texts are built on request from the same state, so a caller must ask for them
 * again after each action.
 */
#include "Screens/Grade/KeyCheckState.h"

#include <QStringList>

#include <algorithm>

std::vector<std::set<int>> gridKey(const Exam& exam, const std::vector<std::optional<int>>& answers,
                                   const std::vector<bool>& open)
{
    // The key used is worked out by the very function "Use This Key" applies, so what the
    // grid shows can't drift from what is stored.
    Exam used = exam;
    // Runs on the copy, so `exam` itself keeps the old key.
    KeyScan::apply(answers, used);
    // Clamped before the cast, since a negative count would become an enormous unsigned size.
    const auto count = static_cast<std::size_t>(std::max(0, exam.questionCount));
    std::vector<std::set<int>> shown(count);
    for (std::size_t q = 0; q < count; ++q) {
        // An open question bypasses the used key: with A in the key and nothing picked yet it
        // shows no letter, so the old answer doesn't look confirmed. A question beyond the end of
        // `open` counts as not open.
        if (q < open.size() && open[q]) {
            const std::optional<int> answer = q < answers.size() ? answers[q] : std::nullopt;
            // Only choices with a bubble are shown: with four choices, 0 to 3 pass and 4 leaves
            // the set empty.
            if (answer && *answer >= 0 && *answer < exam.choiceCount)
                shown[q] = {*answer};
        } else if (q < used.key.size()) {
            // Questions past the end of the key keep the empty set they were created with.
            shown[q] = used.key[q].correct;
        }
    }
    return shown;
}

KeyCheckState::KeyCheckState(ScannedKey key, Exam exam)
    : m_key(std::move(key)), m_exam(std::move(exam))
{
    // The steps below depend on each other: needsLook() goes through m_readIndex, and
    // refreshShown() needs both the answers and the index filled.
    const int count = std::max(0, questionCount());
    // -1 stands for "no read", which read() turns into null.
    m_readIndex.assign(static_cast<std::size_t>(count), -1);
    m_answers.assign(static_cast<std::size_t>(count), std::nullopt);
    // The first read of each question of the test; reads outside it are left out.
    for (std::size_t i = 0; i < m_key.answers.size(); ++i) {
        const KeyRead& answer = m_key.answers[i];
        // The range test must come first because it guards the index after it. If reads 5 and 9
        // both name the same question, read 5 stays and 9 is skipped.
        if (!inRange(answer.question) || m_readIndex[static_cast<std::size_t>(answer.question)] >= 0)
            continue;
        // Recorded even when the choice below is refused, so a flagged read still asks for a look
        // though it brings no answer.
        m_readIndex[static_cast<std::size_t>(answer.question)] = static_cast<int>(i);
        // A choice the test has no bubble for can't be shown or applied: none.
        if (answer.choice && *answer.choice >= 0 && *answer.choice < choiceCount())
            m_answers[static_cast<std::size_t>(answer.question)] = answer.choice;
    }
    // Walking by question rather than by read puts the rows in question order, whatever order the
    // scan delivered.
    for (int q = 0; q < count; ++q)
        if (needsLook(q))
            m_needingReview.push_back(*read(q));
    refreshShown();
}

void KeyCheckState::refreshShown()
{
    // Rebuilt in full after each change, because settling a question switches it from its bare
    // pick to the letters of the used key.
    std::vector<bool> open(m_answers.size());
    for (std::size_t q = 0; q < open.size(); ++q)
        open[q] = isOpen(static_cast<int>(q));
    m_shown = gridKey(m_exam, m_answers, open);
}

const std::set<int>& KeyCheckState::shownKey(int question) const
{
    // Gives out-of-range questions something to refer to. For the others the reference points into
    // m_shown, which refreshShown() replaces, so don't hold it across an action.
    static const std::set<int> nothing;
    return inRange(question) ? m_shown[static_cast<std::size_t>(question)] : nothing;
}

// ---- State -------------------------------------------------------------------------------

const KeyRead* KeyCheckState::read(int question) const
{
    if (!inRange(question))
        return nullptr;
    const int index = m_readIndex[static_cast<std::size_t>(question)];
    // Points into m_key, whose answers are not touched after construction.
    return index < 0 ? nullptr : &m_key.answers[static_cast<std::size_t>(index)];
}

bool KeyCheckState::needsLook(int question) const
{
    const KeyRead* r = read(question);
    // A question without a read needs no look, so it can't block the key from being used.
    return r && (r->missing || r->mark.flag.has_value());
}

int KeyCheckState::unsettledCount() const
{
    // Counts over the review list rather than subtracting the size of m_settled, which may also
    // hold questions that never needed a look.
    return static_cast<int>(std::count_if(m_needingReview.begin(), m_needingReview.end(),
                                          [&](const KeyRead& r) { return !isSettled(r.question); }));
}

std::set<int> KeyCheckState::keyOf(int question) const
{
    // Checked against the key's own length, which may be shorter than the question count.
    if (question < 0 || question >= static_cast<int>(m_exam.key.size()))
        return {};
    return m_exam.key[static_cast<std::size_t>(question)].correct;
}

std::vector<int> KeyCheckState::differingQuestions() const
{
    std::vector<int> result;
    for (int q = 0; q < questionCount(); ++q) {
        const std::optional<int>& answer = m_answers[static_cast<std::size_t>(q)];
        // An unkeyed question has an empty set, so any answer to it is listed here, while
        // differs() leaves it unmarked. The count in the heading can therefore exceed the number
        // of "was" marks in the grid.
        if (answer && !keyOf(q).count(*answer))
            result.push_back(q);
    }
    return result;
}

bool KeyCheckState::differs(int question) const
{
    if (!inRange(question))
        return false;
    const std::optional<int>& answer = m_answers[static_cast<std::size_t>(question)];
    const std::set<int> key = keyOf(question);
    return answer && !key.empty() && !key.count(*answer);
}

bool KeyCheckState::isOpen(int question) const
{
    return needsLook(question) && !isSettled(question);
}

bool KeyCheckState::isRowLetterChosen(int question, int choice) const
{
    // The scan's own guess on an unsettled row is not shown as chosen, although the grid already
    // shows it.
    return isSettled(question) && isGridLetterChosen(question, choice);
}

bool KeyCheckState::isGridLetterChosen(int question, int choice) const
{
    return inRange(question) && m_answers[static_cast<std::size_t>(question)] == choice;
}

int KeyCheckState::answeredCount() const
{
    // Counts the shown letters, not m_answers, so questions that keep their old key are included.
    return static_cast<int>(
        std::count_if(m_shown.begin(), m_shown.end(), [](const std::set<int>& letters) { return !letters.empty(); }));
}

// ---- Actions -----------------------------------------------------------------------------

void KeyCheckState::chooseRowLetter(int question, int choice)
{
    if (!inRange(question) || choice < 0 || choice >= choiceCount())
        return;
    // Sets rather than toggles: pressing the chosen letter again leaves it chosen.
    m_answers[static_cast<std::size_t>(question)] = choice;
    m_settled.insert(question);
    refreshShown();
}

void KeyCheckState::keep(int question)
{
    if (!inRange(question))
        return;
    // An empty answer plus the settled mark is what "kept" means; the mark alone ends the open
    // state, and the grid goes back to the used key.
    m_answers[static_cast<std::size_t>(question)].reset();
    m_settled.insert(question);
    refreshShown();
}

void KeyCheckState::clickGridLetter(int question, int choice)
{
    if (!inRange(question) || choice < 0 || choice >= choiceCount())
        return;
    std::optional<int>& answer = m_answers[static_cast<std::size_t>(question)];
    // The toggle looks at the answer, not at the letters shown. If A and C are shown because the
    // key is kept, a click on A finds no answer and sets A; a second click clears it again.
    if (answer == choice)
        answer.reset();
    else
        answer = choice;
    // Clearing an answer settles a doubtful question too, which then reads the same as pressing
    // its keep button.
    if (needsLook(question))
        m_settled.insert(question);
    refreshShown();
}

// ---- Texts -------------------------------------------------------------------------------

QString KeyCheckState::title()
{
    return QStringLiteral("Check the Scanned Key");
}

QString KeyCheckState::sourceLine() const
{
    QStringList pages;
    for (int page : m_key.sourcePages)
        pages << QString::number(page);
    QString line = m_key.source;
    if (!pages.isEmpty())
        line += QStringLiteral(", page ") + pages.join(QStringLiteral(" and "));
    return line + QStringLiteral(" \u00B7 Version ") + Choices::letter(m_key.version);
}

QString KeyCheckState::headerMessage() const
{
    // Counts all flagged reads, settled or not, so the heading stays the same while status()
    // counts down.
    const auto n = m_needingReview.size();
    if (n == 0)
        return QStringLiteral("Every answer was clear. Look it over, change any letter, then use it.");
    return QString::number(n) + (n == 1 ? QStringLiteral(" answer needs you") : QStringLiteral(" answers need you"))
           + QStringLiteral(": pick the letter, or leave it as it is in the key.");
}

std::vector<KeyCheckState::Note> KeyCheckState::readingNotes() const
{
    std::vector<Note> notes;
    if (m_key.version != 0)
        notes.push_back({QStringLiteral("arrow.triangle.swap"),
                         QStringLiteral("Read from a version ") + Choices::letter(m_key.version)
                             + QStringLiteral(" sheet and shown in version A\u2019s numbers and letters, like the key "
                                              "below."),
                         false});
    if (!m_key.missingPages.empty()) {
        QStringList pages;
        for (int page : m_key.missingPages)
            pages << QString::number(page);
        notes.push_back({QStringLiteral("doc.badge.ellipsis"),
                         QStringLiteral("Page ") + pages.join(QStringLiteral(", "))
                             + QStringLiteral(" of the key sheet wasn\u2019t in the scan, so its questions are blank "
                                              "here."),
                         true});
    }
    if (m_key.extraSheets >= 1) {
        const int n = m_key.extraSheets;
        notes.push_back({QStringLiteral("square.on.square"),
                         QString::number(n)
                             + (n == 1 ? QStringLiteral(" more key sheet was in the scan.")
                                       : QStringLiteral(" more key sheets were in the scan."))
                             + QStringLiteral(" Only the first was read."),
                         true});
    }
    return notes;
}

std::optional<QString> KeyCheckState::needsLookCaption() const
{
    if (m_key.version == 0 || !m_exam.shuffleChoices)
        return std::nullopt;
    return QStringLiteral("The scanned row shows version ") + Choices::letter(m_key.version)
           + QStringLiteral("\u2019s letters; pick the answer in version A\u2019s letters.");
}

QString KeyCheckState::rowTitle(const KeyRead& read) const
{
    QString title = QStringLiteral("Question ") + QString::number(read.question + 1);
    // With question 2 printed at position 4 on version 1 this gives "Question 3 (5 on version B)";
    // both numbers are stored from zero.
    if (read.position != read.question)
        title += QStringLiteral(" (") + QString::number(read.position + 1) + QStringLiteral(" on version ")
                 + Choices::letter(m_key.version) + QStringLiteral(")");
    return title;
}

QString KeyCheckState::keepTitle(int question) const
{
    const std::set<int> key = keyOf(question);
    const QString title = key.empty() ? QStringLiteral("Leave Unkeyed") : QStringLiteral("Keep ") + Choices::format(key);
    // The tick needs both conditions: an unsettled row without an answer is still undecided, and a
    // settled row with a letter was not kept. Clearing the answer in the grid brings the tick as
    // well.
    const bool keptEmpty = isSettled(question) && inRange(question) && !m_answers[static_cast<std::size_t>(question)];
    return keptEmpty ? QStringLiteral("\u2713 ") + title : title;
}

QString KeyCheckState::keepToolTip(int question) const
{
    return keyOf(question).empty() ? QStringLiteral("Set it on the Test step later")
                                   : QStringLiteral("Keep the answer already in the key");
}

QString KeyCheckState::rowLetterName(int question, int choice) const
{
    QString name = QStringLiteral("Question ") + QString::number(question + 1) + QStringLiteral(": ")
                   + Choices::letter(choice);
    const KeyRead* r = read(question);
    // An absent suggestion equals no choice, so no letter gets the addition.
    if (r && r->suggestion == choice)
        name += QStringLiteral(", darkest mark");
    return name;
}

QString KeyCheckState::gridLetterName(int question, int choice)
{
    return QStringLiteral("Question ") + QString::number(question + 1) + QStringLiteral(", ") + Choices::letter(choice);
}

QString KeyCheckState::numberToolTip(int question) const
{
    if (!differs(question))
        return QString();
    return QStringLiteral("The key has ") + Choices::format(keyOf(question)) + QStringLiteral(" now");
}

QString KeyCheckState::wasText(int question) const
{
    if (!differs(question))
        return QString();
    return QStringLiteral("was ") + Choices::format(keyOf(question));
}

QString KeyCheckState::differCountText() const
{
    const auto n = differingQuestions().size();
    if (n == 0)
        return QString();
    return QString::number(n) + (n == 1 ? QStringLiteral(" differs from the key now")
                                        : QStringLiteral(" differ from the key now"));
}

KeyCheckState::Status KeyCheckState::status() const
{
    // Unsettled reads take precedence, because the answer count isn't final until they are
    // decided.
    const int unsettled = unsettledCount();
    if (unsettled > 0)
        return {QString::number(unsettled) + QStringLiteral(" to settle above"), true};
    return {QString::number(answeredCount()) + QStringLiteral(" of ") + QString::number(questionCount())
                + QStringLiteral(" answers"),
            false};
}
