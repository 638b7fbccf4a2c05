#pragma once

#include "Library/ExamDocument.h"
#include "Library/TestSummary.h"

#include <QString>

// The texts of the main window, the sidebar rows and the delete confirmation, worked
// out from a test's document (or, for a row, its summary) alone so they are checked without a window. Counts keep
// their plural words for every number ("1 questions"), as the rows and subtitle always
// have.
namespace ShellTexts {

// The sheets of a test that count (not left out), without copying them.
int gradedCount(const ExamDocument& document);

// The selected test's title (empty when its title is empty); "Ovelle" without one.
QString windowTitle(const ExamDocument* selected);
// "<q> questions", or "<q> questions · <g> graded" once sheets count; empty without a test.
QString windowSubtitle(const ExamDocument* selected);
// "Review (<n>)" with open items, else "Review".
QString reviewStepLabel(int openItems);

// The delete confirmation: "Delete “<title>”?" and what goes with the test (left-out
// sheets counted).
QString deleteTitle(const ExamDocument& document);
QString deleteMessage(const ExamDocument& document);
// The sidebar row's context-menu item: "Delete “<title>”…".
QString deleteMenuTitle(const TestSummary& test);

// A sidebar row's caption: "<g> graded" or "<q> questions", then " · <v> versions"
// with two or more versions.
QString rowSummary(const TestSummary& test);
// "<n> to review"; empty when nothing is open.
QString reviewBadge(int openItems);

} // namespace ShellTexts
