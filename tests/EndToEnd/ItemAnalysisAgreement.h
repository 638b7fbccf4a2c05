#pragma once

#include "Screens/Results/ReportSections.h"
#include "Screens/Results/ReportView.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Checks that a Results step shows the numbers the item-analysis report printed from the
// same state (there with one decimal, here with none): the cards, the ten histogram bins
// and each question's percent right and discrimination. `text` is the report's text as
// pdftotext lays it out.
inline double screenNumber(QString text)
{
    text.remove(QLatin1Char('%'));
    return text.toDouble();
}

inline void expectAgreesWithItemAnalysis(ReportView& view, const QString& text, std::size_t questionCount)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The cards: the report's titles stand over their values, percents with one decimal.
    const auto titles = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("MEAN")) && line.contains(QStringLiteral("RELIABILITY"));
    });
    ASSERT_NE(titles, lines.end());
    const auto values = std::find_if(titles + 1, lines.end(), [](const QString& line) { return !line.trimmed().isEmpty(); });
    ASSERT_NE(values, lines.end());
    const QStringList printed = values->simplified().remove(QLatin1Char('%')).split(QLatin1Char(' '));
    ASSERT_EQ(printed.size(), 6);  // mean, median, high, low, std. dev., reliability
    for (int card = 1; card <= 4; ++card)
        EXPECT_LE(std::abs(screenNumber(view.cards()->value(card)) - printed[card - 1].toDouble()), 0.55) << card;
    EXPECT_EQ(view.cards()->value(5), printed[5]);
    const QRegularExpression sheets(QStringLiteral("([0-9]+) sheets"));
    ASSERT_TRUE(sheets.match(text).hasMatch());
    EXPECT_EQ(view.cards()->value(0), sheets.match(text).captured(1));

    // The ten bins: the report prints each count over its bar (none for an empty bin), so
    // each printed count belongs to the label under it.
    const auto labels = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.contains(QStringLiteral("0\u20139")) && line.contains(QStringLiteral("90\u2013100"));
    });
    const auto chartTop = std::find_if(lines.begin(), lines.end(),
                                       [](const QString& line) { return line.contains(QStringLiteral("Score distribution")); });
    ASSERT_NE(labels, lines.end());
    ASSERT_LT(chartTop, labels);
    std::vector<double> centres;
    const QRegularExpression word(QStringLiteral("\\S+"));
    for (auto match = word.globalMatch(*labels); match.hasNext();) {
        const QRegularExpressionMatch label = match.next();
        centres.push_back(label.capturedStart() + label.capturedLength() / 2.0);
    }
    ASSERT_EQ(centres.size(), 10u);
    std::vector<int> printedBins(10, 0);
    for (auto line = chartTop + 1; line != labels; ++line)
        for (auto match = word.globalMatch(*line); match.hasNext();) {
            const QRegularExpressionMatch count = match.next();
            const double centre = count.capturedStart() + count.capturedLength() / 2.0;
            const auto nearest = std::min_element(centres.begin(), centres.end(), [centre](double a, double b) {
                return std::abs(a - centre) < std::abs(b - centre);
            });
            printedBins[static_cast<std::size_t>(nearest - centres.begin())] += count.captured().toInt();
        }
    std::vector<int> shownBins;
    for (const ReportRules::HistogramBar& bar : view.histogram()->chart()->bars())
        shownBins.push_back(bar.count);
    EXPECT_EQ(shownBins, printedBins);

    // Each question's percent right and discrimination, from its line of the table.
    const std::vector<ReportRules::ItemRow>& rows = view.items()->model()->rows();
    ASSERT_EQ(rows.size(), questionCount);
    for (const ReportRules::ItemRow& row : rows) {
        const QRegularExpression line(QStringLiteral("(?m)^\\s*") + row.number
                                      + QStringLiteral("\\s+[A-E/—]+\\s+(-?[0-9.]+)%\\s+(-?[0-9.]+)"));
        const QRegularExpressionMatch match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << row.number.toStdString();
        EXPECT_LE(std::abs(screenNumber(row.right) - match.captured(1).toDouble()), 0.55) << row.number.toStdString();
        EXPECT_EQ(row.discrimination, match.captured(2)) << row.number.toStdString();
    }
}
