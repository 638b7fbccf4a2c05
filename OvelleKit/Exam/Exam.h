#pragma once

#include "Support/Date.h"
#include "Support/Json.h"

#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// --- Paper ---------------------------------------------------------------------------

// The paper sheets are printed on. Stored as its raw value, "letter" or "a4".
enum class Paper { letter, a4 };

// Both papers in the order of the screens' picker: US Letter, then A4.
std::vector<Paper> allPapers();
QString rawValue(Paper paper);
// "US Letter" or "A4".
QString title(Paper paper);
// Page size in points: 612 × 792 or 595.28 × 841.89.
QSizeF pageSize(Paper paper);
// Exactly "letter" or "a4" (case-sensitive); none otherwise.
std::optional<Paper> paperFromRawValue(const QString& raw);

// --- Choices ---------------------------------------------------------------------------

// Choice letters: index 0 … 4 is "A" … "E"; any other index shows as "?".
namespace Choices {
const std::vector<QString>& letters();
QString letter(int index);
// The index of a letter: the text is upper-cased and compared whole with "A" … "E".
std::optional<int> index(const QString& letter);
// A set of choices as its letters in ascending order joined by "/" ("" for none).
QString format(const std::set<int>& choices);
} // namespace Choices

// --- Records -------------------------------------------------------------------------

// The key of one question.
struct QuestionKey {
    std::set<int> correct;  // accepted master choices; empty while unkeyed
    double points = 1;      // what a right answer earns, 0 … 100
    bool dropped = false;   // left out of scoring and of the total

    friend bool operator==(const QuestionKey&, const QuestionKey&) = default;
};

// One printed version: the master question printed at each position and, optionally,
// the master choice printed at each place of each position.
struct ExamVersion {
    int letter = 0;  // 0 = A … 3 = D
    std::vector<int> order;
    std::optional<std::vector<std::vector<int>>> choiceOrder;

    // Version A for n questions: letter 0, order 0 … n − 1, no choice order.
    static ExamVersion master(int questionCount);

    // The master question printed at a position; none outside the order.
    std::optional<int> question(int position) const;
    // The first position that prints a master question; none when it is not there.
    std::optional<int> position(int masterQuestion) const;
    // The master choice shown at a printed place of a position (the place itself when
    // there is no choice order for it).
    int masterChoice(int printedChoice, int position) const;
    // The place at which a master choice is printed at a position (inverse of the above).
    int printedChoice(int masterChoice, int position) const;

    friend bool operator==(const ExamVersion&, const ExamVersion&) = default;
};

// Everything a printed sheet's layout depends on.
struct LayoutSignature {
    int questionCount = 1;
    int choiceCount = 4;
    int idDigits = 0;
    Paper paper = Paper::letter;

    // "20 questions, A–D, 6-digit ID, US Letter" (an en dash).
    QString description() const;

    friend bool operator==(const LayoutSignature&, const LayoutSignature&) = default;
};

// The text of one question, as printed on a question sheet.
struct ExamQuestion {
    QString text;
    std::vector<QString> choices;  // master order
    QString explanation;

    friend bool operator==(const ExamQuestion&, const ExamQuestion&) = default;
};

// Why a typed version order was refused.
struct ExamError {
    enum class Kind { notAPermutation, versionA };
    Kind kind = Kind::versionA;
    int questionCount = 0;  // for notAPermutation

    static ExamError notAPermutation(int count) { return {Kind::notAPermutation, count}; }
    static ExamError versionA() { return {Kind::versionA, 0}; }
    QString text() const;

    friend bool operator==(const ExamError&, const ExamError&) = default;
};

// --- Exam --------------------------------------------------------------------------------

// One test. A plain value: copied, never shared. `questionCount`, `choiceCount`,
// `idDigits`, `key`, `versions`, `shuffleChoices` and `seed` change only through the
// editing operations below, which keep the invariants:
//  - `key` has `questionCount` entries, correct sets within the choices, points 0 … 100;
//  - 1 … 4 versions, entry i with letter i; version A in master order, no choice order;
//  - every order a permutation of 0 … questionCount − 1; a choice order has one
//    permutation of 0 … choiceCount − 1 per position.
// A decoded test is taken as stored (no clamps): every operation that indexes with
// stored values checks its indexes, and `isWellFormed` tells whether they all hold.
struct Exam {
    static constexpr int maxQuestions = 200;
    static constexpr int questionsPerPage = 100;
    static constexpr int maxIDDigits = 10;
    static constexpr int maxVersions = 4;
    static constexpr int minChoices = 2;
    static constexpr int maxChoices = 5;

    QUuid id;
    QString title;
    Date created;
    int questionCount = 1;
    int choiceCount = 4;
    int idDigits = 0;
    Paper paper = Paper::letter;
    std::vector<QuestionKey> key;
    std::vector<ExamVersion> versions;
    bool shuffleChoices = false;
    std::uint64_t seed = 0;
    std::optional<std::vector<ExamQuestion>> questions;

    // A new test: counts clamped to their limits, default keys, version A only, no
    // question texts; without a seed, 64 bits from the system's secure random source.
    static Exam make(const QUuid& id, const QString& title, Date created, int questionCount,
                     int choiceCount, int idDigits, Paper paper,
                     std::optional<std::uint64_t> seed = std::nullopt);

    // --- derived values
    // The test code: the first 8 hexadecimal digits of the identifier, upper-case.
    QString shortCode() const;
    LayoutSignature signature() const;
    // Answer-sheet pages: 1 for up to 100 questions, 2 above.
    int pageCount() const;
    int versionCount() const { return static_cast<int>(versions.size()); }
    // Points of every question that is not dropped, unkeyed ones included.
    double totalPoints() const;
    // Master indexes of questions neither keyed nor dropped, ascending.
    std::vector<int> unkeyedQuestions() const;
    // Question texts present, one per question, each with choiceCount choices.
    bool hasMatchingQuestions() const;
    // Whether every invariant above holds (a stored test may break them).
    bool isWellFormed() const;

    // --- editing
    void setQuestionCount(int count);
    void setChoiceCount(int count);
    void setIDDigits(int digits);
    // Sets one question's key; choices outside the test are dropped, points clamped to
    // 0 … 100. Does nothing for an index outside the key, and refuses points that are
    // not finite (a NaN would make the stored test unreadable). Returns whether it applied.
    bool setKey(int question, const std::set<int>& correct, double points, bool dropped);
    // One accepted choice, or none (unkeys the question); points and dropped stay.
    void setAnswer(int question, std::optional<int> choice);
    // Fills answers from typed letters from a question on; returns how many were set.
    int pasteKey(const QString& text, int from);
    void setVersionCount(int count);
    void setShuffleChoices(bool shuffle);
    // A new random seed; versions B–D regenerated from it.
    void reshuffle();
    // Stores a teacher's order (question numbers from 1, in printed order) for a version
    // other than A; the error says why it was refused, and the test is then unchanged.
    std::optional<ExamError> setVersionOrder(const std::vector<int>& typed, int version);
    // Version A plus generated versions up to `count` (1 … 4); typed orders are lost.
    void regenerateVersions(int count);
    static ExamVersion makeVersion(int letter, int questionCount, int choiceCount,
                                   bool shuffleChoices, std::uint64_t seed);

    // --- mappings
    // The accepted printed choices at each printed position of a version; empty for a
    // version outside the test. A stored order entry outside the key gives an empty set.
    std::vector<std::set<int>> keyForVersion(int version) const;
    std::optional<ExamVersion> version(int index) const;

    friend bool operator==(const Exam&, const Exam&) = default;
};

// A fresh 64-bit seed from the system's cryptographically secure source.
std::uint64_t randomSeed();

// --- stored form -------------------------------------------------------------------------

Json::Value toJson(Paper paper);
void fromJson(const Json::Value& value, Paper& paper);
Json::Value toJson(const QuestionKey& key);
void fromJson(const Json::Value& value, QuestionKey& key);
Json::Value toJson(const ExamVersion& version);
void fromJson(const Json::Value& value, ExamVersion& version);
Json::Value toJson(const LayoutSignature& signature);
void fromJson(const Json::Value& value, LayoutSignature& signature);
Json::Value toJson(const ExamQuestion& question);
void fromJson(const Json::Value& value, ExamQuestion& question);
Json::Value toJson(const Exam& exam);
void fromJson(const Json::Value& value, Exam& exam);
