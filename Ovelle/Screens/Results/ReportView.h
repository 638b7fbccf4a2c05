#pragma once

#include "Screens/Results/ReportRules.h"
#include "Library/ExamDocument.h"
#include "Look/StepView.h"

#include <optional>

class Histogram;
class ItemList;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class ScoreList;
class SummaryCards;
class VersionMeans;

// The Results step: until a sheet counts, a placeholder whose one button opens the scan
// panel; then a centred column (at most 1100 wide) of the readiness banner with the three
// exports, the summary cards, the score distribution with the version means beside it,
// the students' scores and the item rows. It changes nothing itself: its buttons call the
// model's operations or switch the step.
class ReportView : public StepView {
public:
    explicit ReportView(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document) override;

    // For tests and pictures.
    bool showsResults() const;
    QPushButton* gradeScansButton() const { return m_gradeScans; }
    QPushButton* openReviewButton() const { return m_openReview; }
    QPushButton* gradebookButton() const { return m_gradebook; }
    QPushButton* slipsButton() const { return m_slips; }
    QPushButton* itemAnalysisButton() const { return m_itemAnalysis; }
    QLabel* bannerLabel() const { return m_bannerText; }
    QWidget* column() const { return m_column; }
    SummaryCards* cards() const { return m_cards; }
    Histogram* histogram() const { return m_histogram; }
    VersionMeans* versionMeans() const { return m_versionMeans; }
    ScoreList* scores() const { return m_scores; }
    ItemList* items() const { return m_items; }

private:
    QWidget* makePlaceholder();
    QWidget* makeResults();
    void showBanner(const ReportRules::Banner& banner);

    QStackedLayout* m_pages;
    QWidget* m_placeholder = nullptr;
    QWidget* m_blank = nullptr;
    QScrollArea* m_results = nullptr;
    QWidget* m_column = nullptr;
    QPushButton* m_gradeScans = nullptr;

    QLabel* m_bannerSymbol = nullptr;
    QLabel* m_bannerText = nullptr;
    QPushButton* m_openReview = nullptr;
    QPushButton* m_gradebook = nullptr;
    QPushButton* m_slips = nullptr;
    QPushButton* m_itemAnalysis = nullptr;
    std::optional<bool> m_bannerSettled;

    SummaryCards* m_cards = nullptr;
    Histogram* m_histogram = nullptr;
    VersionMeans* m_versionMeans = nullptr;
    ScoreList* m_scores = nullptr;
    ItemList* m_items = nullptr;
};
