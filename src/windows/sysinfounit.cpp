#include "sysinfounit.h"

#include <QLabel>

TSystemInformation::TSystemInformation(QWidget *parent) : TForm(QStringLiteral("Please wait..."), 264, 73, parent)
{
    setObjectName(QStringLiteral("SystemInformation"));
    setModal(false);
    Label1 = new QLabel(QStringLiteral("Label1"), Client());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 24);
    Label1->adjustSize();
}

void TSystemInformation::SetMessage(const QString &text)
{
    Label1->setText(text);
    Label1->adjustSize();
}

void TSystemInformation::ShowWindow()
{
    show();
    raise();
}

void TSystemInformation::RepaintText()
{
    Label1->repaint();
}

void TSystemInformation::RepaintWindow()
{
    repaint();
}

void TSystemInformation::CloseWindow()
{
    hide();
}
