#include "sysinfounit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

TSystemInformation::TSystemInformation(QWidget *parent) : TForm(QStringLiteral("Please wait..."), 264, 73, parent)
{
    setObjectName(QStringLiteral("SystemInformation"));
    setModal(false);
    Label1 = new QLabel(QStringLiteral("Label1"), Client());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 24);
    Label1->adjustSize();
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Client());
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    place(CancelButton, 183, 44, 75, 25);
    CancelButton->hide();
    SetCancelButton(CancelButton);
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_cancelled = true; });
}

void TSystemInformation::SetMessage(const QString &text)
{
    Label1->setText(text);
    // The label sizes itself to its text. Measuring a text costs more than the
    // rest of a step, and connecting counts thousands of objects: texts that
    // differ only in their digits share one measurement, made with the widest
    // digit in every place, so that the label is never narrower than its text.
    if (m_widestDigit.isNull()) {
        const QFontMetrics metrics(Label1->font());
        m_widestDigit = QLatin1Char('0');
        for (char digit = '1'; digit <= '9'; ++digit)
            if (metrics.horizontalAdvance(QLatin1Char(digit)) > metrics.horizontalAdvance(m_widestDigit))
                m_widestDigit = QLatin1Char(digit);
    }
    QString shape = text;
    for (QChar &c : shape)
        if (c.isDigit())
            c = m_widestDigit;
    auto size = m_sizes.constFind(shape);
    if (size == m_sizes.cend()) {
        if (m_sizes.size() > 256)
            m_sizes.clear();
        Label1->setText(shape);
        size = m_sizes.insert(shape, Label1->sizeHint());
        Label1->setText(text);
    }
    Label1->resize(*size);
}

void TSystemInformation::ShowWindow()
{
    show();
    raise();
}

void TSystemInformation::RepaintText()
{
    // As often as a screen shows a new picture, not once for each of thousands of objects.
    if (m_painted.isValid() && m_painted.elapsed() < 15)
        return;
    Label1->repaint();
    m_painted.start();
}

void TSystemInformation::RepaintWindow()
{
    repaint();
}

void TSystemInformation::CloseWindow()
{
    hide();
}

void TSystemInformation::BeginWork(int delayMs)
{
    // A window left from a connect that failed makes way.
    hide();
    m_working = true;
    m_cancelled = false;
    m_delayMs = delayMs;
    m_started.start();
    m_lastStep.invalidate();
}

bool TSystemInformation::Step(const QString &text)
{
    if (!m_working)
        return true;
    if (m_cancelled)
        return false;
    if (!isVisible()) {
        if (m_started.elapsed() < m_delayMs)
            return true;
        // Modal, so that nothing else of the program takes input while the work holds the thread.
        setWindowModality(Qt::ApplicationModal);
        CancelButton->show();
        SetMessage(text);
        ShowWindow();
    } else if (m_lastStep.isValid() && m_lastStep.elapsed() < 40) {
        return true;
    }
    m_lastStep.start();
    SetMessage(text);
    // Window messages are taken, except the program's own sockets (the signal
    // that ends it waits until the work has stopped).
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    return !m_cancelled;
}

void TSystemInformation::EndWork()
{
    m_working = false;
    hide();
    CancelButton->hide();
    setWindowModality(Qt::NonModal);
}

void TSystemInformation::closeEvent(QCloseEvent *event)
{
    if (m_working)
        m_cancelled = true;
    TForm::closeEvent(event);
}

void TSystemInformation::reject()
{
    if (m_working)
        m_cancelled = true;
    TForm::reject();
}
