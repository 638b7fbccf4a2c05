/*
 * Turns stored quizzes into a sorted, searchable library and a chosen quiz into an Exam. Loading
 * decodes the JSON, drops the quizzes that fail isValid and hands the rest to the constructor,
 * whose sort fixes the order that filtering and lookup then follow. The answer is resolved through
 * keyIndex both when a quiz is checked and when its exam is made, so the two agree. One name table
 * serves the subjects for storage, parsing and sorting.
 */
#include "StarterQuiz.h"

#include "Support/EnumNames.h"

#include <algorithm>
#include <set>
#include <utility>

// --- StarterQuestion, StarterQuiz ----------------------------------------------------------

std::optional<int> StarterQuestion::keyIndex() const
{
    // Choices::index compares the whole upper-cased text, so "A " or "AB" find nothing.
    const std::optional<int> index = Choices::index(key);
    // A letter past the question's own choices counts as no answer: with four choices, index 3
    // passes and 4 does not.
    if (!index || *index >= static_cast<int>(choices.size()))
        return std::nullopt;
    return index;
}

bool StarterQuiz::isValid() const
{
    // The empty test has to come first, as front() below is undefined on an empty vector.
    if (questions.empty() || static_cast<int>(questions.size()) > Exam::maxQuestions)
        return false;
    const std::size_t choiceCount = questions.front().choices.size();
    if (choiceCount < static_cast<std::size_t>(Exam::minChoices) || choiceCount > static_cast<std::size_t>(Exam::maxChoices))
        return false;
    // Every question must have as many choices as the first, because an exam holds a single
    // choiceCount for all of them.
    return std::all_of(questions.begin(), questions.end(), [&](const StarterQuestion& question) {
        return question.choices.size() == choiceCount && question.keyIndex().has_value();
    });
}

QString StarterQuiz::examTitle() const
{
    // The leading :: reaches the free function; plain title is the quiz's own text here. Grade 4,
    // math and "Fractions" give "Grade 4 Math: Fractions".
    return QStringLiteral("Grade ") + QString::number(grade) + QLatin1Char(' ') + ::title(subject)
        + QStringLiteral(": ") + title;
}

namespace {

// libraryLess sorts by these names too, so within a grade the order is ela, math, science, not the
// order listed. Changing a name affects both stored files and that order.
constexpr EnumNames<StarterQuiz::Subject, 3> subjectNames{"Subject",
                                                          {{{StarterQuiz::Subject::math, "math"},
                                                            {StarterQuiz::Subject::ela, "ela"},
                                                            {StarterQuiz::Subject::science, "science"}}}};

} // namespace

std::vector<StarterQuiz::Subject> allSubjects()
{
    return subjectNames.all();
}

QString rawValue(StarterQuiz::Subject subject)
{
    return subjectNames.name(subject);
}

QString title(StarterQuiz::Subject subject)
{
    switch (subject) {
    case StarterQuiz::Subject::math:
        return QStringLiteral("Math");
    case StarterQuiz::Subject::ela:
        return QStringLiteral("ELA");
    case StarterQuiz::Subject::science:
        return QStringLiteral("Science");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

std::optional<StarterQuiz::Subject> subjectFromRawValue(const QString& raw)
{
    return subjectNames.parse(raw);
}

// --- StarterLibrary ------------------------------------------------------------------------

namespace {

// QString's operator< compares UTF-16 code units, which puts characters above U+FFFF
// before U+E000…U+FFFF; ids are ordered by code point instead.
char32_t nextCodePoint(const QString& text, qsizetype& i)
{
    // The caller must ensure i < text.size(). A surrogate pair moves i on by two; a surrogate
    // without its partner is returned as its own value and moves it by one.
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

bool codePointLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = nextCodePoint(a, i);
        const char32_t y = nextCodePoint(b, j);
        if (x != y)
            return x < y;
    }
    // Everything compared was equal, so the text that ran out first is less: "ab" comes before
    // "abc". Equal texts give false, as the strict ordering of a sort requires.
    return i == a.size() && j < b.size();
}

// Orders by grade, then subject name, then id; titles play no part.
bool libraryLess(const StarterQuiz& a, const StarterQuiz& b)
{
    if (a.grade != b.grade)
        return a.grade < b.grade;
    const QString subjectA = rawValue(a.subject);
    const QString subjectB = rawValue(b.subject);
    if (subjectA != subjectB)
        return codePointLess(subjectA, subjectB);
    return codePointLess(a.id, b.id);
}

std::vector<QString> searchWords(const QString& search)
{
    std::vector<QString> words;
    QString word;
    for (const QChar c : search.toLower()) {
        if (c.isSpace()) {
            // The exchange stores the finished word and leaves word empty for the next one. Runs
            // of spaces add nothing, so "  Add  fractions" gives "add" and "fractions".
            if (!word.isEmpty())
                words.push_back(std::exchange(word, QString()));
        } else {
            word.append(c);
        }
    }
    // The last word has no space after it to trigger the push in the loop.
    if (!word.isEmpty())
        words.push_back(word);
    return words;
}

} // namespace

StarterLibrary::StarterLibrary(std::vector<StarterQuiz> quizzes)
    : m_quizzes(std::move(quizzes))
{
    // Stable, so quizzes with the same grade, subject and id keep the order they were given in.
    std::stable_sort(m_quizzes.begin(), m_quizzes.end(), libraryLess);
}

Result<StarterLibrary, QString> StarterLibrary::load(const QByteArray& bytes)
{
    return Json::decode<StarterLibrary>(bytes, [](const Json::Value& file) {
        std::vector<StarterQuiz> quizzes = Json::readArray<StarterQuiz>(Json::required(file, "quizzes"));
        // Invalid quizzes are dropped without an error, so loading can succeed with fewer quizzes
        // than the file lists, or with none.
        std::erase_if(quizzes, [](const StarterQuiz& quiz) { return !quiz.isValid(); });
        return StarterLibrary(std::move(quizzes));
    });
}

std::vector<int> StarterLibrary::grades() const
{
    // The set removes repeats and yields the grades in ascending order.
    std::set<int> distinct;
    for (const StarterQuiz& quiz : m_quizzes)
        distinct.insert(quiz.grade);
    return {distinct.begin(), distinct.end()};
}

std::vector<StarterQuiz> StarterLibrary::filtered(std::optional<int> grade,
                                                  std::optional<StarterQuiz::Subject> subject,
                                                  const QString& search) const
{
    // A blank search gives no words and so filters nothing, just as an absent grade or subject
    // does.
    const std::vector<QString> words = searchWords(search);
    std::vector<StarterQuiz> result;
    for (const StarterQuiz& quiz : m_quizzes) {
        if (grade && quiz.grade != *grade)
            continue;
        if (subject && quiz.subject != *subject)
            continue;
        if (!words.empty()) {
            // The spaces between the fields stop a word from matching across the end of one and
            // the start of the next, since a search word contains no space.
            const QString text =
                (quiz.title + QLatin1Char(' ') + quiz.topic + QLatin1Char(' ') + quiz.standard).toLower();
            // Every word must occur, in any order and also inside longer words: "frac add" finds
            // "Adding Fractions".
            if (!std::all_of(words.begin(), words.end(), [&](const QString& word) { return text.contains(word); }))
                continue;
        }
        result.push_back(quiz);
    }
    return result;
}

std::optional<StarterQuiz> StarterLibrary::quiz(const QString& id) const
{
    // The match is exact, case included; with a repeated id the first in library order is
    // returned.
    for (const StarterQuiz& quiz : m_quizzes)
        if (quiz.id == id)
            return quiz;
    return std::nullopt;
}

// --- making a test -------------------------------------------------------------------------

std::optional<Exam> makeExamFromQuiz(const StarterQuiz& quiz, int idDigits, Paper paper)
{
    // This check is what makes front() on the questions safe to call below, and it means that each
    // question has a usable answer.
    if (!quiz.isValid())
        return std::nullopt;
    const int count = std::min(static_cast<int>(quiz.questions.size()), Exam::maxQuestions);

    Exam exam;
    // The id, the creation time and the seed are taken anew on each call, so making a test twice
    // from one quiz gives two separate exams.
    exam.id = QUuid::createUuid();
    exam.title = quiz.examTitle();
    exam.created = Date::now();
    exam.questionCount = count;
    exam.choiceCount = std::clamp(static_cast<int>(quiz.questions.front().choices.size()), Exam::minChoices,
                                  Exam::maxChoices);
    // Unlike the two counts, which isValid has already bounded, this number comes straight from
    // the caller. A negative request becomes 0 and one that is too large becomes maxIDDigits.
    exam.idDigits = std::clamp(idDigits, 0, Exam::maxIDDigits);
    exam.paper = paper;
    exam.versions = {ExamVersion::master(count)};
    exam.shuffleChoices = false;
    exam.seed = randomSeed();

    std::vector<ExamQuestion> texts;
    for (int i = 0; i < count; ++i) {
        const StarterQuestion& question = quiz.questions[static_cast<std::size_t>(i)];
        QuestionKey key;
        if (const std::optional<int> index = question.keyIndex(); index && *index < exam.choiceCount)
            key.correct = {*index};
        // Pushed for every question, whether or not an index was set, so that the key and the
        // texts stay in step by position.
        exam.key.push_back(key);
        // The key letter is not copied: the answer lives in the key.
        texts.push_back(ExamQuestion{question.q, question.choices, question.explanation});
    }
    exam.questions = std::move(texts);
    return exam;
}

// --- stored form -------------------------------------------------------------------------

Json::Value toJson(StarterQuiz::Subject subject)
{
    return subjectNames.toJson(subject);
}

void fromJson(const Json::Value& value, StarterQuiz::Subject& subject)
{
    subject = subjectNames.fromJson(value);
}

Json::Value toJson(const StarterQuestion& question)
{
    return Json::Value{{"q", Json::string(question.q)},
                       {"choices", Json::stringArray(question.choices)},
                       {"key", Json::string(question.key)},
                       {"explanation", Json::string(question.explanation)}};
}

// The key is taken as written; whether it names one of the choices is decided later by keyIndex.
void fromJson(const Json::Value& value, StarterQuestion& question)
{
    question.q = Json::toString(Json::required(value, "q"));
    question.choices = Json::toStringArray(Json::required(value, "choices"));
    question.key = Json::toString(Json::required(value, "key"));
    question.explanation = Json::toString(Json::required(value, "explanation"));
}

// The member names must stay the same as those fromJson requires, or a written quiz could not be
// read back.
Json::Value toJson(const StarterQuiz& quiz)
{
    return Json::Value{{"id", Json::string(quiz.id)},
                       {"title", Json::string(quiz.title)},
                       {"grade", quiz.grade},
                       {"subject", toJson(quiz.subject)},
                       {"topic", Json::string(quiz.topic)},
                       {"standard", Json::string(quiz.standard)},
                       {"questions", Json::writeArray(quiz.questions)}};
}

// Checks the form of the data, not whether the quiz is usable: load applies isValid afterwards.
void fromJson(const Json::Value& value, StarterQuiz& quiz)
{
    quiz.id = Json::toString(Json::required(value, "id"));
    quiz.title = Json::toString(Json::required(value, "title"));
    quiz.grade = Json::toInt(Json::required(value, "grade"));
    fromJson(Json::required(value, "subject"), quiz.subject);
    quiz.topic = Json::toString(Json::required(value, "topic"));
    quiz.standard = Json::toString(Json::required(value, "standard"));
    quiz.questions = Json::readArray<StarterQuestion>(Json::required(value, "questions"));
}
