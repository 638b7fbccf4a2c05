#pragma once

#include "Exam/Roster.h"
#include "Scan/GrayImage.h"
#include "Scan/PageRead.h"
#include "Sheets/SheetLayout.h"

#include <QHash>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Reading the handwritten name line of a first page, and the comparison form of names.
// Whatever is read is outside input: it is only cleaned, compared and stored.
namespace NameReader {

// One recognition candidate of a text region: its string as recognized and the
// recognizer's confidence in it, 0 … 1.
struct TextCandidate {
    QString string;
    double confidence = 0;

    friend bool operator==(const TextCandidate&, const TextCandidate&) = default;
};

// One text region found on the line: the left edge of its bounding box (any consistent
// horizontal coordinate) and up to three candidates, best first.
struct TextRegion {
    double left = 0;
    std::vector<TextCandidate> candidates;

    friend bool operator==(const TextRegion&, const TextRegion&) = default;
};

// One character of a recognized line, with the recognizer's best runner-up for it.
struct RecognizedCharacter {
    QString text;
    bool startsWord = false;  // a word break comes before it, unless it opens the line
    QString runnerUp;         // empty when the recognizer offered none
    double closeness = 0;     // the runner-up's probability ÷ the chosen one's, 0 … 1

    friend bool operator==(const RecognizedCharacter&, const RecognizedCharacter&) = default;
};

// Reads the name from a straightened first page at `scale` pixels per point (2.5 when
// grading): the layout's name rectangle, cut out widened to whole pixels and clipped to
// the image. None when the line holds no ink, recognition fails or nothing readable is
// left; the page itself is unaffected.
std::optional<NameRead> read(const GrayImage& straightened, const SheetLayout& layout, double scale);

// Reads the name from the cropped name line: ink test, recognition, then `nameRead`.
std::optional<NameRead> readLine(const GrayImage& crop);

// True when the top three quarters of the crop (the bottom quarter holds the printed rule)
// have enough pixels of value 139 or less: more than 12 below an area of 24000 pixels,
// else more than area ÷ 2000. A crop under 5 pixels wide or high has no ink.
bool hasInk(const GrayImage& crop);

// Runs text recognition on the crop: the text regions in the recognizer's order, each with
// up to three candidates. None when the recognizer can't be started or fails. Safe on any
// number of threads at once: each call borrows one of the process's recognizers (see
// startRecognizers), starting the first when there is none, and waits while all are in
// use.
std::optional<std::vector<TextRegion>> recognize(const GrayImage& crop);

// Starts text recognizers on the calling thread until the process has `count` of them,
// and lets that many be in use at once from then on. They are kept for the life of the
// process: starting one costs about 150 ms, reading a line with one 10–20 ms. A grading
// run calls it on a thread of its own while its first pages are read.
void startRecognizers(int count);
// How many recognizers the process has started so far (ready, in use or starting).
int recognizersStarted();

// A recognized line's ranked candidates, built from its characters since the recognizer
// ranks single characters, not lines: the line as read (words joined by single spaces)
// with `confidence`, then up to two variants, each with one character replaced by its
// runner-up, the closest runner-up first (earlier characters first on ties), a variant
// equal to an earlier candidate skipped. A variant's confidence is `confidence` × its
// closeness.
std::vector<TextCandidate> lineCandidates(const std::vector<RecognizedCharacter>& characters,
                                          double confidence);

// Builds the read from recognized regions: ordered by left edge (stable), candidates
// cleaned and empty ones dropped, regions without candidates dropped. None when no region
// is left.
std::optional<NameRead> nameRead(std::vector<TextRegion> regions);

// A candidate string cleaned: letters, marks, decimal digits and ' - . , kept, anything
// else a word break; words joined by single spaces; ".,-' " stripped from both ends.
QString cleaned(const QString& candidate);

// The comparison form of a name: case, accents and character width folded, the digits
// that look like letters read as those letters (0 o, 1 l, 5 s, 8 b, | l), everything but
// letters a word break, words joined by single spaces.
QString normalizedName(const QString& text);

} // namespace NameReader

// A roster student suggested for a read name. Not stored.
struct NameMatch {
    enum class Strength { likely, possible };

    Student student;
    double score = 0;  // 0 … 1
    Strength strength = Strength::possible;

    friend bool operator==(const NameMatch&, const NameMatch&) = default;
};

QString rawValue(NameMatch::Strength strength);  // "likely" or "possible"
std::optional<NameMatch::Strength> nameMatchStrengthFromRawValue(const QString& raw);

// Scoring roster students against a read name.
namespace NameMatcher {

inline constexpr double minimumScore = 0.55;  // a student scoring less is never suggested
inline constexpr double likelyScore = 0.8;    // the best needs this much to be likely
inline constexpr double likelyLead = 0.12;    // and this lead over the next student
// The lead a read from a black-and-white page of two levels (NameRead::blackAndWhite) needs
// instead: a fifth of the name, more than one misread letter moves a name of six letters
// or more.
inline constexpr double blackAndWhiteLikelyLead = 0.2;

// A roster made ready for matching: each student's name forms normalized and split into
// user-perceived characters once, so that matching a read against a whole school is a
// pass of comparisons, not of normalizing. Immutable once made; safe to share between
// threads.
class Index {
public:
    // A text as its user-perceived characters, one number each: a character of one code
    // point is that code point, a longer one a number of its own above U+10FFFF, the same
    // number for the same character.
    using Characters = std::vector<char32_t>;

    // How many characters of a text fall in each of 64 bins (by the low bits of their
    // numbers), up to 255; what two texts have in common bin by bin is never less than
    // what they share.
    using Counts = std::array<std::uint8_t, 64>;
    struct Sequence {
        Characters characters;
        Counts counts{};
        explicit Sequence(Characters characters);
    };
    struct Form {
        Sequence asWritten;
        Sequence withoutSpaces;  // the form with its spaces removed, split again
        double weight = 0;
    };
    struct Entry {
        Student student;
        QString sortName;
        std::vector<Form> forms;  // as `score` weighs them
    };

    explicit Index(const std::vector<Student>& students);

    const std::vector<Entry>& entries() const { return m_entries; }
    // The number of a character of several code points, when some student's name has it.
    std::optional<char32_t> numberOf(const QString& character) const;
    char32_t firstFreeNumber() const { return m_nextNumber; }

private:
    std::vector<Entry> m_entries;
    QHash<QString, char32_t> m_numbers;
    char32_t m_nextNumber = 0x110000;
};

// The students that the read resembles, best first, at most `limit` (not negative), each
// scoring at least `minimumScore`. Empty without a read, without students, or when no
// candidate text has 2 characters after normalization. The first is likely when it scores
// `likelyScore` and leads the next student by `likelyLead` (`blackAndWhiteLikelyLead` for
// a read noted black and white: of two levels); every other is possible.
std::vector<NameMatch> matches(const std::optional<NameRead>& read,
                               const std::vector<Student>& students, int limit);
// The same against a prepared roster, with the same result.
std::vector<NameMatch> matches(const std::optional<NameRead>& read, const Index& index, int limit);

// How well one normalized candidate matches the student's best name form, 0 … 1.
double score(const QString& candidate, const Student& student);

// 1 − edit distance ÷ longer length over user-perceived characters, taken as written and
// with spaces removed, the larger of the two; 1 for two empty texts.
double similarity(const QString& a, const QString& b);

} // namespace NameMatcher
