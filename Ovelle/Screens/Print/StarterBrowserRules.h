#pragma once

#include "Exam/StarterQuiz.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The starter-quiz browser's rules, free of any window: its header, its sections, its
// rows, the lines of its preview, and which quiz stays chosen as the filters change.
namespace StarterBrowser {

// "36 ready-made quizzes of 10 questions, each with its answer key and a question sheet
// to print." The number is the whole library's, whatever is shown.
QString libraryCountText(int quizzes);

// A run of shown quizzes under one heading.
struct Section {
    QString title;  // "Grade 5 Math"
    std::vector<StarterQuiz> quizzes;
    friend bool operator==(const Section&, const Section&) = default;
};

// "Grade " + grade + " " + the subject's title.
QString sectionTitle(const StarterQuiz& quiz);
// The shown quizzes, in their order, grouped: a new section whenever the title changes.
std::vector<Section> sections(const std::vector<StarterQuiz>& shown);

// A row's second line: the subject's title, then " · " and the standard when there is one.
QString rowDetail(const StarterQuiz& quiz);

// The ids of quizzes, in order.
QStringList ids(const std::vector<StarterQuiz>& quizzes);

// The chosen quiz when the browser comes on screen: the first shown when none is chosen.
std::optional<QString> openingSelection(const std::optional<QString>& selection, const QStringList& shown);
// The chosen quiz after the shown ids changed: one no longer shown gives way to the first
// shown (none when nothing is shown); none stays none.
std::optional<QString> selectionAfterChange(const std::optional<QString>& selection, const QStringList& shown);

// The grade picker's entries: "All Grades", then "Grade <n>" for each grade.
QStringList gradeTitles(const std::vector<int>& grades);
// The subject picker's segments, in the picker's order: "All", "Math", "ELA", "Science";
// and the subject each stands for (none for "All").
QStringList subjectTitles();
std::optional<StarterQuiz::Subject> subjectAt(int segment);

// The preview's lines: "3. text" for a question (numbered from 1), "B.  text" for a
// choice (two spaces), and the choice's spoken label "B, text" with ", the answer" after
// the key.
QString questionLine(int index, const QString& text);
QString choiceLine(int choice, const QString& text);
QString choiceAccessibleText(int choice, const QString& text, bool isKey);

} // namespace StarterBrowser
