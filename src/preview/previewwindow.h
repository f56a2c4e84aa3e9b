#pragma once

#include "report/layout.h"

#include <QDialog>
#include <QPrinter>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace report {

class PageView;

// The report's preview window: the pages one under the other, zoom, page
// navigation, printer set-up and print. A page is laid out and painted only
// while it is in sight; printing lays the pages out again, one by one.
class PreviewWindow : public QDialog
{
    Q_OBJECT
public:
    PreviewWindow(Document document, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    const Document &document() const { return m_document; }
    // The page at the middle of the view, counted from 0.
    int currentPage() const;
    void showPage(int index);

    void fitWidth();
    void fitPage();
    void zoomBy(double factor);

    // Prints on a printer already set up: the pages it asks for, with the
    // time of this print in the title, each page shown to work as it goes.
    // False when the printer refused or the print was stopped.
    bool printOn(QPrinter &printer);
    // How a print shows its progress.
    LongWork PrintWork;

    // The report read again less what the leave-out boxes name; nothing where
    // it was stopped (the boxes then go back). Without it the boxes are not shown.
    using Reread = std::function<std::optional<Document>(const LeaveOut &)>;
    void setReread(Reread reread);

    // The controls, for the keyboard and for tests.
    QAction *FitWidthAction, *FitPageAction, *ZoomInAction, *ZoomOutAction;
    QAction *FirstPageAction, *PreviousPageAction, *NextPageAction, *LastPageAction;
    QAction *PageSetupAction, *PrintAction;
    QAction *LeaveOutOwnerRightsAction, *LeaveOutSystemObjectsAction;
    QSpinBox *PageNumber;
    QLabel *PageCount;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void print();
    void pageSetup();
    void showCurrentPage();
    void leaveOut(QAction *toggled);
    Reread m_reread;
    QToolBar *m_leaveOutBar;

    Document m_document;
    QPrinter m_printer;
    QScrollArea *m_scroll;
    PageView *m_view;
    enum class Fit { Width, Page, None } m_fit = Fit::Width;
    // The last print was stopped from its progress, not refused by the printer.
    bool m_printStopped = false;
};

} // namespace report
