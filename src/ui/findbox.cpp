/*
 * Lays a search field over the top of an item view and drives it through two callbacks, one that
 * filters and counts, one that picks the first match. Each change of the text runs the filter at
 * once, so the shown rows follow the text. The box is a child of the view's parent, which lets it
 * share the view's coordinates and lie above it.
 */
#include "findbox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace ui {

FindBox::FindBox(QAbstractItemView *view, Filter filter, TakeFirst takeFirst)
    : QFrame(view->parentWidget()), m_view(view), m_filter(std::move(filter)), m_takeFirst(std::move(takeFirst))
{
    setObjectName(view->objectName() + QStringLiteral("Find"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    Text = new QLineEdit(this);
    Text->setObjectName(QStringLiteral("FindText"));
    Text->setPlaceholderText(QStringLiteral("Find"));
    Text->setClearButtonEnabled(true);
    Count = new QLabel(this);
    Count->setObjectName(QStringLiteral("FindCount"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 4, 2);
    layout->setSpacing(4);
    layout->addWidget(Text, 1);
    layout->addWidget(Count);
    hide();
    connect(Text, &QLineEdit::textChanged, this, [this](const QString &text) {
        const int matches = m_filter(text);
        Count->setText(text.isEmpty() ? QString()
                       : matches == 1 ? QStringLiteral("1 match")
                                      : QStringLiteral("%L1 matches").arg(matches));
    });
    Text->installEventFilter(this);
    // Tied to the view and its children, so the key opens this box only while the focus is there,
    // and several views in one window can each have their own.
    auto *key = new QShortcut(QKeySequence::Find, view, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(key, &QShortcut::activated, this, &FindBox::open);
}

void FindBox::place()
{
    // Over the top of the view, its width.
    const QRect area = m_view->geometry();
    // At least 24 pixels high: a size hint of 20 gives 26, one of 16 still gives 24.
    setGeometry(area.left(), area.top(), area.width(), std::max(24, Text->sizeHint().height() + 6));
}

void FindBox::open()
{
    // Placed anew at each opening, since the view may have been moved or resized meanwhile.
    place();
    show();
    raise();
    Text->setFocus(Qt::ShortcutFocusReason);
    Text->selectAll();
}

void FindBox::close()
{
    // Clearing fires textChanged, which runs the filter with an empty text. It has to come before
    // scrollTo, so that the scrolling is done over the full set of rows.
    Text->clear(); // everything shown again
    hide();
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid())
        m_view->scrollTo(current);
    m_view->setFocus(Qt::OtherFocusReason);
}

bool FindBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            close();
            // Swallowed here, or Escape would go on to the line edit and could reach the dialog
            // around it.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Unlike Escape, Enter leaves the box open and the filter in force.
            m_takeFirst();
            m_view->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace ui
