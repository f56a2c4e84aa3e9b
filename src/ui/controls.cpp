/*
 * Custom-painted labels, an etched frame, a gradient title bar and the frameless dialog that joins
 * them. A form stacks its caption bar over a client widget and keeps both at a fixed size, so code
 * that resizes one has to resize the other and the window. Mouse events on the bar move the whole
 * window, and its close button closes it. Setters store a value and call update(), and the next
 * paint event reads it. The helper functions supply fonts and place controls at fixed coordinates.
 */
#include "controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

// ---- TRxLabel ------------------------------------------------------------------

TRxLabel::TRxLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // Taken once from the palette: a later palette change leaves the enabled text's colour alone,
    // and SetFontColor replaces it.
    m_color = palette().color(QPalette::WindowText);
}

// Zero or less turns the shadow off, since paintEvent draws it only for a positive size.
void TRxLabel::SetShadowSize(int size)
{
    m_shadowSize = size;
    update();
}

void TRxLabel::SetFontColor(const QColor &color)
{
    m_color = color;
    update();
}

void TRxLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    // The light copy goes first, up and to the left, so the real text covers it where they
    // overlap. With size 1 it lies at (-1, -1).
    if (m_shadowSize > 0) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.translated(-m_shadowSize, -m_shadowSize), flags, text());
    }
    painter.setPen(isEnabled() ? m_color : palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.drawText(area, flags, text());
}

void TRxLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        // Cleared on a fresh press, so that only the release directly after a double click is
        // ignored.
        m_doubleClicked = false;
    }
    QLabel::mousePressEvent(event);
}

// A click is a press and its release; the release that ends a double click is
// no click of its own, so a double click gives one click and one double click.
void TRxLabel::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before m_pressed is cleared in the next step. A release outside the label gives no
    // click, so dragging off it cancels.
    const bool pressed = m_pressed && !m_doubleClicked;
    m_pressed = false;
    if (pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

void TRxLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_doubleClicked = true;
        emit doubleClicked();
    }
    // Not passed on: the base class would take it for another press.
    event->accept();
}

void TRxLabel::enterEvent(QEnterEvent *event)
{
    emit mouseEntered();
    QLabel::enterEvent(event);
}

void TRxLabel::leaveEvent(QEvent *event)
{
    emit mouseLeft();
    QLabel::leaveEvent(event);
}

// ---- TBevel --------------------------------------------------------------------

TBevel::TBevel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Sunken);
}

// ---- TRxGradientCaption --------------------------------------------------------

TRxGradientCaption::TRxGradientCaption(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("RxGradientCaption1"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("CloseBox"));
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setAutoRaise(true);
    // Clicking the button or tabbing through the form leaves the focus on the control that has it.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setToolTip(QStringLiteral("Close"));
    connect(m_close, &QToolButton::clicked, window, &QWidget::close);
}

void TRxGradientCaption::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TRxGradientCaption::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor from = palette().color(QPalette::WindowText);
    const QColor to = palette().color(QPalette::Highlight);
    const int steps = 64;
    for (int k = 0; k < steps; ++k) {
        const int left = width() * k / steps;
        const int right = width() * (k + 1) / steps;
        // Dividing by steps - 1 lets the last band reach the end colour exactly: from red 0 to
        // 255, band 0 gives 0, band 32 gives 129 and band 63 gives 255. Each band starts where the
        // one before ended, so rounding leaves no gaps.
        const QColor band = QColor::fromRgb(from.red() + (to.red() - from.red()) * k / (steps - 1),
                                            from.green() + (to.green() - from.green()) * k / (steps - 1),
                                            from.blue() + (to.blue() - from.blue()) * k / (steps - 1));
        painter.fillRect(QRect(left, 0, right - left, height()), band);
    }
    QFont font = this->font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The right margin keeps the text clear of the close button, which resizeEvent places there.
    painter.drawText(rect().adjusted(6, 0, -Height, 0), Qt::AlignVCenter | Qt::AlignLeft, m_caption);
}

void TRxGradientCaption::resizeEvent(QResizeEvent *)
{
    m_close->setGeometry(width() - Height + 1, 1, Height - 2, Height - 2);
}

void TRxGradientCaption::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The window manager moves the window where it can; otherwise we do.
    QWindow *handle = window()->windowHandle();
    // When the system takes over the move, m_dragging stays false and mouseMoveEvent does nothing.
    if (handle && handle->startSystemMove())
        return;
    m_dragging = true;
    // The pointer's offset within the window, kept constant while dragging. Grabbed at (210, 115)
    // with the window at (200, 100), it is (10, 15); a pointer at (300, 200) then puts the window
    // at (290, 185).
    m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void TRxGradientCaption::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        window()->move(event->globalPosition().toPoint() - m_grab);
}

void TRxGradientCaption::mouseReleaseEvent(QMouseEvent *)
{
    m_dragging = false;
}

// ---- TForm ---------------------------------------------------------------------

QFont windowFont()
{
    QFont font = arialFont(8);
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    // Replaces the point size set by arialFont, so the text height in pixels does not depend on
    // the screen's DPI.
    font.setPixelSize(11);
    return font;
}

QFont arialFont(int pointSize)
{
    // Liberation Sans has Arial's metrics, so texts fit the design's sizes.
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

void place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

TRxLabel *frameTitle(QWidget *parent, const QString &text, int left, int top)
{
    auto *label = new TRxLabel(text, parent);
    // The filled background hides what lies behind the text, such as a frame's line, provided the
    // label is created after that sibling and so stacks above it.
    label->setAutoFillBackground(true);
    label->adjustSize();
    label->move(left, top);
    return label;
}

TForm::TForm(const QString &caption, int clientWidth, int clientHeight, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setFont(windowFont());
    // Closing only hides the form, so its owner can show it again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_caption = new TRxGradientCaption(this);
    m_caption->setGeometry(0, 0, clientWidth, TRxGradientCaption::Height);
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setGeometry(0, TRxGradientCaption::Height, clientWidth, clientHeight);
    setFixedSize(clientWidth, clientHeight + TRxGradientCaption::Height);
    SetCaption(caption);
}

// The sizes exclude the caption bar, whose height is added to the window's.
void TForm::SetClientSize(int clientWidth, int clientHeight)
{
    m_caption->setGeometry(0, 0, clientWidth, TRxGradientCaption::Height);
    m_client->setGeometry(0, TRxGradientCaption::Height, clientWidth, clientHeight);
    setFixedSize(clientWidth, clientHeight + TRxGradientCaption::Height);
}

void TForm::SetCaption(const QString &caption)
{
    setWindowTitle(caption);
    m_caption->SetCaption(caption);
}

void TForm::CenterOnScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void TForm::showEvent(QShowEvent *event)
{
    // Only the first show centres the form; later ones keep the place the user moved it to.
    // Waiting until then also lets the centring use the final size.
    if (!m_placed) {
        m_placed = true;
        CenterOnScreen();
    }
    QDialog::showEvent(event);
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Handled here because QDialog would reject the dialog on Esc. The cancel button's click
    // decides what happens instead, and a hidden or disabled button is not clicked.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Without a cancel button Esc does nothing.
        if (m_cancel && m_cancel->isEnabled() && m_cancel->isVisible())
            m_cancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
