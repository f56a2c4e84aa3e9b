#include "qrepgrants.h"

#include "painter.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

TqRepGrants::TqRepGrants(QObject *parent) : QObject(parent), QRLabel2(QStringLiteral("QRLabel2"))
{
    setObjectName(QStringLiteral("qRepGrants"));
}

void TqRepGrants::Preview(const std::vector<ReportRow> &rows, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    printer.setDocName(QStringLiteral("Grants"));
    printer.setCreator(QStringLiteral("Permora"));
    // Its own copy of the rows: the preview keeps them while the main window works on.
    const std::vector<ReportRow> kept = rows;
    const QString databaseLine = QRLabel2;
    auto *preview = new QPrintPreviewDialog(&printer, parent, Qt::Window);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowModality(Qt::NonModal);
    preview->setWindowTitle(QStringLiteral("Print Preview"));
    // As large as a page wants, but never past the screen it opens on.
    QSize size(820, 900);
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        size = size.boundedTo(room.size() - QSize(40, 60));
        preview->resize(size);
        preview->move(room.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        preview->resize(size);
    }
    connect(preview, &QPrintPreviewDialog::paintRequested, preview, [this, kept, databaseLine](QPrinter *target) {
        m_pages = report::layout(databaseLine, QDateTime::currentDateTime(), kept);
        target->setFullPage(true);
        report::paintPages(*target, m_pages);
    });
    m_preview = preview;

    QEventLoop wait;
    connect(preview, &QObject::destroyed, &wait, &QEventLoop::quit);
    connect(preview, &QDialog::finished, &wait, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &wait, &QEventLoop::quit);
    preview->show();
    wait.exec();
    if (m_preview)
        m_preview->deleteLater();
    // The pages were the preview's: nothing of the report outlives it.
    std::vector<report::Page>().swap(m_pages);
}
