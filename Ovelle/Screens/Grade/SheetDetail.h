#pragma once

#include "Library/ExamDocument.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class AppModel;
class Legend;
class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class ScanOverlay;
class ContentPlaceholder;

// The right pane of the Grade step for one sheet: whose it is and what it scored, its
// actions (its open marks in Review, leave out or include, rescan, its pages), and the
// chosen page's scan with every answer drawn over it. Changes nothing itself but the page
// shown; every action goes through the model.
class SheetDetail : public QWidget {
public:
    explicit SheetDetail(AppModel& model, QWidget* parent = nullptr);

    // Shows `sheet` of `document`, updating in place. Another sheet opens on its first page.
    void showSheet(const ExamDocument& document, const ScannedSheet& sheet);

    // The stored page shown, from 0.
    int page() const { return m_page; }
    void setPage(int page);

    QLabel* nameLabel() const { return m_name; }
    QLabel* detailsLabel() const { return m_details; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* pointsLabel() const { return m_points; }
    QPushButton* reviewButton() const { return m_review; }
    QPushButton* excludeButton() const { return m_exclude; }
    QPushButton* rescanButton() const { return m_rescan; }
    // The page picker's buttons; none unless the sheet has two or more stored pages.
    std::vector<QAbstractButton*> pageButtons() const;
    ScanOverlay* overlay() const { return m_overlay; }
    bool showsScan() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeActions();
    void refreshPages();
    void refreshScan();
    void refreshJobState();
    void openReview();

    AppModel& m_model;
    std::optional<Exam> m_exam;
    std::optional<ScannedSheet> m_sheet;
    int m_page = 0;
    std::optional<QUuid> m_shownImage;

    QLabel* m_name;
    QLabel* m_details;
    QLabel* m_percent;
    QLabel* m_points;
    QPushButton* m_review;
    QPushButton* m_exclude;
    QPushButton* m_rescan;
    QWidget* m_pagePicker;
    QButtonGroup* m_pages;
    Legend* m_legend;
    QHBoxLayout* m_actions;
    QHBoxLayout* m_moreActions;
    bool m_oneRow = true;
    QStackedWidget* m_scan;
    ScanOverlay* m_overlay;
    ContentPlaceholder* m_noScan;
};
