#pragma once

#include "ui/controls.h"

class QLabel;
class QPushButton;

// The About box: name, version, credits, two links, and the project file in use.
class TAboutForm : public TForm
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    static const QString Author;
    static const QString MailAddress;
    static const QString WebAddress;

    TBevel *Bevel1;
    TRxLabel *RxLabel1, *RxLabel2, *RxLabel3, *RxLabel4, *RxLabel5, *RxLabel6, *RxLabel7, *RxLabel8, *RxLabel9;
    QPushButton *BitBtn1;
    // Where this copy keeps its projects, under the box.
    QLabel *ProjectFile;
    void SetProjectFile(const QString &path);

    void RxLabel6Click();
    void RxLabel6MouseEnter();
    void RxLabel6MouseLeave();
    void RxLabel8DblClick();
    void RxLabel8MouseEnter();
    void RxLabel8MouseLeave();

private:
    void hover(TRxLabel *link, bool over);
};
