#pragma once

#include <QDialog>

#include <functional>

class QAbstractItemView;
class QLineEdit;
class QPushButton;

namespace ui {

// A window of its own beside the design's: an ordinary frame, resizable, its
// size kept from one opening to the next in the settings file the program
// names (none: not kept), and the two helpers its table takes: a filter box
// and Copy.
class ToolWindow : public QDialog
{
    Q_OBJECT
public:
    ToolWindow(const QString &name, const QString &title, const QSize &size, QWidget *parent = nullptr);

    // Where the windows keep their sizes (an INI file); empty: nowhere.
    static void SetSettingsFile(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool m_restored = false;
};

// A filter box over a table or tree: a row stays shown where one of its cells holds the text, in any case.
QLineEdit *filterBox(QAbstractItemView *view, QWidget *parent);
// Sorts a table or tree by a column when its header is clicked (again: the other way); until then the
// rows keep the order they were given in.
void sortableByHeader(QAbstractItemView *view);
// A Copy button: puts what text() gives on the clipboard.
QPushButton *copyButton(QWidget *parent, std::function<QString()> text);

} // namespace ui
