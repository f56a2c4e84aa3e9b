#include "filenameedit.h"

#include "messages.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

namespace {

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
    const QString text = Text();
    if (text.isEmpty())
        return QString();
    if (QFileInfo::exists(text))
        return text;
    return FirstCommandLineItem(text);
}

QString TFilenameEdit::FirstCommandLineItem(const QString &text)
{
    const int n = text.size();
    int i = 0;
    for (;;) {
        while (i < n && text[i].unicode() <= u' ')
            ++i;
        if (i + 1 < n && text[i] == QLatin1Char('"') && text[i + 1] == QLatin1Char('"'))
            i += 2;
        else
            break;
    }
    QString item;
    while (i < n && text[i].unicode() > u' ') {
        if (text[i] == QLatin1Char('"')) {
            ++i;
            while (i < n && text[i] != QLatin1Char('"'))
                item += text[i++];
            if (i < n)
                ++i;
        } else {
            item += text[i++];
        }
    }
    return item;
}

QString TFilenameEdit::BrowsedText(const QString &path)
{
    if (path.contains(QLatin1Char(' ')) && !path.startsWith(QLatin1Char('"')))
        return QLatin1Char('"') + path + QLatin1Char('"');
    return path;
}

void TFilenameEdit::Browse()
{
    const QString folder = QFileInfo(FileName()).absolutePath();
    const QString start = QFileInfo(folder).isDir() ? folder : QString();
    const QString filter = qtFilter(m_filter);
    const QString chosen = chooser() ? chooser()(this, start, filter)
                                     : QFileDialog::getOpenFileName(this, QString(), start, filter);
    if (!chosen.isEmpty())
        SetText(BrowsedText(QFileInfo(chosen).absoluteFilePath()));
}

void TFilenameEdit::SetChooser(Chooser choose)
{
    chooser() = std::move(choose);
}


void TFilenameEdit::resizeEvent(QResizeEvent *)
{
    const int button = height();
    m_edit->setGeometry(0, 0, width() - button, height());
    m_button->setGeometry(width() - button, 0, button, height());
}
