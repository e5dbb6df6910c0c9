/*
 * Checks what the program does with its arguments, at three depths. The rows of the first table go
 * straight into parseCommandLine, which returns an action, a text and a list of files. A second
 * table runs the built program as a child and reads its exit status and both streams. The last
 * tests hand file paths to a WindowFlow and look at the fields they land in. Those run in a
 * temporary folder, because whether tolvane.ini is there decides which window opens first.
 */
#include "Appearance.h"
#include "CommandLine.h"
#include "FileBytes.h"
#include "Form2.h"
#include "ScriptedSeams.h"
#include "TempCwd.h"
#include "WindowFlow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// QFETCH and addColumn carry values in a QVariant, so Action is declared as a metatype here, at
// global scope, before the table that uses it.
Q_DECLARE_METATYPE(Tolvane::CommandLine::Action)

namespace {

using Action = CommandLine::Action;

struct Ran
{
    // The exit code, or -1 when the process crashed, so a crash can't pass for the 0 or the 2 that
    // the rows expect.
    int status;
    QByteArray out;
    QByteArray err;
};

// The real program, with no display to reach: what prints and exits must not need one.
Ran runTolvane(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // Naming xcb keeps Qt from falling back to a platform that needs no display. With DISPLAY
    // gone, a run that gets as far as creating its application object would abort, and the row
    // would fail on its status.
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(TOLVANE_PATH), arguments);
    // QVERIFY can only leave a function that returns void, so a hang aborts the whole test program
    // here.
    if (!process.waitForFinished(20000))
        qFatal("tolvane did not end");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyAppearance(*qApp); }
    void parse_data();
    void parse();
    void printsAndExits_data();
    void printsAndExits();
    void aboutShowsTheSameVersion();
    void filesBecomeInputs();
    void filesWaitForTheSetup();
};

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<dir>" is a temporary folder holding a.wav, -b.mp3 and c.txt
    QTest::addColumn<bool>("defer");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("text"); // what the text starts with
    QTest::addColumn<QStringList>("files");

    const QString version = u"tolvane " EXPECTED_VERSION "\n"_s;
    QTest::newRow("nothing") << QStringList{} << true << Action::Run << QString() << QStringList{};
    QTest::newRow("--version") << QStringList{u"--version"_s} << true << Action::Print << version << QStringList{};
    QTest::newRow("-v") << QStringList{u"-v"_s} << true << Action::Print << version << QStringList{};
    QTest::newRow("--help") << QStringList{u"--help"_s} << true << Action::Print << u"Usage: tolvane [options]"_s
                            << QStringList{};
    QTest::newRow("help wins over files") << QStringList{u"<dir>/a.wav"_s, u"-h"_s} << true << Action::Print
                                          << u"Usage: tolvane [options]"_s << QStringList{};
    QTest::newRow("files, made absolute") << QStringList{u"<dir>/a.wav"_s, u"c.txt"_s} << true << Action::Run
                                          << QString() << QStringList{u"<dir>/a.wav"_s, u"<dir>/c.txt"_s};
    QTest::newRow("a file named like an option, after --")
        << QStringList{u"--"_s, u"-b.mp3"_s} << true << Action::Run << QString() << QStringList{u"<dir>/-b.mp3"_s};
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << true << Action::Fail
                                    << u"tolvane: Unknown option 'bogus'."_s << QStringList{};
    // One dash and a long name may belong to Qt, so with defer set the parser postpones its
    // verdict. The next row passes false, and the same kind of word is then an error.
    QTest::newRow("maybe one of Qt's") << QStringList{u"-platform"_s, u"offscreen"_s} << true << Action::Defer
                                       << QString() << QStringList{};
    QTest::newRow("not Qt's either") << QStringList{u"-bogus"_s} << false << Action::Fail
                                     << u"tolvane: Unknown option 'bogus'."_s << QStringList{};
    QTest::newRow("missing file") << QStringList{u"<dir>/a.wav"_s, u"gone.wav"_s} << true << Action::Fail
                                  << u"tolvane: gone.wav is not a file"_s << QStringList{};
    QTest::newRow("a folder") << QStringList{u"<dir>"_s} << true << Action::Fail << u"tolvane: <dir> is not a file"_s
                              << QStringList{};
    // The newline and the escape character each turn into a question mark, which keeps a file name
    // from splitting the message or colouring the terminal.
    QTest::newRow("stays one line") << QStringList{u"two\nlines\x1b[31m"_s} << true << Action::Fail
                                    << u"tolvane: two?lines?[31m is not a file"_s << QStringList{};
    QTest::newRow("the launcher's --no-home")
        << QStringList{u"--no-home"_s} << true << Action::NoHome << QString() << QStringList{};
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, defer);
    QFETCH(Action, action);
    QFETCH(QString, text);
    QFETCH(QStringList, files);
    TempCwd cwd;
    for (const char* name : {"a.wav", "-b.mp3", "c.txt"})
        writeBytes(cwd.filePath(QString::fromLatin1(name)), "x");
    // The folder's name exists only now, after the table was built, so the placeholder is filled
    // in here in all three columns.
    arguments.replaceInStrings(u"<dir>"_s, cwd.path());
    files.replaceInStrings(u"<dir>"_s, cwd.path());
    text.replace(u"<dir>"_s, cwd.path());

    const CommandLine line = parseCommandLine(QStringList{u"tolvane"_s} + arguments, defer);
    QCOMPARE(line.action, action);
    // A prefix is enough for the help, which goes on after its usage line. An error has to match
    // to the last character, which is checked next.
    QVERIFY2(line.text.startsWith(text), qPrintable(line.text));
    if (action == Action::Fail)
        QCOMPARE(line.text, text);
    QCOMPARE(line.files, files);
}

void TestCommandLine::printsAndExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // what standard output starts with
    QTest::addColumn<QByteArray>("err"); // the whole of standard error
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << QByteArray("tolvane " EXPECTED_VERSION "\n")
                               << QByteArray();
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << QByteArray("Usage: tolvane [options] [FILE...]\n")
                            << QByteArray();
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << 2 << QByteArray()
                                    << QByteArray("tolvane: Unknown option 'bogus'.\n");
    QTest::newRow("not a file") << QStringList{u"/no/such/take.wav"_s} << 2 << QByteArray()
                                << QByteArray("tolvane: /no/such/take.wav is not a file\n");
}

void TestCommandLine::printsAndExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const Ran ran = runTolvane(arguments);
    QCOMPARE(ran.status, status);
    QVERIFY2(ran.out.startsWith(out), ran.out.constData());
    // Any text starts with the empty string, so the check above proves nothing for the failing
    // rows; this one makes sure they leave standard output empty.
    if (out.isEmpty())
        QCOMPARE(ran.out, QByteArray());
    QCOMPARE(ran.err, err);
    // The parser accepts --no-home, yet the help must not list it, while --version has to be
    // there.
    if (arguments.first() == u"--help"_s) {
        QVERIFY(ran.out.contains("--version"));
        QVERIFY(!ran.out.contains("no-home"));
    }
}

void TestCommandLine::aboutShowsTheSameVersion()
{
    const Ran ran = runTolvane({u"--version"_s});
    const QByteArray version = ran.out.trimmed().mid(QByteArray("tolvane ").size());
    QCOMPARE(version, QByteArray(EXPECTED_VERSION));
    Form2 about;
    QCOMPARE(about.findChild<QLabel*>(u"Label2"_s)->text(), u"Tolvane "_s + QString::fromLatin1(version));
}

// Named on the command line, files go where a drop puts them.
void TestCommandLine::filesBecomeInputs()
{
    TempCwd cwd;
    // A complete settings line lets start() open Form1 at once; without the file the setup form
    // would come first.
    writeBytes(u"tolvane.ini"_s, "\"/bin/true\",\"true\",\"/bin/true\",\"true\",\"A\",\"a@b\"\r\n");
    writeBytes(cwd.filePath(u"song.mp3"_s), "x");
    ScriptedPrompt prompt;
    RecordingMessages messages;
    JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    WindowFlow flow({prompt, messages, jobs, notifier, question}, settings);
    // song.mp3 has to land in Text15. notes.txt, which was never written, must cost one message
    // and not hold up the other file.
    flow.start({cwd.filePath(u"song.mp3"_s), cwd.filePath(u"notes.txt"_s)});
    QVERIFY(flow.form1() && flow.form1()->isVisible());
    QCOMPARE(flow.form1()->findChild<QLineEdit*>(u"Text15"_s)->text(), cwd.filePath(u"song.mp3"_s));
    QVERIFY(flow.form1()->findChild<QWidget*>(u"Frame1"_s)->isHidden());
    QCOMPARE(messages.sentences.size(), 1);
    QVERIFY(messages.sentences[0].contains(u"notes.txt"_s));
}

// With no tolvane.ini the setup form comes first, and the file has to be remembered until saving
// the setup opens Form1. A .wav goes to Text14, where the .mp3 above went to Text15.
void TestCommandLine::filesWaitForTheSetup()
{
    TempCwd cwd;
    writeBytes(cwd.filePath(u"take.wav"_s), "x");
    ScriptedPrompt prompt;
    RecordingMessages messages;
    JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    WindowFlow flow({prompt, messages, jobs, notifier, question}, settings);
    flow.start({cwd.filePath(u"take.wav"_s)});
    QVERIFY(!flow.form1() && flow.form3());
    // All four fields must hold something, or Command3 would answer with messages and leave the
    // setup open.
    for (const char* field : {"Text1", "Text2", "Text3", "Text4"})
        flow.form3()->findChild<QLineEdit*>(QString::fromLatin1(field))->setText(u"/bin/true"_s);
    QTest::mouseClick(flow.form3()->findChild<QWidget*>(u"Command3"_s), Qt::LeftButton);
    QVERIFY(flow.form1() && flow.form1()->isVisible());
    QCOMPARE(flow.form1()->findChild<QLineEdit*>(u"Text14"_s)->text(), cwd.filePath(u"take.wav"_s));
}

QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
