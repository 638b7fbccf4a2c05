#pragma once

#include "Library/ExamDocument.h"
#include "Look/StepView.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

class ContentPlaceholder;
class ProgressBanner;
class QLabel;
class QMimeData;
class QPushButton;
class QSplitter;
class QStackedWidget;
class SheetDetail;
class SheetTable;

// The files of a drop that can be graded, in dropped order: local regular files (a
// symbolic link to one counts) whose extension, in any case, is pdf, png, jpg, jpeg,
// heic, tif or tiff. Folders, devices and pipes named like scans, and addresses that
// are not local files, are left out.
QStringList gradableFiles(const QList<QUrl>& urls);

// The empty Grade step: one large drop target with what to scan and how, and
// "Choose PDF…". Its symbol and dashed border take the accent colour while a drop hovers.
class DropZone : public QWidget {
public:
    explicit DropZone(QWidget* parent = nullptr);

    void setDropTargeted(bool targeted);
    bool isDropTargeted() const { return m_targeted; }
    QPushButton* choosePDFButton() const { return m_choose; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSymbol();

    bool m_targeted = false;
    QLabel* m_symbol;
    QPushButton* m_choose;
};

// The Grade step: the running job's banner; then, once the test holds graded sheets or
// unread pages, the sheet table beside the selected sheet over its scan, else the drop
// zone. Scan files dropped anywhere on it are graded into the selected test.
class GradingView : public StepView {
public:
    explicit GradingView(AppModel& model, QWidget* parent = nullptr);

    void showDocument(const ExamDocument& document) override;

    ProgressBanner* banner() const { return m_banner; }
    DropZone* dropZone() const { return m_dropZone; }
    SheetTable* sheetTable() const { return m_table; }
    SheetDetail* sheetDetail() const { return m_detail; }
    ContentPlaceholder* chooseSheetPlaceholder() const { return m_chooseSheet; }
    // The part shown under the banner: the drop zone or the split view.
    QWidget* currentContent() const;
    QSplitter* splitView() const { return m_split; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether a drag is ours: a test is shown, no job runs and it names gradable local
    // files (data that is not a file goes on to the window's import).
    bool canGrade(const QMimeData* data) const;
    void refreshJob();
    void refreshDetail();
    void focusTableAfterGrading();

    std::optional<ExamDocument> m_document;
    ProgressBanner* m_banner;
    QStackedWidget* m_content;
    DropZone* m_dropZone;
    QSplitter* m_split;
    SheetTable* m_table;
    QStackedWidget* m_detailPane;
    SheetDetail* m_detail;
    ContentPlaceholder* m_chooseSheet;
};
