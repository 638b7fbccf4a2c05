#pragma once

#include "Exam/Exam.h"
#include "Scan/KeyScan.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

// The letters "The Key" grid shows for each question of `exam`: the accepted choices
// "Use This Key" will leave (KeyScan::apply of `answers` over the key now), so a question
// whose key is kept shows the kept letters. A question still waiting for a look (`open`)
// shows only the choice picked for it so far, if any. Sized by the test's question count.
std::vector<std::set<int>> gridKey(const Exam& exam, const std::vector<std::optional<int>>& answers,
                                   const std::vector<bool>& open);

// What the key-check sheet shows and how its clicks change it, without a window: a
// scanned key looked over before it replaces anything in the test's key.
//
// Everything here is in version A's question numbers and letters, whatever version the
// key sheet was printed for; only a row's " (5 on version B)" names a printed position.
//
// The test's question count sizes everything: a read outside the test is ignored, and a
// question the scan has no read for starts without an answer and needs no look (a key
// read before the question count changed can be shorter or longer than the test).
class KeyCheckState {
public:
    KeyCheckState(ScannedKey key, Exam exam);

    const ScannedKey& key() const { return m_key; }
    const Exam& exam() const { return m_exam; }
    int questionCount() const { return m_exam.questionCount; }
    int choiceCount() const { return m_exam.choiceCount; }

    // ---- State ---------------------------------------------------------------------------

    // One optional choice per question, from the scan's reads, then as edited.
    const std::vector<std::optional<int>>& answers() const { return m_answers; }
    const std::set<int>& settled() const { return m_settled; }
    bool isSettled(int question) const { return m_settled.count(question) > 0; }

    // The read of a question; null when the scan has none for it.
    const KeyRead* read(int question) const;
    // The reads that need a look (page missing, or the mark flagged), in question order.
    const std::vector<KeyRead>& needingReview() const { return m_needingReview; }
    bool needsLook(int question) const;
    int unsettledCount() const;
    // The accepted choices of a question in the test's key now (empty when unkeyed).
    std::set<int> keyOf(int question) const;

    // Questions whose answer is set and not accepted by the key now; an empty key counts.
    std::vector<int> differingQuestions() const;
    // The grid's rule: set, and not accepted by a key that is not empty.
    bool differs(int question) const;
    // Its read needs a look and it is not settled yet.
    bool isOpen(int question) const;
    // Row letter: chosen once the question is settled with that answer.
    bool isRowLetterChosen(int question, int choice) const;
    // Grid letter: the answer is that choice (what a click on it toggles).
    bool isGridLetterChosen(int question, int choice) const;
    // The letters the grid shows for a question (see gridKey above); a kept key shows.
    const std::set<int>& shownKey(int question) const;
    bool isGridLetterShown(int question, int choice) const { return shownKey(question).count(choice) > 0; }
    // How many questions the grid shows with a letter: the key's answers once everything
    // is settled.
    int answeredCount() const;
    bool canUseKey() const { return unsettledCount() == 0; }

    // ---- Actions -------------------------------------------------------------------------

    // A letter of a "Needs a Look" row: that answer, settled.
    void chooseRowLetter(int question, int choice);
    // The keep button: no answer (the key stays as it is), settled.
    void keep(int question);
    // A grid letter: toggles that answer; settles the question only when its read needs a
    // look.
    void clickGridLetter(int question, int choice);

    // ---- Texts ---------------------------------------------------------------------------

    static QString title();  // "Check the Scanned Key"
    // "<source>, page 1 and 2 · Version B".
    QString sourceLine() const;
    // "Every answer was clear. …" or "<n> answers need you: …"; counted once.
    QString headerMessage() const;

    struct Note {
        QString symbol;
        QString text;
        bool warning = false;  // orange
        friend bool operator==(const Note&, const Note&) = default;
    };
    // The notes on how the key was read: another version, missing pages, extra sheets.
    std::vector<Note> readingNotes() const;
    // Under "Needs a Look" for a version-B key of a test with shuffled choices.
    std::optional<QString> needsLookCaption() const;

    // "Question 3", plus " (5 on version B)" when printed elsewhere.
    QString rowTitle(const KeyRead& read) const;
    // "Keep A/C" or "Leave Unkeyed", with "✓ " once settled without an answer.
    QString keepTitle(int question) const;
    QString keepToolTip(int question) const;
    // "Question 3: B", plus ", darkest mark" on the scan's strongest choice.
    QString rowLetterName(int question, int choice) const;
    // "Question 3, B".
    static QString gridLetterName(int question, int choice);
    // "The key has A/C now" where the question differs, else empty.
    QString numberToolTip(int question) const;
    // "was A/C" where the question differs, else empty.
    QString wasText(int question) const;
    // "1 differs from the key now" / "3 differ from the key now"; empty when none differ.
    QString differCountText() const;

    struct Status {
        QString text;
        bool warning = false;  // orange; else secondary
        friend bool operator==(const Status&, const Status&) = default;
    };
    // "12 of 40 answers", or "3 to settle above" while reads are unsettled.
    Status status() const;

private:
    ScannedKey m_key;
    Exam m_exam;
    std::vector<int> m_readIndex;  // per question: index into m_key.answers, or -1
    std::vector<KeyRead> m_needingReview;
    std::vector<std::optional<int>> m_answers;
    std::set<int> m_settled;
    std::vector<std::set<int>> m_shown;  // gridKey, after every change

    void refreshShown();
    bool inRange(int question) const { return question >= 0 && question < questionCount(); }
};
