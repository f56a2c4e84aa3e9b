/*
 * Joins a line edit and a browse button into one widget that holds a file path. Browse takes its
 * starting folder from the text, asks either an installed chooser or Qt's own dialog, and writes
 * the answer back. The chooser is one static function shared by all instances, while the filter
 * belongs to each widget.
 */
#include "filenameedit.h"

#include "messages.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

namespace {

// Empty until SetChooser fills it, and an empty one means the real dialog.
TFilenameEdit::Chooser &chooser()
{
    static TFilenameEdit::Chooser instance;
    return instance;
}

// "Description|mask|Description|mask" to Qt's "Description (mask);;...".
QString qtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Takes the parts in pairs: "Text|*.txt|All|*.*" becomes "Text (*.txt);;All (*.*)". A last
    // part without a partner is dropped.
    for (int k = 0; k + 1 < parts.size(); k += 2)
        filters << parts[k] + QStringLiteral(" (") + parts[k + 1] + QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

} // namespace

TFilenameEdit::TFilenameEdit(QWidget *parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("edit"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("browse"));
    m_button->setText(QStringLiteral("..."));
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    setFocusPolicy(Qt::StrongFocus);
    connect(m_button, &QToolButton::clicked, this, [this] { ui::guard([this] { Browse(); }); });
}

QString TFilenameEdit::Text() const
{
    return m_edit->text();
}

void TFilenameEdit::SetText(const QString &text)
{
    m_edit->setText(text);
}

QString TFilenameEdit::FileName() const
{
    // The path exactly as it stands in the box: blanks and quotes are part of it.
    return Text();
}

void TFilenameEdit::Browse()
{
    const QString folder = QFileInfo(FileName()).absolutePath();
    // A folder that does not exist here is replaced by an empty one, which leaves the starting
    // place to the dialog.
    const QString start = QFileInfo(folder).isDir() ? folder : QString();
    const QString filter = qtFilter(m_filter);
    const QString chosen =
        chooser() ? chooser()(this, start, filter) : QFileDialog::getOpenFileName(this, QString(), start, filter);
    // An empty answer means the choice was cancelled, and the text stays as it was.
    if (!chosen.isEmpty())
        SetText(QFileInfo(chosen).absoluteFilePath());
}

void TFilenameEdit::SetChooser(Chooser choose)
{
    chooser() = std::move(choose);
}

void TFilenameEdit::resizeEvent(QResizeEvent *)
{
    // The button is a square as wide as the widget is high, and the edit gets the rest.
    const int button = height();
    m_edit->setGeometry(0, 0, width() - button, height());
    m_button->setGeometry(width() - button, 0, button, height());
}
