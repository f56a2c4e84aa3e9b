#pragma once

#include "report/layout.h"

#include <QDialog>
#include <QPrinter>

class QAction;
class QLabel;
class QScrollArea;
class QSpinBox;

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

    // The controls, for the keyboard and for tests.
    QAction *FitWidthAction, *FitPageAction, *ZoomInAction, *ZoomOutAction;
    QAction *FirstPageAction, *PreviousPageAction, *NextPageAction, *LastPageAction;
    QAction *PageSetupAction, *PrintAction;
    QSpinBox *PageNumber;
    QLabel *PageCount;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void print();
    void pageSetup();
    void showCurrentPage();

    Document m_document;
    QPrinter m_printer;
    QScrollArea *m_scroll;
    PageView *m_view;
    enum class Fit { Width, Page, None } m_fit = Fit::Width;
    // The last print was stopped from its progress, not refused by the printer.
    bool m_printStopped = false;
};

} // namespace report
