#pragma once

#include "Model/AppModel.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The Review step's pane for a scanned page that wasn't graded: what went wrong and where
// the page is, the page itself when its picture is stored, and what the teacher can do:
// leave the page out (and undo that), or, for a page whose sheet code couldn't be read,
// grade it as a version of the test. Reading a page again runs in the background; while
// it (or any job) runs, "Grade as Version" is disabled so a second click can't add a
// second sheet.
class IssueDetail : public QWidget {
    Q_OBJECT

public:
    IssueDetail(AppModel& model, const ExamDocument& document, const ScanIssue& issue, QWidget* parent = nullptr);

    QPushButton* gradeAsVersion() const { return m_gradeAsVersion; }

private:
    void refreshReading();

    AppModel& m_model;
    ScanIssue m_issue;
    QPushButton* m_gradeAsVersion = nullptr;
    QLabel* m_reading = nullptr;
};
