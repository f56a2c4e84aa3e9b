#pragma once

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPoint>

#include <functional>

class QLineEdit;
class QToolButton;
class QAbstractButton;

// A label whose text is drawn once more, shadowSize pixels up and to the
// left, in the button-highlight colour, behind itself.
class TRxLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TRxLabel(const QString &text, QWidget *parent = nullptr);
    int ShadowSize() const { return m_shadowSize; }
    void SetShadowSize(int size);
    void SetFontColor(const QColor &color);
    QColor FontColor() const { return m_color; }

signals:
    void clicked();
    void doubleClicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_shadowSize = 1;
    bool m_pressed = false;
    bool m_doubleClicked = false;
    QColor m_color;
};

// An etched frame, the design's bevel.
class TBevel : public QFrame
{
    Q_OBJECT
public:
    explicit TBevel(QWidget *parent = nullptr);
};

// The title bar of every window: a gradient of 64 steps starting at the
// window-text colour, the caption on it, and a close box. Dragging it moves
// the window.
class TRxGradientCaption : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 20;
    explicit TRxGradientCaption(QWidget *window);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    QToolButton *CloseBox() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_caption;
    QToolButton *m_close;
    bool m_dragging = false;
    QPoint m_grab;
};

// A window of the program: no system frame, the gradient caption on top, and
// a client area of the design's size below it, where the controls sit.
// Closing hides it; Esc clicks the cancel button when there is one.
class TForm : public QDialog
{
    Q_OBJECT
public:
    TForm(const QString &caption, int clientWidth, int clientHeight, QWidget *parent = nullptr);

    QWidget *Client() const { return m_client; }
    TRxGradientCaption *GradientCaption() const { return m_caption; }
    // Sets the window's caption and the gradient caption's together.
    void SetCaption(const QString &caption);
    void SetCancelButton(QAbstractButton *button) { m_cancel = button; }
    // A form whose content grows (a panel shown only on some servers) sets its size again.
    void SetClientSize(int clientWidth, int clientHeight);
    // The design's "centred on the screen", done at the first showing.
    void CenterOnScreen();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    TRxGradientCaption *m_caption;
    QWidget *m_client;
    QAbstractButton *m_cancel = nullptr;
    bool m_placed = false;
};

// The design's MS Sans Serif 8 pt window font, or its nearest sans.
QFont windowFont();
// Arial at a size, or the nearest font with its metrics.
QFont arialFont(int pointSize);
// Places a control at the design's position and size.
void place(QWidget *control, int left, int top, int width, int height);
// A title label on the top edge of a frame.
TRxLabel *frameTitle(QWidget *parent, const QString &text, int left, int top);
