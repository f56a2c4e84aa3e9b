#pragma once

#include "ui/controls.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSize>

class QLabel;
class QPushButton;

// The progress window: one line of text while connecting.
class TSystemInformation : public TForm
{
    Q_OBJECT
public:
    explicit TSystemInformation(QWidget *parent = nullptr);

    QLabel *Label1;
    // Shown only while long work can be stopped.
    QPushButton *CancelButton;

    void SetMessage(const QString &text);
    // Shows the window in front, not modal.
    void ShowWindow();
    // Redraws the text, or the whole window, at once: no events are processed meanwhile.
    void RepaintText();
    void RepaintWindow();
    void CloseWindow();

    // Long work the administrator may stop. The window shows once the work
    // has taken longer than delayMs, modal, with its Cancel button; until
    // then nothing is shown and no events are processed.
    void BeginWork(int delayMs);
    // One step of the work: shows the text, lets the window repaint and take
    // a click on Cancel or its close box. False once the work is to stop.
    bool Step(const QString &text);
    void EndWork();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // The label's size for each text, its digits made the widest one.
    QHash<QString, QSize> m_sizes;
    QChar m_widestDigit;
    QElapsedTimer m_painted; // when the text was last painted
    bool m_working = false;
    bool m_cancelled = false;
    int m_delayMs = 0;
    QElapsedTimer m_started;
    QElapsedTimer m_lastStep;
};
