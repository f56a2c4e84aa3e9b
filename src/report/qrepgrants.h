#pragma once

#include "layout.h"

#include <QObject>
#include <QPointer>
#include <QPrintPreviewDialog>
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

    // Shows the rows in the preview window, titled "Print Preview", not modal,
    // and waits until it is closed or the program ends. The pages are laid
    // out when the preview opens and again for each print from it.
    void Preview(const std::vector<ReportRow> &rows, QWidget *parent);

    // The preview while it is open, and the pages it shows (none once it has closed).
    QPrintPreviewDialog *OpenPreview() const { return m_preview; }
    const std::vector<report::Page> &LastPages() const { return m_pages; }

private:
    QPointer<QPrintPreviewDialog> m_preview;
    std::vector<report::Page> m_pages;
};
