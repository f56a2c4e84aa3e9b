#pragma once

#include <QFrame>

#include <functional>

class QAbstractItemView;
class QLabel;
class QLineEdit;

namespace ui {

// A small find box over a list or tree, opened with Ctrl+F in it: typing
// filters the view to the names that contain the text (in any case), with a
// count of the matches; Enter takes the first match, Escape closes the box
// and shows everything again, the selection kept. It covers the top of the
// view while it is open and nothing else.
class FindBox : public QFrame
{
    Q_OBJECT
public:
    // Shows only what contains the text (all for an empty one); how many match.
    using Filter = std::function<int(const QString &text)>;
    // Makes the first match the current item.
    using TakeFirst = std::function<void()>;
    FindBox(QAbstractItemView *view, Filter filter, TakeFirst takeFirst);

    void open();
    void close();

    QLineEdit *Text;
    QLabel *Count;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QAbstractItemView *m_view;
    Filter m_filter;
    TakeFirst m_takeFirst;
};

} // namespace ui
