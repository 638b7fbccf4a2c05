/*
 * Keeps one multiple-choice test: its answer key in master numbering, and up to four versions that
 * print the same questions in different orders. Editing methods clamp or refuse bad values, and a
 * change to the question count, choice count, choice shuffling or seed rebuilds the versions from
 * the seed, losing typed orders. Changing only the number of versions keeps those that remain.
 * keyForVersion carries the master key through a version's question order and choice order to what
 * is printed. The JSON functions at the end store and read these records without clamping, which
 * is why the lookups test their indexes first.
 */
#include "Exam.h"

#include "Exam/SplitMix64.h"
#include "Support/EnumNames.h"
#include "Support/Text.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <numeric>

// --- Paper ---------------------------------------------------------------------------

namespace {

// One table serves the list of papers, the raw names, parsing and the stored form, so a changed
// string here also changes what is written to stored tests.
constexpr EnumNames<Paper, 2> paperNames{"Paper", {{{Paper::letter, "letter"}, {Paper::a4, "a4"}}}};

} // namespace

std::vector<Paper> allPapers()
{
    return paperNames.all();
}

QString rawValue(Paper paper)
{
    return paperNames.name(paper);
}

QString title(Paper paper)
{
    return paper == Paper::a4 ? QStringLiteral("A4") : QStringLiteral("US Letter");
}

QSizeF pageSize(Paper paper)
{
    // Points are 1/72 inch: US Letter is 8.5 × 11 inches, so 8.5 · 72 = 612 and 11 · 72 = 792; A4
    // is 210 × 297 mm, so 210 / 25.4 · 72 ≈ 595.28.
    return paper == Paper::a4 ? QSizeF(595.28, 841.89) : QSizeF(612, 792);
}

std::optional<Paper> paperFromRawValue(const QString& raw)
{
    return paperNames.parse(raw);
}

// --- Choices ---------------------------------------------------------------------------

namespace Choices {

const std::vector<QString>& letters()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<QString> all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                          QStringLiteral("D"), QStringLiteral("E")};
    return all;
}

QString letter(int index)
{
    if (index < 0 || index >= static_cast<int>(letters().size()))
        return QStringLiteral("?");
    return letters()[static_cast<std::size_t>(index)];
}

// The whole text must be one letter: "b" gives 1, while "AB", " b" and the empty text give none.
// pasteKey relies on this to pass over digits, spaces and punctuation.
std::optional<int> index(const QString& text)
{
    const QString upper = text.toUpper();
    for (std::size_t i = 0; i < letters().size(); ++i)
        if (letters()[i] == upper)
            return static_cast<int>(i);
    return std::nullopt;
}

QString format(const std::set<int>& choices)
{
    QStringList parts;
    // A std::set iterates in ascending order, so {2, 0} comes out as "A/C".
    for (int c : choices)
        parts << letter(c);
    return parts.join(QLatin1Char('/'));
}

} // namespace Choices

// --- ExamVersion -----------------------------------------------------------------------

ExamVersion ExamVersion::master(int questionCount)
{
    ExamVersion version;
    version.letter = 0;
    // A negative count gives an empty order; converted straight to an unsigned size it would ask
    // for an enormous vector.
    version.order.resize(static_cast<std::size_t>(std::max(0, questionCount)));
    std::iota(version.order.begin(), version.order.end(), 0);
    return version;
}

std::optional<int> ExamVersion::question(int position) const
{
    if (position < 0 || position >= static_cast<int>(order.size()))
        return std::nullopt;
    return order[static_cast<std::size_t>(position)];
}

// Searches the order, so for a permutation it undoes question(): with order {2, 0, 1}, position(0)
// is 1 and question(1) is 0.
std::optional<int> ExamVersion::position(int masterQuestion) const
{
    const auto it = std::find(order.begin(), order.end(), masterQuestion);
    if (it == order.end())
        return std::nullopt;
    return static_cast<int>(it - order.begin());
}

// Each entry of a choice order lists master choices by printed place: with {2, 0, 1} at this
// position, printed place 0 shows master choice 2. The entry found is returned without a range
// check, so a caller holding a test read from storage must not index with it blindly;
// keyForVersion only looks it up in a set.
int ExamVersion::masterChoice(int printedChoice, int position) const
{
    if (!choiceOrder || position < 0 || position >= static_cast<int>(choiceOrder->size()))
        return printedChoice;
    const auto& places = (*choiceOrder)[static_cast<std::size_t>(position)];
    if (printedChoice < 0 || printedChoice >= static_cast<int>(places.size()))
        return printedChoice;
    return places[static_cast<std::size_t>(printedChoice)];
}

int ExamVersion::printedChoice(int masterChoice, int position) const
{
    if (!choiceOrder || position < 0 || position >= static_cast<int>(choiceOrder->size()))
        return masterChoice;
    const auto& places = (*choiceOrder)[static_cast<std::size_t>(position)];
    // Searches the same list that masterChoice indexes: with {2, 0, 1}, master choice 2 is found
    // at place 0. A choice missing from the list is returned unchanged.
    const auto it = std::find(places.begin(), places.end(), masterChoice);
    if (it == places.end())
        return masterChoice;
    return static_cast<int>(it - places.begin());
}

// --- LayoutSignature, ExamError --------------------------------------------------------

QString LayoutSignature::description() const
{
    // The last letter belongs to index choiceCount − 1, so 4 choices read "A–D".
    return QString::number(questionCount) + QStringLiteral(" questions, A\u2013") + Choices::letter(choiceCount - 1)
        + QStringLiteral(", ") + QString::number(idDigits) + QStringLiteral("-digit ID, ") + title(paper);
}

QString ExamError::text() const
{
    switch (kind) {
    case Kind::notAPermutation:
        return QStringLiteral("Type each question number from 1 to ") + QString::number(questionCount)
            + QStringLiteral(" once, in the order version prints them.");
    case Kind::versionA:
        return QStringLiteral("Version A is always in master order.");
    }
    // Reached only if kind holds a value outside its enumerators. Without a default case, a
    // compiler can still warn when a new kind has no text.
    return {};
}

// --- Exam ------------------------------------------------------------------------------

std::uint64_t randomSeed()
{
    return QRandomGenerator::system()->generate64();
}

Exam Exam::make(const QUuid& id, const QString& title, Date created, int questionCount, int choiceCount,
                int idDigits, Paper paper, std::optional<std::uint64_t> seed)
{
    Exam exam;
    exam.id = id;
    exam.title = title;
    exam.created = created;
    exam.questionCount = std::clamp(questionCount, 1, maxQuestions);
    exam.choiceCount = std::clamp(choiceCount, minChoices, maxChoices);
    exam.idDigits = std::clamp(idDigits, 0, maxIDDigits);
    exam.paper = paper;
    // The key and version A are sized from the clamped count, not from the argument: asking for
    // 500 questions gives 200 key entries and an order of 200.
    exam.key.assign(static_cast<std::size_t>(exam.questionCount), QuestionKey{});
    exam.versions = {ExamVersion::master(exam.questionCount)};
    exam.shuffleChoices = false;
    // The optional itself is tested, not its number, so a given seed of 0 is kept.
    exam.seed = seed ? *seed : randomSeed();
    return exam;
}

// Only a short label: two tests whose identifiers begin with the same 8 digits share it, so it
// cannot stand in for the identifier.
QString Exam::shortCode() const
{
    return Json::uuidText(id).remove(QLatin1Char('-')).left(8).toUpper();
}

LayoutSignature Exam::signature() const
{
    // Filled by position. The first three members are all ints, so reordering them here or in the
    // struct would still compile and swap their values.
    return {questionCount, choiceCount, idDigits, paper};
}

int Exam::pageCount() const
{
    // Division rounded up: 100 questions give 199 / 100 = 1, and 101 give 200 / 100 = 2. The 99
    // and 100 must follow questionsPerPage if that changes.
    return (questionCount + 99) / 100;
}

double Exam::totalPoints() const
{
    double total = 0;
    for (const QuestionKey& k : key)
        if (!k.dropped)
            total += k.points;
    return total;
}

std::vector<int> Exam::unkeyedQuestions() const
{
    std::vector<int> result;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (key[i].correct.empty() && !key[i].dropped)
            result.push_back(static_cast<int>(i));
    return result;
}

// Editing the question or choice count leaves the question texts alone, so they can stop fitting
// the test: 20 texts stay 20 when the count goes to 25, and this then returns false.
bool Exam::hasMatchingQuestions() const
{
    if (!questions || static_cast<int>(questions->size()) != questionCount)
        return false;
    return std::all_of(questions->begin(), questions->end(),
                       [&](const ExamQuestion& q) { return static_cast<int>(q.choices.size()) == choiceCount; });
}

namespace {

// With exactly n values, all in range and none repeated, every number from 0 to n − 1 must be
// present. The size test also turns away a negative n before it sizes the vector, and the range
// test must come before the lookup in seen.
bool isPermutation(const std::vector<int>& values, int n)
{
    if (static_cast<int>(values.size()) != n)
        return false;
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (int v : values) {
        if (v < 0 || v >= n || seen[static_cast<std::size_t>(v)])
            return false;
        seen[static_cast<std::size_t>(v)] = true;
    }
    return true;
}

} // namespace

bool Exam::isWellFormed() const
{
    // The counts come first because the key and the versions are measured against them below.
    if (questionCount < 1 || questionCount > maxQuestions || choiceCount < minChoices || choiceCount > maxChoices
        || idDigits < 0 || idDigits > maxIDDigits)
        return false;
    if (static_cast<int>(key.size()) != questionCount)
        return false;
    for (const QuestionKey& k : key) {
        // A NaN compares false with both bounds and would pass them, so finiteness is tested
        // separately.
        if (!std::isfinite(k.points) || k.points < 0 || k.points > 100)
            return false;
        for (int c : k.correct)
            if (c < 0 || c >= choiceCount)
                return false;
    }
    if (versions.empty() || static_cast<int>(versions.size()) > maxVersions)
        return false;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const ExamVersion& v = versions[i];
        if (v.letter != static_cast<int>(i) || !isPermutation(v.order, questionCount))
            return false;
        if (v.choiceOrder) {
            if (static_cast<int>(v.choiceOrder->size()) != questionCount)
                return false;
            for (const auto& places : *v.choiceOrder)
                if (!isPermutation(places, choiceCount))
                    return false;
        }
    }
    return true;
}

void Exam::setQuestionCount(int count)
{
    const int n = std::clamp(count, 1, maxQuestions);
    // Leaving early when the clamped count is unchanged keeps typed version orders, which
    // regenerating would discard.
    if (n == questionCount)
        return;
    questionCount = n;
    // Shrinking cuts key entries off the end and growing adds unkeyed ones worth 1 point; the
    // entries in between keep their answers. The versions must follow, since each order has to be
    // a permutation of the new count.
    key.resize(static_cast<std::size_t>(n), QuestionKey{});
    regenerateVersions(versionCount());
}

void Exam::setChoiceCount(int count)
{
    const int c = std::clamp(count, minChoices, maxChoices);
    if (c == choiceCount)
        return;
    choiceCount = c;
    // Going from 5 choices to 4 removes index 4 from each answer set, so a question keyed only "E"
    // becomes unkeyed.
    for (QuestionKey& k : key)
        std::erase_if(k.correct, [c](int choice) { return choice >= c; });
    regenerateVersions(versionCount());
}

// Neither the key nor the versions depend on the ID digits, so nothing is regenerated.
void Exam::setIDDigits(int digits)
{
    idDigits = std::clamp(digits, 0, maxIDDigits);
}

bool Exam::setKey(int question, const std::set<int>& correct, double points, bool dropped)
{
    // Clamping would let a NaN through unchanged, so it has to be refused before anything is
    // altered.
    if (question < 0 || question >= static_cast<int>(key.size()) || !std::isfinite(points))
        return false;
    QuestionKey& k = key[static_cast<std::size_t>(question)];
    k.correct.clear();
    for (int c : correct)
        if (c >= 0 && c < choiceCount)
            k.correct.insert(c);
    k.points = std::clamp(points, 0.0, 100.0);
    k.dropped = dropped;
    return true;
}

void Exam::setAnswer(int question, std::optional<int> choice)
{
    if (question < 0 || question >= static_cast<int>(key.size()))
        return;
    QuestionKey& k = key[static_cast<std::size_t>(question)];
    // The old answer goes before the new one is checked, so a choice outside the test unkeys the
    // question just as none does.
    k.correct.clear();
    if (choice && *choice >= 0 && *choice < choiceCount)
        k.correct.insert(*choice);
}

// Each letter A–E, in either case, uses up one question, and other characters are skipped. With 4
// choices and from = 0, "1. b, E d" sets question 0 to B, passes question 1 without changing it,
// sets question 2 to D and returns 2. Letters inside words count too.
int Exam::pasteKey(const QString& text, int from)
{
    int t = std::max(0, from);
    int set = 0;
    // A test read from storage may have a key shorter than its question count, so the smaller of
    // the two bounds the writes.
    const int limit = std::min(questionCount, static_cast<int>(key.size()));
    for (const QString& character : Text::characters(text)) {
        const std::optional<int> letterIndex = Choices::index(character);
        if (!letterIndex)
            continue;
        if (t >= limit)
            break;
        if (*letterIndex < choiceCount) {
            key[static_cast<std::size_t>(t)].correct = {*letterIndex};
            ++set;
        }
        // Also advances for a letter beyond the test's choices, so the answers after it stay with
        // their own questions.
        ++t;
    }
    return set;
}

// Unlike regenerateVersions, this keeps the versions already there, typed orders included. Going
// from 4 to 2 and back to 4 makes C and D anew from the seed, so orders typed for them are gone.
void Exam::setVersionCount(int count)
{
    const int n = std::clamp(count, 1, maxVersions);
    if (static_cast<int>(versions.size()) > n)
        versions.resize(static_cast<std::size_t>(n));
    for (int letter = versionCount(); letter < n; ++letter)
        versions.push_back(makeVersion(letter, questionCount, choiceCount, shuffleChoices, seed));
}

void Exam::setShuffleChoices(bool shuffle)
{
    if (shuffle == shuffleChoices)
        return;
    shuffleChoices = shuffle;
    regenerateVersions(versionCount());
}

void Exam::reshuffle()
{
    // The new seed must be in place before regenerating, which reads it.
    seed = randomSeed();
    regenerateVersions(versionCount());
}

std::optional<ExamError> Exam::setVersionOrder(const std::vector<int>& typed, int version)
{
    if (version <= 0 || version >= versionCount())
        return ExamError::versionA();
    std::vector<int> order;
    order.reserve(typed.size());
    for (int number : typed)
        order.push_back(number - 1);
    if (!isPermutation(order, questionCount))
        return ExamError::notAPermutation(questionCount);
    // Replaces the whole version, so its choice order goes too: its choices then print in master
    // order even while shuffleChoices is on.
    versions[static_cast<std::size_t>(version)] = ExamVersion{version, std::move(order), std::nullopt};
    return std::nullopt;
}

void Exam::regenerateVersions(int count)
{
    const int n = std::clamp(count, 1, maxVersions);
    versions.clear();
    versions.push_back(ExamVersion::master(questionCount));
    // Each letter starts its own generator, so version C comes out the same whether 3 or 4
    // versions are made.
    for (int letter = 1; letter < n; ++letter)
        versions.push_back(makeVersion(letter, questionCount, choiceCount, shuffleChoices, seed));
}

// The result depends on the arguments alone. Question order is drawn first and choice orders after
// it from the same generator, so turning choice shuffling on leaves the question order as it was.
// Adding, removing or moving a draw would make the same seed give different versions.
ExamVersion Exam::makeVersion(int letter, int questionCount, int choiceCount, bool shuffleChoices,
                              std::uint64_t seed)
{
    // The seed is used as it is: version v starts where version v − 1's second output
    // would, so the versions are distinct streams of one generator.
    SplitMix64 random(seed + static_cast<std::uint64_t>(letter) * SplitMix64::gamma);
    const int n = std::max(0, questionCount);
    ExamVersion version;
    version.letter = letter;
    version.order.resize(static_cast<std::size_t>(n));
    std::iota(version.order.begin(), version.order.end(), 0);
    random.shuffle(version.order);
    // Small tests are left out: a single question is always in place, so its limit of 1 / 3 = 0
    // could never be met.
    if (n >= 4) {
        // Too many questions left in place would let neighbours copy: reshuffle, at most
        // 8 times, until no more than a third stay put; the last shuffle is kept anyway.
        for (int reshuffles = 0;; ++reshuffles) {
            int fixedPoints = 0;
            for (int p = 0; p < n; ++p)
                if (version.order[static_cast<std::size_t>(p)] == p)
                    ++fixedPoints;
            // Whole-number division: 4 questions allow 1 in place, 20 allow 6. The counter leaves
            // out the first shuffle, so at most 9 take place.
            if (fixedPoints <= n / 3 || reshuffles == 8)
                break;
            random.shuffle(version.order);
        }
    }
    if (shuffleChoices) {
        std::vector<std::vector<int>> choiceOrder;
        choiceOrder.reserve(static_cast<std::size_t>(n));
        // One list per printed position, not per master question; masterChoice and printedChoice
        // index it the same way.
        for (int p = 0; p < n; ++p) {
            std::vector<int> places(static_cast<std::size_t>(std::max(0, choiceCount)));
            std::iota(places.begin(), places.end(), 0);
            random.shuffle(places);
            choiceOrder.push_back(std::move(places));
        }
        version.choiceOrder = std::move(choiceOrder);
    }
    return version;
}

// For each position, finds the master question and then tests which printed places show an
// accepted choice. If order[0] is 2, question 2 accepts {1} and the choice order there is {3, 0,
// 1, 2}, place 2 shows master choice 1, so entry 0 is {2}. The dropped flag is not consulted.
std::vector<std::set<int>> Exam::keyForVersion(int index) const
{
    if (index < 0 || index >= versionCount() || questionCount <= 0)
        return {};
    const ExamVersion& version = versions[static_cast<std::size_t>(index)];
    // A stored order shorter than the count ends the list: nothing is printed there.
    const int positions = std::min(questionCount, static_cast<int>(version.order.size()));
    std::vector<std::set<int>> result;
    result.reserve(static_cast<std::size_t>(positions));
    for (int p = 0; p < positions; ++p) {
        std::set<int> printed;
        const int m = version.order[static_cast<std::size_t>(p)];
        if (m >= 0 && m < static_cast<int>(key.size())) {
            const std::set<int>& correct = key[static_cast<std::size_t>(m)].correct;
            for (int i = 0; i < choiceCount; ++i)
                if (correct.count(version.masterChoice(i, p)))
                    printed.insert(i);
        }
        // Added even when the order entry points outside the key, so that an index into the result
        // remains the printed position.
        result.push_back(std::move(printed));
    }
    return result;
}

std::optional<ExamVersion> Exam::version(int index) const
{
    if (index < 0 || index >= versionCount())
        return std::nullopt;
    // Returns a copy, so later edits to the test do not reach it.
    return versions[static_cast<std::size_t>(index)];
}

// --- stored form -------------------------------------------------------------------------

Json::Value toJson(Paper paper)
{
    return paperNames.toJson(paper);
}

void fromJson(const Json::Value& value, Paper& paper)
{
    paper = paperNames.fromJson(value);
}

Json::Value toJson(const QuestionKey& key)
{
    return Json::Value{{"correct", Json::intArray(key.correct)},
                       {"points", Json::number(key.points)},
                       {"dropped", key.dropped}};
}

void fromJson(const Json::Value& value, QuestionKey& key)
{
    key.correct = Json::toIntSet(Json::required(value, "correct"));
    key.points = Json::toDouble(Json::required(value, "points"));
    key.dropped = Json::toBool(Json::required(value, "dropped"));
}

Json::Value toJson(const ExamVersion& version)
{
    Json::Value result{{"letter", version.letter}, {"order", Json::intArray(version.order)}};
    // The key is left out when there is no choice order, which keeps that case distinct from an
    // empty list.
    if (version.choiceOrder) {
        Json::Value places = Json::Value::array();
        for (const auto& entry : *version.choiceOrder)
            places.push_back(Json::intArray(entry));
        result["choiceOrder"] = std::move(places);
    }
    return result;
}

void fromJson(const Json::Value& value, ExamVersion& version)
{
    version.letter = Json::toInt(Json::required(value, "letter"));
    version.order = Json::toIntArray(Json::required(value, "order"));
    // The target may already hold a choice order, so it is cleared in case the stored form has
    // none.
    version.choiceOrder.reset();
    if (const Json::Value* places = Json::optional(value, "choiceOrder")) {
        std::vector<std::vector<int>> entries;
        for (const Json::Value& entry : Json::array(*places))
            entries.push_back(Json::toIntArray(entry));
        version.choiceOrder = std::move(entries);
    }
}

Json::Value toJson(const LayoutSignature& signature)
{
    return Json::Value{{"questionCount", signature.questionCount},
                       {"choiceCount", signature.choiceCount},
                       {"idDigits", signature.idDigits},
                       {"paper", toJson(signature.paper)}};
}

void fromJson(const Json::Value& value, LayoutSignature& signature)
{
    signature.questionCount = Json::toInt(Json::required(value, "questionCount"));
    signature.choiceCount = Json::toInt(Json::required(value, "choiceCount"));
    signature.idDigits = Json::toInt(Json::required(value, "idDigits"));
    fromJson(Json::required(value, "paper"), signature.paper);
}

Json::Value toJson(const ExamQuestion& question)
{
    // All three keys are written even when their text is empty, because reading requires them.
    return Json::Value{{"text", Json::string(question.text)},
                       {"choices", Json::stringArray(question.choices)},
                       {"explanation", Json::string(question.explanation)}};
}

void fromJson(const Json::Value& value, ExamQuestion& question)
{
    question.text = Json::toString(Json::required(value, "text"));
    question.choices = Json::toStringArray(Json::required(value, "choices"));
    question.explanation = Json::toString(Json::required(value, "explanation"));
}

Json::Value toJson(const Exam& exam)
{
    Json::Value result{{"id", Json::uuid(exam.id)},
                       {"title", Json::string(exam.title)},
                       {"created", Json::date(exam.created)},
                       {"questionCount", exam.questionCount},
                       {"choiceCount", exam.choiceCount},
                       {"idDigits", exam.idDigits},
                       {"paper", toJson(exam.paper)},
                       {"key", Json::writeArray(exam.key)},
                       {"versions", Json::writeArray(exam.versions)},
                       {"shuffleChoices", exam.shuffleChoices},
                       // Written as an unsigned integer in full: through a double the seed,
                       // and with it versions B–D, would change.
                       {"seed", exam.seed}};
    if (exam.questions)
        result["questions"] = Json::writeArray(*exam.questions);
    return result;
}

void fromJson(const Json::Value& value, Exam& exam)
{
    exam.id = Json::toUuid(Json::required(value, "id"));
    exam.title = Json::toString(Json::required(value, "title"));
    exam.created = Json::toDate(Json::required(value, "created"));
    exam.questionCount = Json::toInt(Json::required(value, "questionCount"));
    exam.choiceCount = Json::toInt(Json::required(value, "choiceCount"));
    exam.idDigits = Json::toInt(Json::required(value, "idDigits"));
    fromJson(Json::required(value, "paper"), exam.paper);
    exam.key = Json::readArray<QuestionKey>(Json::required(value, "key"));
    exam.versions = Json::readArray<ExamVersion>(Json::required(value, "versions"));
    exam.shuffleChoices = Json::toBool(Json::required(value, "shuffleChoices"));
    // Read as a full 64-bit integer to match how it is written: a double cannot hold every whole
    // number above 2^53, so 2^53 + 1 would come back as 2^53.
    exam.seed = Json::toUInt64(Json::required(value, "seed"));
    // Question texts are the one optional part; clearing them first keeps texts from an earlier
    // value out of a test stored without any.
    exam.questions.reset();
    if (const Json::Value* questions = Json::optional(value, "questions"))
        exam.questions = Json::readArray<ExamQuestion>(*questions);
}
