#pragma once

#include "previewwindow.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The report form: it lives for the whole run, keeps the title's database
// line from one report to the next, and shows the report's preview. It is
// never shown itself.
class TqRepGrants : public QObject
{
    Q_OBJECT
public:
    explicit TqRepGrants(QObject *parent = nullptr);

    // The database line of the title.
    QString QRLabel2;
    // How the report's long work shows its progress: reading the rows,
    // paging them, and each print from the preview.
    report::LongWork Work;

    // Shows the report in the preview window, titled "Print Preview", not
    // modal, and waits until it is closed or the program ends. The preview
    // keeps the report's rows; nothing of it outlives the window.
    // With reread, the preview offers to leave out the owners' own rights and
    // the engine's objects, and reads the report again so.
    void Preview(report::Document document, QWidget *parent, report::PreviewWindow::Reread reread = {});

    // The preview while it is open.
    report::PreviewWindow *OpenPreview() const { return m_preview; }

private:
    QPointer<report::PreviewWindow> m_preview;
};
