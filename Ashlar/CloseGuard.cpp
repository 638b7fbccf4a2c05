/*
 * Puts a yes-or-no question in front of closing one window, and tells callers which window or undo
 * stack a widget ends up with. CloseGuard filters the close event of the attached window;
 * closeIfAllowed() asks first and then marks the window in m_passing, so that the filter lets that
 * one event by. The two readers are event filters parented to the view they watch, and
 * guardsWindowClose() joins the halves by attaching whatever window its reader reports.
 */
#include "CloseGuard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QUndoGroup>
#include <QUndoStack>

CloseGuard& CloseGuard::shared()
{
    // Parented to the application, which then deletes it, so the first call must come after the
    // QApplication is created.
    static CloseGuard* guard = new CloseGuard(qApp);
    return *guard;
}

void CloseGuard::attach(QWidget* window)
{
    if (!window)
        return;
    if (m_main == window)
        return;
    if (m_main)
        m_main->removeEventFilter(this);
    m_main = window;
    window->installEventFilter(this);
}

void CloseGuard::closeFrontWindow()
{
    QWidget* front = QApplication::activeWindow();
    if (!front && m_main && m_main->isVisible())
        front = m_main;
    if (!front)
        return;
    if (front == m_main) {
        closeIfAllowed(front);
        return;
    }
    front->close();
}

bool CloseGuard::closeIfAllowed(QWidget* window)
{
    const bool allowed = shouldClose ? shouldClose() : true;
    if (allowed && window)
        closePlainly(window);
    return allowed;
}

void CloseGuard::closePlainly(QWidget* window)
{
    // close() delivers the close event before it returns, so the mark covers exactly this call.
    // Left set, it would let a later close through unasked.
    m_passing = window;
    window->close();
    m_passing = nullptr;
}

bool CloseGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Close || watched != m_main.data())
        return QObject::eventFilter(watched, event);
    if (m_passing == watched)
        return false;
    if (shouldClose && !shouldClose()) {
        // Both steps are needed: ignoring the event makes close() keep the window open, and
        // returning true stops the window's own handler from seeing it.
        event->ignore();
        return true;
    }
    return false;
}

namespace Ashlar {

WindowReader::WindowReader(QWidget* view, std::function<void(QWidget*)> found)
    : QObject(view), m_view(view), m_found(std::move(found))
{
    view->installEventFilter(this);
    report();
}

void WindowReader::update(std::function<void(QWidget*)> found)
{
    m_found = std::move(found);
    report();
}

void WindowReader::update()
{
    report();
}

bool WindowReader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view.data() && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        report();
    return QObject::eventFilter(watched, event);
}

void WindowReader::report()
{
    if (!m_view || !m_found)
        return;
    QWidget* window = m_view->window();
    // A widget with no parent is its own window: it has landed nowhere until it is
    // shown; a child reports only once its top level is on screen.
    if (window && window->isVisible() && m_view->isVisible())
        m_found(window);
}

WindowReader* guardsWindowClose(QWidget* content)
{
    return new WindowReader(content, [](QWidget* window) { CloseGuard::shared().attach(window); });
}

WindowUndoStackReader::WindowUndoStackReader(QWidget* view, std::function<void(QUndoStack*)> found)
    : QObject(view), m_view(view), m_found(std::move(found))
{
    // Unlike WindowReader, nothing is reported here; found waits for the next show event of the
    // view.
    view->installEventFilter(this);
}

bool WindowUndoStackReader::eventFilter(QObject* watched, QEvent* event)
{
    // m_shown limits this to the first show; repeating it would connect to the group a second
    // time.
    if (!m_shown && watched == m_view.data() && event->type() == QEvent::Show) {
        m_shown = true;
        QUndoGroup* group = m_view->window()->findChild<QUndoGroup*>(QString(), Qt::FindDirectChildrenOnly);
        if (m_found)
            m_found(group ? group->activeStack() : nullptr);
        m_last = group ? group->activeStack() : nullptr;
        if (group)
            connect(group, &QUndoGroup::activeStackChanged, this, &WindowUndoStackReader::report);
    }
    return QObject::eventFilter(watched, event);
}

void WindowUndoStackReader::report(QUndoStack* stack)
{
    if (stack == m_last.data())
        return;
    m_last = stack;
    if (m_found)
        m_found(stack);
}

WindowUndoStackReader* windowUndoManager(QWidget* view, std::function<void(QUndoStack*)> found)
{
    return new WindowUndoStackReader(view, std::move(found));
}

} // namespace Ashlar
