/*
 * Turns Qt's focus events, which come for single widgets, into enter and leave events for a
 * control taken as a whole. A watcher object filters the events of the control and its descendants
 * and remembers whether the focus is inside, calling its handler only when that changes. Handlers
 * run through guard, so an exception in one does not escape into Qt. A separate helper styles a
 * view by its focus state.
 */
#include "focus.h"

#include "messages.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

namespace ui {

namespace {

class FocusWatcher : public QObject
{
public:
    // The control becomes the parent, so it owns the watcher and deletes it; this is why onEnter
    // and onExit can drop the pointer.
    FocusWatcher(QWidget *control, QEvent::Type type, std::function<void()> handler)
        : QObject(control), m_control(control), m_type(type), m_handler(std::move(handler))
    {
        watch(control);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            // Composite controls (a combo box's edit field) get their children later.
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(child);
            break;
        case QEvent::FocusIn: {
            // Moving from one child to another is no entry, because m_inside is still true from
            // before.
            const bool wasInside = m_inside;
            m_inside = true;
            if (m_type == QEvent::FocusIn && !wasInside)
                guard(m_handler);
            break;
        }
        case QEvent::FocusOut: {
            // Another window taking the focus (a message box) is no exit.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            // Leaves m_inside true, so the return of the focus from the other window or popup does
            // not count as a fresh entry either.
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
                break;
            // Qt has already set the new focus widget when FocusOut arrives. Null means that no
            // widget has the focus, which counts as outside.
            QWidget *now = QApplication::focusWidget();
            const bool wasInside = m_inside;
            m_inside = now && (now == m_control || m_control->isAncestorOf(now));
            if (m_type == QEvent::FocusOut && wasInside && !m_inside)
                guard(m_handler);
            break;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void watch(QWidget *widget)
    {
        widget->installEventFilter(this);
        // The search is recursive, so deeper descendants are covered too.
        for (QWidget *child : widget->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    QWidget *m_control;
    QEvent::Type m_type;
    std::function<void()> m_handler;
    bool m_inside = false;
};

} // namespace

void onEnter(QWidget *control, std::function<void()> handler)
{
    new FocusWatcher(control, QEvent::FocusIn, std::move(handler));
}

void onExit(QWidget *control, std::function<void()> handler)
{
    new FocusWatcher(control, QEvent::FocusOut, std::move(handler));
}

} // namespace ui

namespace ui {

void showFocus(QWidget *view)
{
    // The class name serves as the style sheet's type selector, so for a QTreeView the second rule
    // starts with "QTreeView:focus". One arg call fills both places.
    const QString type = QString::fromLatin1(view->metaObject()->className());
    view->setStyleSheet(
        QStringLiteral("%1 { border: 1px solid palette(mid); selection-background-color: palette(midlight);"
                       " selection-color: palette(text); }\n"
                       "%1:focus { border: 1px solid palette(highlight);"
                       " selection-background-color: palette(highlight);"
                       " selection-color: palette(highlighted-text); }")
            .arg(type));
}

} // namespace ui
