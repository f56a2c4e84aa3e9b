/*
 * Checks the About box and the progress window: layout, link behaviour, ways of closing and the
 * course of long work. Each test builds its own window on the stack, so no window state passes
 * from one slot to the next. In the link test a LinkCatcher takes the place of the desktop as Qt's
 * URL handler and records what a click would open. The progress test is a single sequence on one
 * window, where BeginWork, repeated Step calls and EndWork form a run, and Step's result says
 * whether to go on.
 */
#include "windows/aboutunit.h"
#include "windows/sysinfounit.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

// Takes the links the About box opens instead of the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    // Holds the URLs in order of arrival. The test clears it between clicks so that each
    // comparison sees its own openings.
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, "open", through the meta-object, so it must stay a
    // slot taking one QUrl.
    void open(const QUrl &url) { opened << url; }
};

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void aboutLayout();
    void hoverMakesLinksNavyWithHandPointer();
    void linksOpenOncePerClick();
    void aboutClosesByEnterNotByEscape();
    void progressWindow();
};

void TestWindows::aboutLayout()
{
    TAboutForm about;
    // The design's box, and a line beneath it for the project file.
    QCOMPARE(about.Client()->size(), QSize(372, 227));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.GradientCaption()->Caption(), QStringLiteral("About"));
    QCOMPARE(about.RxLabel1->text(), QStringLiteral("Permora"));
    QVERIFY(about.RxLabel1->font().bold() && about.RxLabel1->font().italic());
    QCOMPARE(about.RxLabel1->font().pixelSize(), 27);
    QCOMPARE(about.RxLabel2->text(), QStringLiteral("Version 1.0.3.0"));
    QCOMPARE(about.RxLabel2->pos(), QPoint(180, 56));
    QCOMPARE(about.RxLabel3->text(), QStringLiteral("Programming by "));
    QCOMPARE(about.RxLabel6->pos(), QPoint(220, 108));
    QCOMPARE(about.RxLabel6->toolTip(), QStringLiteral("send e-mail to ") + TAboutForm::MailAddress);
    QCOMPARE(about.RxLabel8->toolTip(), QStringLiteral("Go to Permora home page"));
    QCOMPARE(about.RxLabel9->text(), QStringLiteral("Powered by FreeIBComponents"));
    QCOMPARE(about.RxLabel9->FontColor(), QColor(0, 0, 128));
    // The button is centred: 372 - 75 leaves 297, and half of that, rounded down, is 148.
    QCOMPARE(about.BitBtn1->geometry(), QRect(148, 180, 75, 25));
    QVERIFY(about.BitBtn1->isDefault());
    // The labels fit their places: a credit line does not run into its value.
    QVERIFY(about.RxLabel3->geometry().right() < about.RxLabel4->x());
    // QRect::right() is x + width - 1, so the last column inside a box 372 wide is 371 and the
    // comparison is strict.
    QVERIFY(about.RxLabel8->geometry().right() < 372);
    // The web address shows whole, inside the frame.
    QVERIFY(about.RxLabel8->x() + about.RxLabel8->fontMetrics().horizontalAdvance(about.RxLabel8->text()) <= 365);
    // The project file in use: a long path keeps its ends, the tip has it all.
    const QString path =
        QStringLiteral("/home/someone/") + QString(120, QLatin1Char('x')) + QStringLiteral("/permora.dat");
    // The path has 14 + 120 + 12 = 146 characters, too long for the line, so the label has to
    // shorten the middle.
    about.SetProjectFile(path);
    QVERIFY(about.ProjectFile->text().startsWith(QLatin1String("Projects: /home/")));
    QVERIFY(about.ProjectFile->text().endsWith(QLatin1String("permora.dat")));
    QVERIFY(about.ProjectFile->fontMetrics().horizontalAdvance(about.ProjectFile->text())
            <= about.ProjectFile->width());
    QCOMPARE(about.ProjectFile->toolTip(), path);
    // The last row inside the box is 226, since bottom() is y + height - 1.
    QVERIFY(about.ProjectFile->geometry().bottom() < 227);
}

void TestWindows::hoverMakesLinksNavyWithHandPointer()
{
    TAboutForm about;
    for (TRxLabel *link : {about.RxLabel6, about.RxLabel8}) {
        QCOMPARE(link->ShadowSize(), 0);
        QCOMPARE(link->FontColor(), QColor(Qt::black));
        // The signals are emitted directly, so the result does not depend on where the real
        // pointer is.
        emit link->mouseEntered();
        QCOMPARE(link->ShadowSize(), 1);
        QCOMPARE(link->FontColor(), QColor(0, 0, 128));
        // The pointer shape is read from the form, not from the label, so the handlers must set it
        // there and put it back on leaving.
        QCOMPARE(about.cursor().shape(), Qt::PointingHandCursor);
        emit link->mouseLeft();
        QCOMPARE(link->ShadowSize(), 0);
        QCOMPARE(link->FontColor(), QColor(Qt::black));
        QCOMPARE(about.cursor().shape(), Qt::ArrowCursor);
    }
}

void TestWindows::linksOpenOncePerClick()
{
    LinkCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The guard runs on every way out, a failed QCOMPARE included. Being declared after catcher,
    // it is destroyed first, so Qt does not keep a handler that is gone.
    const auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    });
    TAboutForm about;
    about.show();
    QTest::mouseClick(about.RxLabel6, Qt::LeftButton);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("mailto:") + TAboutForm::MailAddress)});
    catcher.opened.clear();
    QTest::mouseClick(about.RxLabel8, Qt::LeftButton);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(TAboutForm::WebAddress)});
    catcher.opened.clear();
    // A double click as the platform delivers it (press, release, press,
    // double click, release) is a click and a double click: two openings.
    for (TRxLabel *link : {about.RxLabel8, about.RxLabel6}) {
        // Cleared for each link, so the count below belongs to this link alone.
        catcher.opened.clear();
        QTest::mouseClick(link, Qt::LeftButton);
        QTest::mousePress(link, Qt::LeftButton);
        QTest::mouseDClick(link, Qt::LeftButton);
        QTest::mouseRelease(link, Qt::LeftButton);
        // A count of 1 would mean that the second click was lost, and 3 that its press and double
        // click each opened the link.
        QCOMPARE(catcher.opened.size(), 2);
    }
}

void TestWindows::aboutClosesByEnterNotByEscape()
{
    TAboutForm about;
    about.show();
    QApplication::setActiveWindow(&about);
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // Escape comes first because the form must still be open for the Return that follows.
    QTest::keyClick(&about, Qt::Key_Escape);
    QVERIFY(about.isVisible());
    // The key goes to the form and not to its button, and must close it with the Accepted result.
    QTest::keyClick(&about, Qt::Key_Return);
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
    // Closing just hides the form, so the same object can be shown again to try the close box.
    about.show();
    about.GradientCaption()->CloseBox()->click();
    QVERIFY(!about.isVisible());
}

void TestWindows::progressWindow()
{
    TSystemInformation progress;
    QCOMPARE(progress.windowTitle(), QStringLiteral("Please wait..."));
    QCOMPARE(progress.Client()->size(), QSize(264, 73));
    QCOMPARE(progress.Label1->pos(), QPoint(16, 24));
    // Outside a run the window does not block the others. BeginWork and EndWork change that and
    // restore it further down.
    QVERIFY(!progress.isModal());
    progress.SetMessage(QStringLiteral("Retrieving system information: Tables (12)"));
    progress.ShowWindow();
    QVERIFY(progress.isVisible());
    // Both repaint calls must leave the message as it was set.
    progress.RepaintText();
    progress.RepaintWindow();
    QCOMPARE(progress.Label1->text(), QStringLiteral("Retrieving system information: Tables (12)"));
    QVERIFY(progress.Label1->width() >= progress.Label1->sizeHint().width());
    // The label follows its text, one with more digits or another wording too,
    // never narrower than the text and never more than a digit's play wider.
    const QFontMetrics metrics(progress.Label1->font());
    for (const QString &text :
         {QStringLiteral("Retrieving system information: Tables (1)"),
          QStringLiteral("Retrieving system information: Tables (1111)"),
          QStringLiteral("Retrieving system information: Tables (9)"), QStringLiteral("Connecting: Database"),
          QStringLiteral("Connecting: Security database")}) {
        progress.SetMessage(text);
        QCOMPARE(progress.Label1->text(), text);
        QVERIFY2(progress.Label1->width() >= progress.Label1->sizeHint().width(), qPrintable(text));
        // The slack allowed is four digit widths, enough for a count to grow without the label
        // changing size at each message.
        QVERIFY2(progress.Label1->width()
                     <= progress.Label1->sizeHint().width() + 4 * metrics.horizontalAdvance(QLatin1Char('0')),
                 qPrintable(text));
        // The three Tables texts contain a 1 or a 9 and may have that slack. The two Connecting
        // texts have no digits, so their label must fit exactly.
        if (!text.contains(QLatin1Char('1')) && !text.contains(QLatin1Char('9')))
            QCOMPARE(progress.Label1->size(), progress.Label1->sizeHint());
    }
    progress.CloseWindow();
    QVERIFY(!progress.isVisible());

    // Long work: nothing shows before the delay, then the window is modal with
    // Cancel; Cancel stops the work, and the window is itself again afterwards.
    progress.BeginWork(60 * 1000);
    // The first run's delay is far from over here, so Step says to go on and leaves the window
    // hidden.
    QVERIFY(progress.Step(QStringLiteral("Reading grants: 0 rows")));
    QVERIFY(!progress.isVisible());
    // EndWork closes a run even if its window never appeared, so the next one starts afresh.
    progress.EndWork();
    // With a delay of 0 the very first Step brings the window up.
    progress.BeginWork(0);
    QVERIFY(progress.Step(QStringLiteral("Reading grants: 512 rows")));
    QVERIFY(progress.isVisible());
    QVERIFY(progress.isModal() || progress.windowModality() == Qt::ApplicationModal);
    QVERIFY(progress.CancelButton->isVisible());
    QCOMPARE(progress.Label1->text(), QStringLiteral("Reading grants: 512 rows"));
    // The click itself does not end the run. It is remembered, and the next Step reports it by
    // returning false.
    progress.CancelButton->click();
    QVERIFY(!progress.Step(QStringLiteral("Reading grants: 1,024 rows")));
    // The caller still has to end a cancelled run: this hides the window and the Cancel button and
    // makes the window non-modal again.
    progress.EndWork();
    QVERIFY(!progress.isVisible());
    QVERIFY(!progress.CancelButton->isVisible());
    QCOMPARE(progress.windowModality(), Qt::NonModal);
    // Its close box stops the work too.
    progress.BeginWork(0);
    // True here also shows that the earlier Cancel was forgotten when the new run began.
    QVERIFY(progress.Step(QStringLiteral("Laying out pages: 12")));
    progress.close();
    // Closing the window counts as Cancel, so the work learns of it in the same way, from Step's
    // result.
    QVERIFY(!progress.Step(QStringLiteral("Laying out pages: 13")));
    progress.EndWork();
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
