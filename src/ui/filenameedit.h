#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

// An edit box with a browse button. FileName is the text exactly as it
// stands: a path with blanks is one path, whether or not it exists here.
class TFilenameEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TFilenameEdit(QWidget *parent = nullptr);

    QString Text() const;
    void SetText(const QString &text);
    QString FileName() const;
    // "Description|mask", as the design writes filters.
    void SetFilter(const QString &filter) { m_filter = filter; }
    QString Filter() const { return m_filter; }
    QLineEdit *Edit() const { return m_edit; }
    QToolButton *Button() const { return m_button; }

    // Opens the file dialog and puts the chosen file's full path in the box, unquoted.
    void Browse();

    // The file dialog, replaceable by tests: given the starting folder and the
    // Qt filter, returns the chosen path or an empty text.
    using Chooser = std::function<QString(QWidget *parent, const QString &folder, const QString &filter)>;
    static void SetChooser(Chooser chooser);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLineEdit *m_edit;
    QToolButton *m_button;
    QString m_filter;
};
