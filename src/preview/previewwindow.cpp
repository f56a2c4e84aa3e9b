/*
 * Shows a report's pages in a scrolling window and prints the same document. The window owns the
 * document and the page view only refers to it, so another reading is moved into the same object.
 * The scroll bar's position is the one record of the current page: buttons and page box move the
 * bar, and its signal brings box and buttons up to date. Changes of zoom note the page first,
 * resize the view and then go back to that page. Printing hands the document to the page painter,
 * with optional hooks for progress and stopping.
 */
#include "previewwindow.h"

#include "report/painter.h"

#include "ui/messages.h"

#include <QAction>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace report {

// The pages at a zoom, one under the other with a gap around each; it paints
// only the pages the paint event asks for.
class PageView : public QWidget
{
public:
    // Holds a reference, not a copy, so the document must outlive any painting, and whoever
    // changes it has to call setZoom to get the size right again.
    PageView(const Document &document, QWidget *parent) : QWidget(parent), m_document(document)
    {
        // Qt then does not clear the background, so paintEvent has to cover the whole exposed area
        // itself; its first fill does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setZoom(1.0);
    }

    // In screen pixels, and not scaled with the zoom.
    static constexpr int Gap = 12;

    double zoom() const { return m_zoom; }
    // Also the way to take in a new page count: called with the same zoom, it still works out the
    // size and repaints. Factors may be passed unchecked, as the zoom is held between 0.1 and 8.
    void setZoom(double zoom)
    {
        m_zoom = std::clamp(zoom, 0.1, 8.0);
        // With 3 pages 1000 pixels high, the height is 12 + 3 * 1012 = 3048. An empty document
        // keeps the room of one page.
        resize(Gap * 2 + pageSize().width(), Gap + std::max(1, m_document.pageCount()) * (pageSize().height() + Gap));
        update();
    }

    // One page on the screen at this zoom, in pixels.
    QSize pageSize() const
    {
        return QSize(int(std::lround(PageWidth * pixelsPerMm() * m_zoom)),
                     int(std::lround(PageHeight * pixelsPerMm() * m_zoom)));
    }
    int pageTop(int index) const { return Gap + index * (pageSize().height() + Gap); }
    // The inverse of pageTop, with the border between two pages in the middle of their gap. For
    // pages 1000 pixels high, y = 1017 gives 1011 / 1012 = 0 and y = 1018 gives page 1. Positions
    // beyond either end give the first or last page.
    int pageAt(int y) const
    {
        return std::clamp((y - Gap / 2) / (pageSize().height() + Gap), 0, std::max(0, m_document.pageCount() - 1));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), palette().color(QPalette::Dark));
        const QSize page = pageSize();
        // Centres the sheet in a view wider than it needs, but never closer to the left edge than
        // the gap.
        const int left = std::max(Gap, (width() - page.width()) / 2);
        for (int k = pageAt(event->rect().top()); k <= pageAt(event->rect().bottom()); ++k) {
            const QRect sheet(left, pageTop(k), page.width(), page.height());
            // pageAt assigns half of each gap to a page, so a strip lying only in a gap names a
            // page whose sheet it does not touch.
            if (!sheet.intersects(event->rect()))
                continue;
            // The shadow goes first: the white sheet then covers it except for 3 pixels at the
            // right and bottom.
            painter.fillRect(sheet.translated(3, 3), QColor(0, 0, 0, 90));
            painter.fillRect(sheet, Qt::white);
            // Clip, offset and scale belong to this sheet alone; without the restore they would
            // add up on the next one.
            painter.save();
            painter.setClipRect(sheet);
            painter.translate(sheet.topLeft());
            // Scaled rather than measured at the zoom, so that texts keep their place on the page.
            painter.scale(m_zoom, m_zoom);
            // Gets the unzoomed pixels per millimetre, because the painter already scales; passing
            // the zoomed value would apply the zoom twice.
            paintPage(painter, m_document.page(k), pixelsPerMm());
            painter.restore();
        }
    }

private:
    // An inch is 25.4 mm, so a screen of 96 dpi gives about 3.78 pixels per millimetre.
    double pixelsPerMm() const { return logicalDpiX() / 25.4; }

    const Document &m_document;
    double m_zoom = 1.0;
};

namespace {

// Borrows the pictures Qt carries for its own print preview dialog, so a name must be one of those
// found there. The actions have texts too and do not depend on the picture.
QIcon previewIcon(const char *name)
{
    return QIcon(
        QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-24.png").arg(QLatin1String(name)));
}

} // namespace

PreviewWindow::PreviewWindow(Document document, QWidget *parent)
    : QDialog(parent, Qt::Window), m_document(std::move(document)), m_printer(QPrinter::HighResolution)
{
    setObjectName(QStringLiteral("PrintPreview"));
    setWindowTitle(QStringLiteral("Print Preview"));
    // Puts the origin at the corner of the paper instead of the printable area, so that positions
    // on the page are measured from the sheet's edge.
    m_printer.setFullPage(true);
    m_printer.setDocName(QStringLiteral("Grants"));
    m_printer.setCreator(QStringLiteral("Permora"));
    m_printer.setPageSize(QPageSize(QPageSize::A4));

    auto *toolBar = new QToolBar(this);
    toolBar->setIconSize(QSize(24, 24));
    // For actions that call a member function without arguments. It captures locals by reference,
    // so it must not be kept beyond the constructor.
    auto action = [&](const char *icon, const QString &text, const QKeySequence &key, void (PreviewWindow::*slot)()) {
        QAction *each = toolBar->addAction(previewIcon(icon), text);
        each->setShortcut(key);
        each->setToolTip(key.isEmpty()
                             ? text
                             : text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        connect(each, &QAction::triggered, this, slot);
        return each;
    };
    FitWidthAction = action("zoom-fit-width", QStringLiteral("Fit width"), QKeySequence(), &PreviewWindow::fitWidth);
    FitPageAction = action("zoom-fit-page", QStringLiteral("Fit page"), QKeySequence(), &PreviewWindow::fitPage);
    ZoomInAction = toolBar->addAction(previewIcon("zoom-in"), QStringLiteral("Zoom in"));
    ZoomInAction->setShortcut(QKeySequence::ZoomIn);
    // The steps are inverse: one in and one out restore the zoom, unless a limit was reached
    // between them.
    connect(ZoomInAction, &QAction::triggered, this, [this] { zoomBy(1.25); });
    ZoomOutAction = toolBar->addAction(previewIcon("zoom-out"), QStringLiteral("Zoom out"));
    ZoomOutAction->setShortcut(QKeySequence::ZoomOut);
    connect(ZoomOutAction, &QAction::triggered, this, [this] { zoomBy(1 / 1.25); });
    toolBar->addSeparator();
    FirstPageAction = toolBar->addAction(previewIcon("go-first"), QStringLiteral("First page"));
    PreviousPageAction = toolBar->addAction(previewIcon("go-previous"), QStringLiteral("Previous page"));
    PageNumber = new QSpinBox(toolBar);
    PageNumber->setObjectName(QStringLiteral("PageNumber"));
    // Set before valueChanged is connected: raising the minimum moves the value from 0 to 1, and
    // showPage would then use m_scroll, which does not exist yet.
    PageNumber->setRange(1, std::max(1, m_document.pageCount()));
    PageNumber->setAccessibleName(QStringLiteral("Page"));
    toolBar->addWidget(PageNumber);
    PageCount = new QLabel(QStringLiteral(" of %L1 ").arg(m_document.pageCount()), toolBar);
    toolBar->addWidget(PageCount);
    NextPageAction = toolBar->addAction(previewIcon("go-next"), QStringLiteral("Next page"));
    LastPageAction = toolBar->addAction(previewIcon("go-last"), QStringLiteral("Last page"));
    // These slots do not check their targets, since showPage holds the index within the document.
    connect(FirstPageAction, &QAction::triggered, this, [this] { showPage(0); });
    connect(PreviousPageAction, &QAction::triggered, this, [this] { showPage(currentPage() - 1); });
    connect(NextPageAction, &QAction::triggered, this, [this] { showPage(currentPage() + 1); });
    connect(LastPageAction, &QAction::triggered, this, [this] { showPage(m_document.pageCount() - 1); });
    // The box counts pages from 1, the document from 0.
    connect(PageNumber, &QSpinBox::valueChanged, this, [this](int page) { showPage(page - 1); });
    toolBar->addSeparator();
    PageSetupAction = action("page-setup", QStringLiteral("Page setup"), QKeySequence(), &PreviewWindow::pageSetup);
    PrintAction = action("printer", QStringLiteral("Print"), QKeySequence::Print, &PreviewWindow::print);
    // Leaving out, on a bar of its own under the first: off as the report starts, it prints every row.
    m_leaveOutBar = new QToolBar(this);
    m_leaveOutBar->setObjectName(QStringLiteral("LeaveOut"));
    m_leaveOutBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    LeaveOutOwnerRightsAction = m_leaveOutBar->addAction(QStringLiteral("Leave out the owners' own rights"));
    LeaveOutSystemObjectsAction = m_leaveOutBar->addAction(QStringLiteral("Leave out the engine's objects"));
    for (QAction *each : {LeaveOutOwnerRightsAction, LeaveOutSystemObjectsAction}) {
        each->setCheckable(true);
        // Connected to triggered, which a click sends but setChecked does not, so leaveOut can put
        // a check back without being called again.
        connect(each, &QAction::triggered, this, [this, each] { leaveOut(each); });
    }
    // Stays hidden until setReread supplies a function that can read the report again.
    m_leaveOutBar->hide();

    m_scroll = new QScrollArea(this);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_view = new PageView(m_document, m_scroll);
    // The scroll area does not resize its widget by default, so the size PageView gives itself
    // decides how far the bars go.
    m_scroll->setWidget(m_view);
    m_scroll->verticalScrollBar()->setSingleStep(40);
    // Always there, so that fitting the width cannot make it come and go.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Connected only now, because showCurrentPage needs the view as well as the page box and
    // actions.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PreviewWindow::showCurrentPage);
    m_scroll->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(m_leaveOutBar);
    layout->addWidget(m_scroll);
}

PreviewWindow::~PreviewWindow() = default;

// An empty function hides the bar again, as there would be nothing to carry out its choices.
void PreviewWindow::setReread(Reread reread)
{
    m_reread = std::move(reread);
    m_leaveOutBar->setVisible(bool(m_reread));
}

// Reads both checks, not just the clicked one, so the two choices combine in one reading.
void PreviewWindow::leaveOut(QAction *toggled)
{
    LeaveOut wanted;
    wanted.ownerRights = LeaveOutOwnerRightsAction->isChecked();
    wanted.systemObjects = LeaveOutSystemObjectsAction->isChecked();
    std::optional<Document> again = m_reread ? m_reread(wanted) : std::nullopt;
    // No document means the reading did not come about: the old one stays, and the check returns
    // to the state that matches it.
    if (!again) {
        const QSignalBlocker quiet(toggled);
        toggled->setChecked(!toggled->isChecked());
        return;
    }
    // The view keeps this document: it is replaced in place.
    m_document = std::move(*again);
    // If the maximum falls below the current page, the box changes and calls showPage: from page 9
    // in a new document of 4, it goes to 4. The showPage(0) at the end settles the position after
    // the view has its new size.
    PageNumber->setRange(1, std::max(1, m_document.pageCount()));
    PageCount->setText(QStringLiteral(" of %L1 ").arg(m_document.pageCount()));
    m_view->setZoom(m_view->zoom());
    showPage(0);
}

int PreviewWindow::currentPage() const
{
    // The page at the top of the view; scrolled to the end, the last one.
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // The bar often cannot bring the last page to the top of the view, so its end has to count as
    // the last page. A maximum of 0 means that everything fits, which is left to pageAt.
    if (bar->maximum() > 0 && bar->value() == bar->maximum())
        return std::max(0, m_document.pageCount() - 1);
    return m_view->pageAt(bar->value() + PageView::Gap);
}

// Stops half a gap above the sheet, a position currentPage maps back to the same index. With pages
// 1000 pixels high, page 2 sets the bar to 2030; currentPage asks for 2042, and 2036 / 1012 is 2.
void PreviewWindow::showPage(int index)
{
    index = std::clamp(index, 0, std::max(0, m_document.pageCount() - 1));
    m_scroll->verticalScrollBar()->setValue(m_view->pageTop(index) - PageView::Gap / 2);
    // The bar sends no signal when its value stays the same, for instance at its end; the call
    // makes the box show the real page even then.
    showCurrentPage();
}

void PreviewWindow::showCurrentPage()
{
    const int page = currentPage();
    // Without this the box would answer with showPage, and free scrolling would jump to the top of
    // a page.
    const QSignalBlocker quiet(PageNumber);
    PageNumber->setValue(page + 1);
    FirstPageAction->setEnabled(page > 0);
    PreviousPageAction->setEnabled(page > 0);
    NextPageAction->setEnabled(page + 1 < m_document.pageCount());
    LastPageAction->setEnabled(page + 1 < m_document.pageCount());
}

void PreviewWindow::zoomBy(double factor)
{
    // Read before the zoom changes, as the bar's value means another page once the view has a new
    // height.
    const int page = currentPage();
    // A zoom chosen by hand ends the fitting; otherwise the next resize of the window would undo
    // it.
    m_fit = Fit::None;
    m_view->setZoom(m_view->zoom() * factor);
    showPage(page);
}

void PreviewWindow::fitWidth()
{
    const int page = currentPage();
    m_fit = Fit::Width;
    const double room = m_scroll->viewport()->width() - 2 * PageView::Gap;
    // Scales the present zoom by room over width: a page of 800 pixels at zoom 1 in a viewport of
    // 1224 has 1200 to fill and gets 1.5. The remembered fit lets eventFilter repeat this.
    m_view->setZoom(m_view->zoom() * room / std::max(1, m_view->pageSize().width()));
    showPage(page);
}

void PreviewWindow::fitPage()
{
    const int page = currentPage();
    m_fit = Fit::Page;
    const double across =
        double(m_scroll->viewport()->width() - 2 * PageView::Gap) / std::max(1, m_view->pageSize().width());
    const double down =
        double(m_scroll->viewport()->height() - 2 * PageView::Gap) / std::max(1, m_view->pageSize().height());
    // The smaller factor wins, so that both sides fit: with 1.5 across and 0.6 down, the zoom is
    // multiplied by 0.6.
    m_view->setZoom(m_view->zoom() * std::min(across, down));
    showPage(page);
}

bool PreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The fit follows the room the view has.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        if (m_fit == Fit::Width)
            fitWidth();
        else if (m_fit == Fit::Page)
            fitPage();
    }
    // Passed on in either case, so the viewport still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void PreviewWindow::pageSetup()
{
    QPageSetupDialog dialog(&m_printer, this);
    // The result is not needed: accepted settings are stored in m_printer, which print uses later.
    dialog.exec();
}

void PreviewWindow::print()
{
    QPrintDialog dialog(&m_printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setMinMax(1, std::max(1, m_document.pageCount()));
    // The order matters: printOn resets m_printStopped and sets it during the run, so it may be
    // read only afterwards. A run the user stopped gives no warning.
    if (dialog.exec() == QDialog::Accepted && !printOn(m_printer) && !m_printStopped)
        ui::warning(QStringLiteral("The report could not be printed on %1.")
                        .arg(m_printer.printerName().isEmpty() ? m_printer.outputFileName() : m_printer.printerName()));
}

// Stamps the document with the time of printing and repaints the view, so that screen and paper
// agree.
bool PreviewWindow::printOn(QPrinter &printer)
{
    m_document.setPrinted(QDateTime::currentDateTime());
    m_view->update();
    printer.setFullPage(true);
    // These values stay unless a page range was chosen. The printer counts from 1, so pages 2 to 4
    // become 1 and 3.
    int first = 0, last = -1;
    if (printer.printRange() == QPrinter::PageRange) {
        first = printer.fromPage() - 1;
        last = printer.toPage() - 1;
    }
    m_printStopped = false;
    // Called with each progress text; false asks the painter to stop. Without a step hook the run
    // goes on, and the flag lets print tell a stop from a failure.
    const Progress step = [this](const QString &text) {
        m_printStopped = PrintWork.step && !PrintWork.step(text);
        return !m_printStopped;
    };
    if (PrintWork.begin)
        PrintWork.begin();
    // The result is kept so that the end hook runs before returning, after a failed or stopped run
    // too.
    const bool printed = paintPages(printer, m_document, first, last, step, [&printer] { printer.abort(); });
    if (PrintWork.end)
        PrintWork.end();
    return printed;
}

} // namespace report
