#pragma once

#include "Library/ExamDocument.h"
#include "Look/StepView.h"

#include "Exam/Exam.h"
#include "Exam/Roster.h"

class AnswerKeyBox;
class ProgressBanner;
class QScrollArea;
class RosterBox;
class SheetSettingsBox;
class VersionsBox;

// The Test step: the editor of the selected test, in four boxes (Answer Sheet, Answer
// Key, Versions, Roster) in a scrolling column at most 1000 px wide, under the running
// job's banner. It changes nothing itself: every edit goes to the model's update on the
// selected test, and the model hands the changed test back through showDocument, which
// updates the boxes in place.
class BuilderView : public StepView {
    Q_OBJECT

public:
    explicit BuilderView(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document) override;

    // Counts, paper and versions are fixed while a job runs or once the test holds a
    // sheet (left-out ones too).
    bool isLayoutLocked() const;

    SheetSettingsBox* sheetSettings() const { return m_sheet; }
    AnswerKeyBox* answerKey() const { return m_key; }
    VersionsBox* versions() const { return m_versions; }
    RosterBox* roster() const { return m_roster; }
    QScrollArea* scrollArea() const { return m_scroll; }
    ProgressBanner* banner() const { return m_banner; }

private:
    void refresh();
    void refreshBanner();
    // Lays the boxes out at once after a change, so the page is never shorter than them.
    void settleLayout();

    std::optional<QUuid> m_shownTest;
    // What the boxes show of the test: its sheets count only for the lock.
    Exam m_exam;
    Roster m_shownRoster;
    bool m_hasSheets = false;
    bool m_hasDocument = false;

    ProgressBanner* m_banner;
    QScrollArea* m_scroll;
    SheetSettingsBox* m_sheet;
    AnswerKeyBox* m_key;
    VersionsBox* m_versions;
    RosterBox* m_roster;
};
