#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QUndoStack;

#include <functional>

// Lets an application ask before its main window closes, whether the user clicks the
// window manager's close button or uses Close Window with the guarded preset. The window
// manager owns the close button, so the guard filters the guarded window's close event.
// Main-thread code.
class CloseGuard : public QObject {
    Q_OBJECT

public:
    static CloseGuard& shared();
    explicit CloseGuard(QObject* parent = nullptr) : QObject(parent) {}

    // True when the guarded window may close; by default always.
    std::function<bool()> shouldClose = [] { return true; };

    // The guarded window; becomes null when the window is destroyed.
    QWidget* main() const { return m_main; }

    // Makes `window` the guarded window and starts filtering its close events. Attaching
    // the same window again changes nothing.
    void attach(QWidget* window);
    // What the guarded Close Window command does: the active window, else the guarded
    // one; the guarded window closes only when shouldClose answers true, any other window
    // gets an ordinary close.
    void closeFrontWindow();
    // Asks shouldClose; when it answers true, closes `window` at once without asking
    // again. Returns the answer.
    bool closeIfAllowed(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closePlainly(QWidget* window);

    QPointer<QWidget> m_main;
    QPointer<QWidget> m_passing; // the window whose next close goes through unasked
};

namespace Ashlar {

// Reports the top-level window a widget lands in: `found` is called when the widget is
// shown inside a window, again when it moves to another window, and on every update();
// so `found` must tolerate repeats. A widget whose window is not shown yet reports
// nothing until it is.
class WindowReader : public QObject {
    Q_OBJECT

public:
    WindowReader(QWidget* view, std::function<void(QWidget*)> found);

    // Replaces `found` and, when the view is already in a shown window, reports it now.
    void update(std::function<void(QWidget*)> found);
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    QPointer<QWidget> m_view;
    std::function<void(QWidget*)> m_found;
};

// Makes the window that `content` is shown in the guarded window of CloseGuard::shared().
WindowReader* guardsWindowClose(QWidget* content);

// Reports the undo stack of the window a view is shown in: the active stack of the
// QUndoGroup the window owns (a direct child of it; null without one). `found` is called
// when the view is first shown, then with each new active stack, never twice in a row
// with the same one.
class WindowUndoStackReader : public QObject {
    Q_OBJECT

public:
    WindowUndoStackReader(QWidget* view, std::function<void(QUndoStack*)> found);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(QUndoStack* stack);

    QPointer<QWidget> m_view;
    std::function<void(QUndoStack*)> m_found;
    bool m_shown = false;
    QPointer<QUndoStack> m_last;
};

WindowUndoStackReader* windowUndoManager(QWidget* view, std::function<void(QUndoStack*)> found);

} // namespace Ashlar
