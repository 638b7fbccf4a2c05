#pragma once

#include "Exam/Exam.h"
#include "Support/Json.h"
#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The ready-made quizzes that ship with the application ("starter-quizzes.json"): the
// records, the checked loading of the resource, the browser's order and filter, and the
// conversion of a quiz into a new test. Nothing here reads files: callers hand over bytes.

// One question of a starter quiz.
struct StarterQuestion {
    QString q;                     // the question text
    std::vector<QString> choices;  // in printed order (A, B, …)
    QString key;                   // the correct choice as one letter, e.g. "B"
    QString explanation;           // why the keyed answer is right

    // The 0-based index of the keyed choice: `key` must be exactly one character, a
    // letter A … E in either case, naming one of the choices; none otherwise ("", "AB",
    // "A ", "F", or "E" on a question with four choices).
    std::optional<int> keyIndex() const;

    friend bool operator==(const StarterQuestion&, const StarterQuestion&) = default;
};

// One quiz of the library.
struct StarterQuiz {
    // Stored as its raw value ("math", "ela", "science"; case matters), shown as its title.
    enum class Subject { math, ela, science };

    QString id;  // unique within the library; the browser remembers its choice by it
    QString title;
    int grade = 0;
    Subject subject = Subject::math;
    QString topic;
    QString standard;  // curriculum standard reference, e.g. "CCSS.MATH.CONTENT.4.NF.B.3"
    std::vector<StarterQuestion> questions;

    // Whether the quiz can become a test: 1 … 200 questions, all with the same number of
    // choices, that number 2 … 5, and every question with a key index.
    bool isValid() const;
    // "Grade 7 Science: Cells": the title a test made from the quiz gets.
    QString examTitle() const;

    friend bool operator==(const StarterQuiz&, const StarterQuiz&) = default;
};

// The subjects in the order of the browser's picker: Math, ELA, Science.
std::vector<StarterQuiz::Subject> allSubjects();
// "math", "ela" or "science".
QString rawValue(StarterQuiz::Subject subject);
// "Math", "ELA" or "Science".
QString title(StarterQuiz::Subject subject);
// Exactly one of the three raw values (case-sensitive); none otherwise.
std::optional<StarterQuiz::Subject> subjectFromRawValue(const QString& raw);

// The loaded library: its quizzes always in library order, that is by grade, then by the
// subject's raw value as text (ELA, Math, Science), then by id compared code point by
// code point (so "Z…" before "a…"); quizzes equal in all three keep their given order.
class StarterLibrary {
public:
    // Stores any quizzes, sorted into library order; they are not checked.
    explicit StarterLibrary(std::vector<StarterQuiz> quizzes = {});

    // Decodes the resource's bytes: one object whose "quizzes" array holds quiz objects.
    // A missing key, a value of the wrong type or an unknown subject fails the whole
    // load with the decoder's message (no partial library); quizzes that decode but are
    // not valid are left out silently.
    static Result<StarterLibrary, QString> load(const QByteArray& bytes);

    const std::vector<StarterQuiz>& quizzes() const { return m_quizzes; }
    // The distinct grades, ascending.
    std::vector<int> grades() const;
    // The quizzes, in library order, that match the grade and the subject when given and
    // whose "title topic standard" (lower-cased) contains every word of the lower-cased
    // search text; a search without words filters nothing.
    std::vector<StarterQuiz> filtered(std::optional<int> grade, std::optional<StarterQuiz::Subject> subject,
                                      const QString& search) const;
    // The first quiz in library order whose id equals the given text exactly.
    std::optional<StarterQuiz> quiz(const QString& id) const;

    friend bool operator==(const StarterLibrary&, const StarterLibrary&) = default;

private:
    std::vector<StarterQuiz> m_quizzes;
};

// A new test from a quiz: a new random id, the quiz's exam title, created now, one
// question per quiz question with the first question's choice count (2 … 5), the ID
// digits limited to 0 … 10, version A only, each key entry the question's key index worth
// 1 point, a fresh random seed and the question texts copied. None for an invalid quiz.
std::optional<Exam> makeExamFromQuiz(const StarterQuiz& quiz, int idDigits, Paper paper);

// --- stored form -------------------------------------------------------------------------

Json::Value toJson(StarterQuiz::Subject subject);
void fromJson(const Json::Value& value, StarterQuiz::Subject& subject);
Json::Value toJson(const StarterQuestion& question);
void fromJson(const Json::Value& value, StarterQuestion& question);
Json::Value toJson(const StarterQuiz& quiz);
void fromJson(const Json::Value& value, StarterQuiz& quiz);
