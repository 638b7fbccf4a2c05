#pragma once

#include "Model/AppModel.h"

#include <QMainWindow>

#include <map>

class Actions;
class EmptyLibraryView;
class Panels;
class QLabel;
class QSplitter;
class QStackedWidget;
class QToolButton;
class SidebarView;
class StepSwitcher;
class StepView;

// The one main window: the sidebar of tests beside the selected test's current step,
// the toolbar (the test's subtitle, the step switcher, "Grade Scans"), the menus, and
// the panels bound to the model. Titled with the selected test ("Ovelle" without one),
// 1280 × 820 at first (main() then gives it the size and place it had last time, see
// WindowPlacement.h).
//
// Each step's view is made once, with the window, and kept: after every change of the
// library or the selection the shown step is handed the selected test, and a step
// coming into view gets it if it changed while hidden. Nothing is rebuilt on a signal.
//
// Takes PDF or image data dropped on it (not files: the Grade step takes those) as an
// import of scanned pages.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    Actions& actions() const { return *m_actions; }
    Panels& panels() const { return *m_panels; }
    SidebarView* sidebar() const { return m_sidebar; }
    StepSwitcher* stepSwitcher() const { return m_switcher; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QToolButton* gradeScansButton() const { return m_gradeScans; }
    EmptyLibraryView* emptyLibraryView() const { return m_empty; }
    StepView* stepView(AppModel::Tab tab) const;
    // The widget the detail column shows now: the empty library or a step.
    QWidget* currentDetail() const;

    // Brings the window to the front, out of minimised state: what a second launch asks.
    void bringForward();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QMenu* createPopupMenu() override;

private:
    void buildMenus();
    void buildToolbar();
    void refreshTitle();
    void refreshDetail();
    void handDocument(bool libraryChanged);
    void nameNewTest(const QUuid& id);
    bool acceptsDrop(const class QMimeData* data) const;

    AppModel& m_model;
    Actions* m_actions;
    Panels* m_panels;
    QSplitter* m_splitter;
    SidebarView* m_sidebar;
    QStackedWidget* m_detail;
    EmptyLibraryView* m_empty;
    std::map<AppModel::Tab, StepView*> m_steps;
    std::map<AppModel::Tab, bool> m_stale;  // changed while the step was hidden
    StepSwitcher* m_switcher = nullptr;
    QLabel* m_subtitle = nullptr;
    QToolButton* m_gradeScans = nullptr;
};
