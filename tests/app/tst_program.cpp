/*
 * Runs the built program as a child process, once per table row, and checks how it ends and what
 * it prints. Each row gives the arguments, whether a display is available, the exit code and the
 * expected start of each output stream. The child's environment is rebuilt for each row, so the
 * result does not hang on the desktop session running the test.
 */
#include <QProcess>
#include <QtTest>

// The program's own command line: answered without a window.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
};

void TestProgram::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("help") << QStringList{"--help"} << false << 0 << "Usage: permora"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << false << 0 << "Permora " PERMORA_VERSION "\n"
                             << "";
    // Status 2 is also what the row without a display expects, so these rows get a platform and
    // the error text tells the cases apart.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << true << 2 << ""
                                    << "permora: unknown option --frobnicate. See permora --help.";
    QTest::newRow("stray argument") << QStringList{"file.fdb"} << true << 2 << ""
                                    << "permora: unknown argument file.fdb";
    QTest::newRow("no display") << QStringList{} << false << 2 << ""
                                << "permora: there is no display to show the window on";
}

void TestProgram::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed even when a display is wanted: an inherited value would let the "no display" row
    // find a screen.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (display)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PERMORA_PROGRAM), args);
    // Also false if the program could not be started.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString said = QString::fromUtf8(program.readAllStandardOutput());
    const QString complained = QString::fromUtf8(program.readAllStandardError());
    // Nothing expected: nothing said.
    const auto begins = [](const QString &text, const QString &start) {
        // Every text starts with an empty string, so an empty expectation needs its own test;
        // "Usage: permora" matches however much help follows.
        return start.isEmpty() ? text.isEmpty() : text.startsWith(start);
    };
    QVERIFY2(begins(said, out), qPrintable(said));
    QVERIFY2(begins(complained, err), qPrintable(complained));
}

// Guiless, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
