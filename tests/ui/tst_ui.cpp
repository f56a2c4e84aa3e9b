/*
 * Exercises message boxes, the file name edit, focus callbacks, forms and the shadow label through
 * Qt Test. Tests that raise boxes first create a BoxRecorder, call the ui function, then read
 * kind, caption or text back from the recorder's lists. A slot ending in _data fills a table, and
 * the slot of the same name runs once for each row. The file chooser is static in TFilenameEdit,
 * so the browsing test installs its own and removes it at the end.
 */
#include "boxes.h"
#include "ui/controls.h"
#include "ui/filenameedit.h"
#include "ui/focus.h"
#include "ui/messages.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

class TestUi : public QObject
{
    Q_OBJECT

private slots:
    void boxesHaveTheirCaptions_data();
    void boxesHaveTheirCaptions();
    void confirmGoesAheadOnOkOnly();
    void errorBoxAddsFullStop_data();
    void errorBoxAddsFullStop();
    void guardEndsHandlerAndShowsError();
    void fileNameRule_data();
    void fileNameRule();
    void browsingPutsThePathUnquoted();
    void exitAndEnterFireOnlyWhenFocusCrossesTheControl();
    void escapeClicksCancelOrNothing();
    void gradientCaptionFollowsWindowCaption();
    void shadowLabelDrawsHighlightShadow();
};

void TestUi::boxesHaveTheirCaptions_data()
{
    // The kind travels as int, a type QFETCH already knows, and the test casts it back to
    // ui::BoxKind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("warning") << int(ui::BoxKind::Warning) << "Warning";
    QTest::newRow("error") << int(ui::BoxKind::Error) << "Error";
    QTest::newRow("confirm") << int(ui::BoxKind::Confirm) << "Confirm";
    QTest::newRow("plain") << int(ui::BoxKind::Plain) << "Permora";
    QTest::newRow("application error") << int(ui::BoxKind::ApplicationError) << "Permora";
    QTest::newRow("changes") << int(ui::BoxKind::Changes) << "Confirm";
    QTest::newRow("password") << int(ui::BoxKind::Password) << "Password";
}

void TestUi::boxesHaveTheirCaptions()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    // The recorder must exist before the switch below raises a box, or there would be nothing to
    // read the box from.
    BoxRecorder boxes;
    switch (ui::BoxKind(kind)) {
    case ui::BoxKind::Warning: ui::warning("w"); break;
    case ui::BoxKind::Error: ui::error("w"); break;
    case ui::BoxKind::Confirm: ui::confirm("w"); break;
    case ui::BoxKind::Plain: ui::plain("w"); break;
    case ui::BoxKind::ApplicationError: ui::applicationError("w"); break;
    case ui::BoxKind::Changes: ui::setDiscardCancel("w"); break;
    case ui::BoxKind::Password: ui::password("w"); break;
    }
    // The question of three answers and the password box are kept apart from the others.
    const QList<ui::Box> &seen = ui::BoxKind(kind) == ui::BoxKind::Changes    ? boxes.questions
                                 : ui::BoxKind(kind) == ui::BoxKind::Password ? boxes.asked
                                                                              : boxes.boxes;
    // A failed QCOMPARE returns from the slot, so seen[0] is not read when the list is empty.
    QCOMPARE(seen.size(), 1);
    // Captions alone cannot tell the boxes apart: Plain and ApplicationError share one, as do
    // Confirm and Changes. The kind settles which was raised.
    QCOMPARE(int(seen[0].kind), kind);
    QCOMPARE(seen[0].caption, caption);
}

void TestUi::confirmGoesAheadOnOkOnly()
{
    BoxRecorder boxes;
    // One refusal is queued and two questions follow. The first takes the refusal; the second
    // finds the queue empty and gets the recorder's default, OK.
    boxes.answerNext(false);
    QVERIFY(!ui::confirm("Close Permora?"));
    QVERIFY(ui::confirm("Close Permora?"));
}

void TestUi::errorBoxAddsFullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // The rows fit a rule of character order: a last character above '.' (46) gains a full stop,
    // one at or below it does not. So '5' (53) and '/' (47) gain one, while ',' (44), a blank (32)
    // and a line break (10) leave the text alone.
    QTest::newRow("letter") << "File access denied"
                            << "File access denied.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("line break") << "Line.\n"
                                << "Line.\n";
    QTest::newRow("blank") << "ends "
                           << "ends ";
    QTest::newRow("digit") << "I/O error 5"
                           << "I/O error 5.";
    QTest::newRow("comma below the full stop") << "a,"
                                               << "a,";
    QTest::newRow("slash above it") << "a/"
                                    << "a/.";
    // With no last character to judge, the text stays empty and does not become a lone full stop.
    QTest::newRow("empty") << ""
                           << "";
}

void TestUi::errorBoxAddsFullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ui::applicationErrorText(message), shown);
}

void TestUi::guardEndsHandlerAndShowsError()
{
    BoxRecorder boxes;
    int steps = 0;
    // The exception must stop inside guard: if it escaped, the checks after the call would not
    // run.
    ui::guard([&] {
        ++steps;
        throw std::runtime_error("Disk full");
        ++steps;
    });
    // A count of 1 shows that the handler began and that nothing after the throw ran.
    QCOMPARE(steps, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].kind, ui::BoxKind::ApplicationError);
    // The thrown text had no full stop, so this also shows that guard's box follows the
    // applicationErrorText rule.
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Disk full."));
}

void TestUi::fileNameRule_data()
{
    QTest::addColumn<QString>("text");
    // A path is stored exactly as typed, whether or not it exists on this machine.
    QTest::newRow("blank in path") << R"(C:\Data Files\x.gdb)";
    QTest::newRow("blanks, server path") << "/srv/My Data/x.fdb";
    QTest::newRow("quoted") << R"("C:\Data Files\x.gdb")";
    // Blanks at the front and a word after the path would reveal any trimming or cutting at a
    // blank.
    QTest::newRow("leading blanks") << "   /srv/db.fdb more";
    QTest::newRow("mask") << "*.gdb";
    QTest::newRow("empty") << "";
}

void TestUi::fileNameRule()
{
    QFETCH(QString, text);
    TFilenameEdit edit;
    edit.SetText(text);
    QCOMPARE(edit.FileName(), text);
}

void TestUi::browsingPutsThePathUnquoted()
{
    QString seenFolder, seenFilter;
    // The chooser captures this variable by reference, so assigning to it later changes what the
    // next Browse receives.
    QString answer = QStringLiteral("/srv/Data Files/x.gdb");
    TFilenameEdit::SetChooser([&](QWidget *, const QString &folder, const QString &filter) {
        seenFolder = folder;
        seenFilter = filter;
        return answer;
    });
    TFilenameEdit edit;
    // The part before the bar is the description and the part after it the mask. Browse hands them
    // on as description, then mask in brackets, which is why (*.gdb) is expected twice.
    edit.SetFilter(QStringLiteral("InterBase databases (*.gdb)|*.gdb"));
    // The starting folder comes from the text in the edit: dropping the last part of this path
    // leaves /tmp.
    edit.SetText(QStringLiteral("/tmp/nothing-here.gdb"));
    edit.Browse();
    QCOMPARE(seenFolder, QStringLiteral("/tmp"));
    QCOMPARE(seenFilter, QStringLiteral("InterBase databases (*.gdb) (*.gdb)"));
    QCOMPARE(edit.Text(), QStringLiteral("/srv/Data Files/x.gdb"));
    QCOMPARE(edit.FileName(), QStringLiteral("/srv/Data Files/x.gdb"));

    answer = QStringLiteral("/srv/plain.gdb");
    edit.Browse();
    QCOMPARE(edit.Text(), QStringLiteral("/srv/plain.gdb"));
    // An empty answer stands for a cancelled choice, and the edit must then keep its earlier path.
    answer.clear();
    edit.Browse();
    QCOMPARE(edit.Text(), QStringLiteral("/srv/plain.gdb"));
    // The chooser refers to locals of this function and is static, so it must be gone before they
    // are.
    TFilenameEdit::SetChooser(nullptr);
}

void TestUi::exitAndEnterFireOnlyWhenFocusCrossesTheControl()
{
    QWidget window;
    auto *first = new QLineEdit(&window);
    auto *file = new TFilenameEdit(&window);
    file->move(0, 40);
    auto *last = new QLineEdit(&window);
    last->move(0, 80);
    int exits = 0, enters = 0;
    ui::onExit(file, [&] { ++exits; });
    ui::onEnter(file, [&] { ++enters; });
    window.show();
    window.activateWindow();
    // Qt delivers focus events to the active window, so the counts below mean nothing until this
    // one is active.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QCOMPARE(enters, 0);
    file->setFocus();
    QCOMPARE(enters, 1);
    QCOMPARE(exits, 0);
    last->setFocus();
    QCOMPARE(exits, 1);
    // Focus goes from last to first, both outside the file edit, so neither counter may move.
    first->setFocus();
    QCOMPARE(exits, 1);
    QCOMPARE(enters, 1);
}

void TestUi::escapeClicksCancelOrNothing()
{
    TForm withCancel(QStringLiteral("A"), 200, 100);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), withCancel.Client());
    int clicks = 0;
    connect(cancel, &QPushButton::clicked, [&] { ++clicks; });
    withCancel.SetCancelButton(cancel);
    withCancel.show();
    QTest::keyClick(&withCancel, Qt::Key_Escape);
    QCOMPARE(clicks, 1);
    // Escape does no more than click the button. This one's handler just counts, so the form stays
    // open.
    QVERIFY(withCancel.isVisible());

    TForm without(QStringLiteral("About"), 200, 100);
    without.show();
    // Without a cancel button Escape has nothing to click and must not close the form; the close
    // box still does.
    QTest::keyClick(&without, Qt::Key_Escape);
    QVERIFY(without.isVisible());
    without.GradientCaption()->CloseBox()->click();
    QVERIFY(!without.isVisible());
}

void TestUi::gradientCaptionFollowsWindowCaption()
{
    TForm form(QStringLiteral("Permora"), 300, 100);
    // The constructor's size is that of the client area. The caption bar's height comes on top, so
    // 100 becomes 100 + Height.
    QCOMPARE(form.size(), QSize(300, 100 + TRxGradientCaption::Height));
    QCOMPARE(form.Client()->size(), QSize(300, 100));
    form.SetCaption(QStringLiteral("Permora - Demo"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Permora - Demo"));
    QCOMPARE(form.GradientCaption()->Caption(), QStringLiteral("Permora - Demo"));
    // The bar starts at the window-text colour on its left.
    const QImage image = form.GradientCaption()->grab().toImage();
    QCOMPARE(image.pixelColor(1, 1), form.palette().color(QPalette::WindowText));
    // The second sample lies just left of the last Height pixels of the bar. A colour unlike the
    // first shows that the bar is not one flat fill.
    QVERIFY(image.pixelColor(image.width() - TRxGradientCaption::Height - 2, 1) != image.pixelColor(1, 1));
}

void TestUi::shadowLabelDrawsHighlightShadow()
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    // Gray behind, black for the text and white for Light keep the three apart, so a pure white
    // pixel can come from the shadow alone.
    palette.setColor(QPalette::Window, Qt::gray);
    palette.setColor(QPalette::Light, Qt::white);
    parent.setPalette(palette);
    TRxLabel label(QStringLiteral("WWWW"), &parent);
    label.resize(60, 20);
    label.SetFontColor(Qt::black);
    // Each call grabs the label afresh, so a count reflects the current shadow size. The match is
    // exact: blended edge pixels do not count.
    auto count = [&](QColor color) {
        const QImage image = label.grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == color;
        return n;
    };
    QVERIFY(count(Qt::white) > 0);
    label.SetShadowSize(0);
    QCOMPARE(count(Qt::white), 0);
}

QTEST_MAIN(TestUi)
#include "tst_ui.moc"
