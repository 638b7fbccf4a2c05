#pragma once

#include "Library/ExamDocument.h"
#include "Look/StepView.h"

#include <QSpinBox>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class SegmentedControl;
class SheetPicture;

// The number of blank copies, 1 to 500, shown as "30 blank sheets". A typed number is
// taken once, when it is confirmed (Return or leaving the field), never digit by digit.
class CopiesStepper : public QSpinBox {
public:
    explicit CopiesStepper(QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& position) const override;
};

// The Print step: on the left the settings column (the version, blank copies or one sheet
// per roster student, the page count, and the buttons that print or save the answer
// sheets, the question sheet and the answer-key sheet, with tips); on the right a live
// picture of the answer sheet as it prints.
//
// It changes nothing but the model's four print settings; every button calls one model
// operation, and none is ever disabled. Made once by the window and updated in place.
class SheetsView : public StepView {
    Q_OBJECT

public:
    explicit SheetsView(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document) override;

    // The controls, for tests and the window's accessibility.
    SegmentedControl* versionPicker() const { return m_versionPicker; }
    QLabel* versionCaption() const { return m_versionCaption; }
    QCheckBox* rosterToggle() const { return m_rosterToggle; }
    QLabel* rosterCaption() const { return m_rosterCaption; }
    CopiesStepper* copiesStepper() const { return m_copies; }
    QLabel* pageCount() const { return m_pageCount; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* saveSheetsButton() const { return m_saveSheets; }
    QPushButton* saveKeysButton() const { return m_saveKeys; }
    QWidget* questionSheetGroup() const { return m_questionGroup; }
    QLabel* questionSheetCaption() const { return m_questionCaption; }
    QWidget* questionSheetNotice() const { return m_questionNotice; }
    QPushButton* printQuestionsButton() const { return m_printQuestions; }
    QPushButton* saveQuestionsButton() const { return m_saveQuestions; }
    QPushButton* teacherCopyButton() const { return m_teacherCopy; }
    QPushButton* printKeySheetButton() const { return m_printKeySheet; }
    QPushButton* saveKeySheetButton() const { return m_saveKeySheet; }
    QWidget* unfinishedKeyTip() const { return m_unfinishedKey; }
    SegmentedControl* pagePicker() const { return m_pagePicker; }
    SheetPicture* picture() const { return m_picture; }
    QScrollArea* settingsColumn() const { return m_settings; }

private:
    QWidget* buildSettings();
    QWidget* buildPreview();
    QPushButton* button(const QString& text, const QString& symbol, QWidget* parent,
                        std::function<void(AppModel&)> operation);
    // Sets every control from the test, the roster and the model's print settings.
    void refresh();

    ExamDocument m_document;
    bool m_hasDocument = false;

    QScrollArea* m_settings = nullptr;
    SegmentedControl* m_versionPicker = nullptr;
    QLabel* m_versionCaption = nullptr;
    QCheckBox* m_rosterToggle = nullptr;
    QLabel* m_rosterCaption = nullptr;
    CopiesStepper* m_copies = nullptr;
    QLabel* m_pageCount = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_saveSheets = nullptr;
    QPushButton* m_saveKeys = nullptr;
    QWidget* m_questionGroup = nullptr;
    QLabel* m_questionCaption = nullptr;
    QWidget* m_questionNotice = nullptr;
    QPushButton* m_printQuestions = nullptr;
    QPushButton* m_saveQuestions = nullptr;
    QPushButton* m_teacherCopy = nullptr;
    QPushButton* m_printKeySheet = nullptr;
    QPushButton* m_saveKeySheet = nullptr;
    QWidget* m_unfinishedKey = nullptr;
    SegmentedControl* m_pagePicker = nullptr;
    SheetPicture* m_picture = nullptr;
};
