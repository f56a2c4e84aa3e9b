/*
 * Lays out a dialog at fixed pixel positions and wires two of its labels as links, one opening a
 * mail address and one a web page. The constructor makes every control as a child of Client(),
 * then shrinks the values that would run past the frame, then connects the mouse signals. Both
 * links share hover(), which switches them between a resting and a highlighted look.
 * SetProjectFile fills the bottom line, which stays empty until it is called.
 */
#include "aboutunit.h"

#include "version.h"

#include "ui/messages.h"
#include "ui/pictures.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

const QString TAboutForm::Author = QStringLiteral("The Permora team");
// Shown as the label's text, repeated in its tip and used for the mailto link, so a change here
// reaches all three.
const QString TAboutForm::MailAddress = QStringLiteral("permora@example.org");
const QString TAboutForm::WebAddress = QStringLiteral("https://permora.example.org/");

namespace {

// The text is sized once here, with the font the label starts with. A caller that changes the font
// afterwards must call adjustSize again, or the label keeps its old width. The parent owns the
// label.
TRxLabel *label(QWidget *parent, const char *name, const QString &text, int left, int top)
{
    auto *control = new TRxLabel(text, parent);
    control->setObjectName(QString::fromLatin1(name));
    control->move(left, top);
    control->adjustSize();
    return control;
}

// The right edge a text may reach: inside the frame's bevel.
constexpr int FrameRight = 4 + 365 - 4;

// Bold letters are wider, so the size taken in label() no longer fits. The fitting loop in the
// constructor reads width(), which makes the adjustSize here necessary for its result.
void bold(QWidget *control)
{
    QFont font = control->font();
    font.setBold(true);
    control->setFont(font);
    control->adjustSize();
}

} // namespace

// The box of the design, and a line beneath for the project file.
TAboutForm::TAboutForm(QWidget *parent) : TForm(QStringLiteral("About"), 372, 227, parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setModal(true);
    QWidget *c = Client();

    Bevel1 = new TBevel(c);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    place(Bevel1, 4, 12, 365, 157);

    RxLabel1 = label(c, "RxLabel1", QStringLiteral("Permora"), 16, 24);
    QFont title = arialFont(20);
    // Replaces whatever size arialFont set: a QFont has either a pixel size or a point size, and
    // the last one set holds.
    title.setPixelSize(27);
    title.setBold(true);
    title.setItalic(true);
    RxLabel1->setFont(title);
    RxLabel1->adjustSize();
    RxLabel2 = label(c, "RxLabel2", QStringLiteral("Version " PERMORA_VERSION_FULL), 180, 56);
    RxLabel3 = label(c, "RxLabel3", QStringLiteral("Programming by "), 132, 92);
    RxLabel4 = label(c, "RxLabel4", Author, 220, 92);
    bold(RxLabel4);
    RxLabel5 = label(c, "RxLabel5", QStringLiteral("e-mail"), 132, 108);
    RxLabel6 = label(c, "RxLabel6", MailAddress, 220, 108);
    bold(RxLabel6);
    // Black with no shadow is the resting look of a link. hover() returns to the same two values
    // when the mouse leaves, so change them in both places.
    RxLabel6->SetFontColor(Qt::black);
    RxLabel6->SetShadowSize(0);
    RxLabel6->setToolTip(QStringLiteral("send e-mail to ") + MailAddress);
    RxLabel7 = label(c, "RxLabel7", QStringLiteral("web"), 132, 124);
    RxLabel8 = label(c, "RxLabel8", WebAddress, 220, 124);
    bold(RxLabel8);
    RxLabel8->SetFontColor(Qt::black);
    RxLabel8->SetShadowSize(0);
    RxLabel8->setAutoFillBackground(true);
    RxLabel8->setToolTip(QStringLiteral("Go to Permora home page"));
    // A value wider than the frame leaves it (a bold web address is wider
    // than the layout allowed): its type gets smaller until all of it shows.
    for (TRxLabel *value : {RxLabel4, RxLabel6, RxLabel8}) {
        // All three values start at x = 220 and FrameRight is 365, so a text has 145 pixels. One
        // 160 pixels wide is narrowed step by step until it fits or eight steps are used up, which
        // keeps the loop finite for a very long text.
        QFont font = value->font();
        for (int step = 0; step < 8 && value->x() + value->width() > FrameRight; ++step) {
            // QFont::pixelSize() is -1 for a font set in points, so the unit in use is the one
            // made smaller. Eight steps take off at most 8 pixels or 4 points.
            if (font.pixelSize() > 0)
                font.setPixelSize(font.pixelSize() - 1);
            else
                font.setPointSizeF(font.pointSizeF() - 0.5);
            // The width must be measured again before the loop tests it, otherwise every step
            // would see the old one.
            value->setFont(font);
            value->adjustSize();
        }
    }
    RxLabel9 = label(c, "RxLabel9", QStringLiteral("Powered by FreeIBComponents"), 16, 148);
    RxLabel9->SetFontColor(QColor(0, 0, 128));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), c);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    place(BitBtn1, 148, 180, 75, 25);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    ProjectFile = new QLabel(c);
    ProjectFile->setObjectName(QStringLiteral("ProjectFile"));
    place(ProjectFile, 8, 208, 356, 16);

    // A double click runs the same handler as a single one. Only the click handlers go through
    // ui::guard; the hover handlers just change the look.
    connect(RxLabel6, &TRxLabel::clicked, this, [this] { ui::guard([this] { RxLabel6Click(); }); });
    connect(RxLabel6, &TRxLabel::doubleClicked, this, [this] { ui::guard([this] { RxLabel6Click(); }); });
    connect(RxLabel6, &TRxLabel::mouseEntered, this, [this] { RxLabel6MouseEnter(); });
    connect(RxLabel6, &TRxLabel::mouseLeft, this, [this] { RxLabel6MouseLeave(); });
    connect(RxLabel8, &TRxLabel::clicked, this, [this] { ui::guard([this] { RxLabel8DblClick(); }); });
    connect(RxLabel8, &TRxLabel::doubleClicked, this, [this] { ui::guard([this] { RxLabel8DblClick(); }); });
    connect(RxLabel8, &TRxLabel::mouseEntered, this, [this] { RxLabel8MouseEnter(); });
    connect(RxLabel8, &TRxLabel::mouseLeft, this, [this] { RxLabel8MouseLeave(); });
}

void TAboutForm::SetProjectFile(const QString &path)
{
    // A long path loses its middle; the tip has it whole.
    const QString text = QStringLiteral("Projects: ") + path;
    // The prefix counts towards the width, and the text is cut for the width the label has at this
    // moment. A later change of width or font does not cut it anew; that takes another call.
    ProjectFile->setText(ProjectFile->fontMetrics().elidedText(text, Qt::ElideMiddle, ProjectFile->width()));
    ProjectFile->setToolTip(path);
}

// Expects an enter and a leave to come in pairs: the pointer shape belongs to the whole window, so
// it stays a hand until a call with over false gives it back.
void TAboutForm::hover(TRxLabel *link, bool over)
{
    // The label takes its pointer from the window.
    if (over)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    link->SetShadowSize(over ? 1 : 0);
    link->SetFontColor(over ? QColor(0, 0, 128) : QColor(Qt::black));
}

void TAboutForm::RxLabel6Click()
{
    // Whether a mail program opens is the desktop's business; nothing is shown if none does.
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + MailAddress));
}

void TAboutForm::RxLabel6MouseEnter()
{
    hover(RxLabel6, true);
}

void TAboutForm::RxLabel6MouseLeave()
{
    hover(RxLabel6, false);
}

// Runs on a single click as well as on a double one, whatever its name says.
void TAboutForm::RxLabel8DblClick()
{
    QDesktopServices::openUrl(QUrl(WebAddress));
}

void TAboutForm::RxLabel8MouseEnter()
{
    hover(RxLabel8, true);
}

void TAboutForm::RxLabel8MouseLeave()
{
    hover(RxLabel8, false);
}
