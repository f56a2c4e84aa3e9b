#pragma once

#include "ui/controls.h"

class QLabel;

// The progress window: one line of text while connecting.
class TSystemInformation : public TForm
{
    Q_OBJECT
public:
    explicit TSystemInformation(QWidget *parent = nullptr);

    QLabel *Label1;

    void SetMessage(const QString &text);
    // Shows the window in front, not modal.
    void ShowWindow();
    // Redraws the text, or the whole window, at once: no events are processed meanwhile.
    void RepaintText();
    void RepaintWindow();
    void CloseWindow();
};
