#include "qrepgrants.h"

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

TqRepGrants::TqRepGrants(QObject *parent) : QObject(parent), QRLabel2(QStringLiteral("QRLabel2"))
{
    setObjectName(QStringLiteral("qRepGrants"));
}

void TqRepGrants::Preview(report::Document document, QWidget *parent, report::PreviewWindow::Reread reread)
{
    auto *preview = new report::PreviewWindow(std::move(document), parent);
    preview->PrintWork = Work;
    preview->setReread(std::move(reread));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowModality(Qt::NonModal);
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
    m_preview = preview;

    QEventLoop wait;
    connect(preview, &QObject::destroyed, &wait, &QEventLoop::quit);
    connect(preview, &QDialog::finished, &wait, &QEventLoop::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, &wait, &QEventLoop::quit);
    preview->show();
    wait.exec();
    // The window and the rows it kept go now, not at the next turn of the loop.
    delete m_preview;
}
