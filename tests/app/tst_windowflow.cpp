/*
 * Drives the program's windows from start to exit as a user would, and checks which window is
 * open, what was said and what lies in tolvane.ini. Flow bundles a WindowFlow with scripted
 * prompts, messages, questions and notifications, so no dialog blocks a test: an answer is queued
 * first, then the button is clicked. The temporary folder decides the path taken, with Form3 for
 * the setup when tolvane.ini is missing and Form1 when it is there. Closed windows go through
 * deferred deletion, so settle() has to run before a test asks whether one is gone.
 */
#include "Appearance.h"
#include "DesktopNotifier.h"
#include "FakeNotificationService.h"
#include "FileBytes.h"
#include "Messages.h"
#include "NoAccessOverride.h"
#include "ScriptedSeams.h"
#include "SettingsFile.h"
#include "StandIn.h"
#include "TempCwd.h"
#include "WindowFlow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Notes every window that becomes visible, so a test can tell what the user ever saw.
class ShowLog : public QObject
{
public:
    // A filter on the application object also sees events meant for other objects, which catches
    // windows the test has no pointer to. It has to be created before the flow it watches is
    // started, or the first window goes unnoticed.
    ShowLog() { qApp->installEventFilter(this); }
    ~ShowLog() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Child widgets get Show events as well, so isWindow() keeps top-level windows only.
        // Returning false lets the event go on to its window.
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            shown += watched->objectName();
        return false;
    }
};

// The order of the members matters: they are built top down and destroyed bottom up. The temporary
// folder is there before and after the rest, the scripted parts outlive the flow that uses them,
// and the spy is connected before a test can call start().
struct Flow
{
    TempCwd cwd;
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    WindowFlow flow{{prompt, messages, jobs, notifier, question}, settings};
    QSignalSpy finished{&flow, &WindowFlow::finished};

    // No event loop runs between a click and the checks that follow it, so deletions asked for
    // with deleteLater() are carried out here.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    template <typename T = QWidget>
    static T* in(QWidget* window, const char* name)
    {
        // A missing window or control ends the program with the control's name, where a null
        // pointer would crash without one.
        T* widget = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    void click(QWidget* window, const char* name) { QTest::mouseClick(in(window, name), Qt::LeftButton); }
    void type(QWidget* window, const char* name, const QString& text) { in<QLineEdit>(window, name)->setText(text); }
};

// The six fields in file order: encoder path and file name, decoder path and file name, user name,
// e-mail address; each in quotes, the line closed by CR LF.
const QByteArray savedLine("\"/opt/tools/l3enc.exe\",\"l3enc.exe\",\"/opt/tools/l3dec.exe\",\"l3dec.exe\","
                           "\"Ada Lovelace\",\"ada@example.org\"\r\n");

} // namespace

class TestWindowFlow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyAppearance(*qApp); }
    void firstRunThroughSetup();
    void validation_data();
    void validation();
    void failedSaveKeepsSetupOpen();
    void normalStartReadsSettings();
    void unreadableSettingsAreReported();
    void settingsProblemsAreReported_data();
    void settingsProblemsAreReported();
    void aboutAndBackKeepState_data();
    void aboutAndBackKeepState();
    void jobsEndingBehindAboutReachTheDesktop();
    void exitFromAbout();
    void exitFromMain_data();
    void exitFromMain();
    void setupClosedWithoutSaving_data();
    void setupClosedWithoutSaving();
};

void TestWindowFlow::firstRunThroughSetup()
{
    ShowLog log;
    Flow f;
    f.flow.start();
    Flow::settle();
    QVERIFY(!f.flow.form1());
    QVERIFY(f.flow.form3() && f.flow.form3()->isVisible());
    // Without an active window the application reports no focus widget, so the form's own record
    // of the focus is asked instead.
    QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget() : f.flow.form3()->focusWidget(),
             Flow::in(f.flow.form3(), "Command1"));

    // The answer has to be queued before the click, because the prompt is asked while the click is
    // being handled.
    f.prompt.answer(u"/opt/tools/l3enc.exe"_s);
    f.click(f.flow.form3(), "Command1");
    f.prompt.answer(u"/opt/tools/l3dec.exe"_s);
    f.click(f.flow.form3(), "Command2");
    QCOMPARE(Flow::in<QLineEdit>(f.flow.form3(), "Text2")->text(), u"/opt/tools/l3dec.exe"_s);
    f.type(f.flow.form3(), "Text3", u"Ada Lovelace"_s);
    f.type(f.flow.form3(), "Text4", u"ada@example.org"_s);
    f.click(f.flow.form3(), "Command3");
    Flow::settle();

    QVERIFY(f.messages.sentences.isEmpty());
    QCOMPARE(readBytes(u"tolvane.ini"_s), savedLine);
    QVERIFY(!f.flow.form3());
    QVERIFY(f.flow.form1() && f.flow.form1()->isVisible());
    // Two entries in this order also prove that Form1 wasn't shown behind the setup, not even for
    // a moment.
    QCOMPARE(log.shown, (QStringList{u"Form3"_s, u"Form1"_s}));
    // The new paths are in effect at once, and the main window starts from its design state.
    QCOMPARE(f.settings.EncoderPath, u"/opt/tools/l3enc.exe"_s);
    QCOMPARE(f.settings.DecoderPath, u"/opt/tools/l3dec.exe"_s);
    QVERIFY(Flow::in<QCheckBox>(f.flow.form1(), "Check1")->isChecked());
    QCOMPARE(Flow::in<QLineEdit>(f.flow.form1(), "Text4")->text(), u"44100"_s);
    QCOMPARE(f.finished.count(), 0);
}

void TestWindowFlow::validation_data()
{
    QTest::addColumn<QStringList>("fields"); // Text1..Text4; "<pick>" picks through the prompt
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QByteArray>("written"); // empty: nothing written

    const QString encMsg = u"You must select a path to l3enc.exe!"_s;
    const QString decMsg = u"You must select a path to l3dec.exe!"_s;
    const QString nameMsg = u"You must enter your name!"_s;
    const QString mailMsg = u"You must enter an email address!"_s;
    QTest::newRow("all empty: four messages in order")
        << QStringList{{}, {}, {}, {}} << QStringList{encMsg, decMsg, nameMsg, mailMsg} << QByteArray();
    QTest::newRow("only the e-mail empty")
        << QStringList{u"<pick>"_s, u"<pick>"_s, u"Ada"_s, {}} << QStringList{mailMsg} << QByteArray();
    QTest::newRow("picked, then emptied by hand")
        << QStringList{u"<pick, then clear>"_s, u"<pick>"_s, u"A"_s, u"m"_s} << QStringList{encMsg} << QByteArray();
    // Only empty text is refused; blanks are neither trimmed nor rejected and reach the file as
    // they are.
    QTest::newRow("blanks count as filled")
        << QStringList{u"<pick>"_s, u"<pick>"_s, u"  "_s, u" "_s} << QStringList{}
        << QByteArray("\"/opt/tools/l3enc.exe\",\"l3enc.exe\",\"/opt/tools/l3dec.exe\",\"l3dec.exe\",\"  \",\" \"\r\n");
    QTest::newRow("typed paths are stored as typed")
        << QStringList{u"/typed/l3enc.exe"_s, u"/typed/l3dec.exe"_s, u"Ada"_s, u"a@b"_s} << QStringList{}
        << QByteArray("\"/typed/l3enc.exe\",\"l3enc.exe\",\"/typed/l3dec.exe\",\"l3dec.exe\",\"Ada\",\"a@b\"\r\n");
}

void TestWindowFlow::validation()
{
    QFETCH(QStringList, fields);
    QFETCH(QStringList, messages);
    QFETCH(QByteArray, written);
    Flow f;
    f.flow.start();
    Form3* setup = f.flow.form3();
    const char* names[] = {"Text1", "Text2", "Text3", "Text4"};
    // Only the first two fields have a picker, so a "<pick" entry may stand only in the first two
    // places of a row.
    const char* pickers[] = {"Command1", "Command2"};
    const QString programs[] = {u"/opt/tools/l3enc.exe"_s, u"/opt/tools/l3dec.exe"_s};
    for (int i = 0; i < 4; ++i) {
        if (fields[i].startsWith(u"<pick"_s)) {
            f.prompt.answer(programs[i]);
            f.click(setup, pickers[i]);
            if (fields[i].contains(u"clear"_s))
                f.type(setup, names[i], {});
        } else {
            f.type(setup, names[i], fields[i]);
        }
    }
    f.click(setup, "Command3");
    Flow::settle();

    QCOMPARE(f.messages.sentences, messages);
    QCOMPARE(readBytes(u"tolvane.ini"_s), written);
    if (written.isEmpty()) {
        QVERIFY(f.flow.form3() && !f.flow.form1());
        QCOMPARE(Flow::in<QLineEdit>(setup, "Text3")->text(), fields[2].startsWith(u'<') ? QString() : fields[2]);
    } else {
        QVERIFY(!f.flow.form3() && f.flow.form1());
    }
}

void TestWindowFlow::failedSaveKeepsSetupOpen()
{
    Flow f;
    f.flow.start();
    Form3* setup = f.flow.form3();
    // The folder gets its final name only after start(), which must find no tolvane.ini if it is
    // to open the setup.
    QVERIFY(QDir().mkdir(u"blocker"_s));
    f.prompt.answer(u"/opt/tools/l3enc.exe"_s);
    f.click(setup, "Command1");
    f.prompt.answer(u"/opt/tools/l3dec.exe"_s);
    f.click(setup, "Command2");
    f.type(setup, "Text3", u"Ada"_s);
    f.type(setup, "Text4", u"ada@example.org"_s);
    // A directory where the file should go: the write fails as it would on a read-only disk.
    QVERIFY(QDir().rename(u"blocker"_s, u"tolvane.ini"_s));
    f.click(setup, "Command3");
    Flow::settle();

    QCOMPARE(f.messages.sentences, QStringList{u"The settings could not be saved."_s});
    QCOMPARE(f.flow.form3(), setup);
    QVERIFY(setup->isVisible() && !f.flow.form1());
    QCOMPARE(Flow::in<QLineEdit>(setup, "Text1")->text(), u"/opt/tools/l3enc.exe"_s);
    QCOMPARE(Flow::in<QLineEdit>(setup, "Text4")->text(), u"ada@example.org"_s);

    // Once the obstacle is gone the same press goes through, with nothing retyped.
    QVERIFY(QDir().rmdir(u"tolvane.ini"_s));
    f.click(setup, "Command3");
    Flow::settle();
    QCOMPARE(readBytes(u"tolvane.ini"_s),
             QByteArray("\"/opt/tools/l3enc.exe\",\"l3enc.exe\",\"/opt/tools/l3dec.exe\",\"l3dec.exe\","
                        "\"Ada\",\"ada@example.org\"\r\n"));
    QVERIFY(f.flow.form1() && !f.flow.form3());
}

void TestWindowFlow::normalStartReadsSettings()
{
    ShowLog log;
    Flow f;
    writeBytes(u"tolvane.ini"_s, savedLine);
    f.flow.start();
    Flow::settle();
    QVERIFY(f.flow.form1() && f.flow.form1()->isVisible());
    QVERIFY(!f.flow.form3() && !f.flow.form2());
    QCOMPARE(log.shown, QStringList{u"Form1"_s});
    QCOMPARE(f.settings.UserName, u"Ada Lovelace"_s);
    QCOMPARE(f.settings.DecoderPath, u"/opt/tools/l3dec.exe"_s);
    QCOMPARE(f.flow.form1()->focusWidget(), Flow::in(f.flow.form1(), "Command1"));
}

void TestWindowFlow::unreadableSettingsAreReported()
{
    Flow f;
    writeBytes(u"tolvane.ini"_s, savedLine);
    QVERIFY(QFile::setPermissions(u"tolvane.ini"_s, QFile::WriteOwner));
    // Root may read a file whatever its mode says, so this has to be active before start(), or the
    // write-only mode would prevent nothing.
    NoAccessOverride asPlainUser;
    QVERIFY(asPlainUser.isActive());
    f.flow.start();
    QCOMPARE(f.messages.sentences, QStringList{u"The settings could not be read."_s});
    // The main window still opens: the file is there, only its text is out of reach.
    QVERIFY(f.flow.form1() && f.flow.form1()->isVisible() && !f.flow.form3());
    QCOMPARE(f.settings.EncoderPath, QString());
}

void TestWindowFlow::settingsProblemsAreReported_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("setup"); // a mode, "chown" to give the file away, or empty
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("encoderPath");

    const QString saved = u"/opt/tools/l3enc.exe"_s;
    QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + savedLine << QString() << QString() << saved;
    QTest::newRow("NUL in a path") << QByteArray("\"/usr/bin/touch\0 x\",t,\"\",\"\",n,e\r\n", 29) << QString()
                                   << Messages::SettingsReadFailed.text() << QString();
    // 65536 blanks behind a valid line: the size alone gets the file refused, and not even the
    // good fields are used.
    QTest::newRow("over 64 KiB") << savedLine + QByteArray(64 * 1024, ' ') << QString()
                                 << Messages::SettingsReadFailed.text() << QString();
    // The sixth field is missing. That is worth a message, but the encoder path still counts,
    // unlike in the refused files.
    QTest::newRow("five fields") << QByteArray("\"/opt/tools/l3enc.exe\",a,b,c,d\r\n") << QString()
                                 << Messages::SettingsIncomplete.text() << saved;
    // With mode 0666 the encoder path in the file is not taken over; write access for the group
    // alone, in the next row, is no obstacle.
    QTest::newRow("every user may write")
        << savedLine << u"0666"_s << Messages::SettingsWritableByAll.text() << QString();
    QTest::newRow("group may write") << savedLine << u"0660"_s << QString() << saved;
    QTest::newRow("another user's") << savedLine << u"chown"_s << Messages::SettingsOtherUsersFile.text() << QString();
}

void TestWindowFlow::settingsProblemsAreReported()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, setup);
    QFETCH(QString, sentence);
    QFETCH(QString, encoderPath);
    Flow f;
    writeBytes(u"tolvane.ini"_s, text);
    if (setup == u"chown"_s) {
        if (geteuid() != 0)
            QSKIP("only root can give a file away");
        QCOMPARE(chown("tolvane.ini", 65534, 65534), 0);
    } else if (!setup.isEmpty()) {
        // The text is read as octal: "0660" gives 6*64 + 6*8 = 432, read and write for owner and
        // group. chmod sets it exactly, where a mode given at creation would pass through the
        // umask.
        QCOMPARE(chmod("tolvane.ini", setup.toUInt(nullptr, 8)), 0);
    }
    f.flow.start();
    QCOMPARE(f.messages.sentences, sentence.isEmpty() ? QStringList() : QStringList{sentence});
    // Whatever was found, the main window opens; a refused file leaves the settings empty.
    QVERIFY(f.flow.form1() && f.flow.form1()->isVisible() && !f.flow.form3());
    QCOMPARE(f.settings.EncoderPath, encoderPath);
}

void TestWindowFlow::aboutAndBackKeepState_data()
{
    QTest::addColumn<bool>("throughFrame");
    QTest::newRow("Back to Tolvane") << false;
    QTest::newRow("closing About through its frame") << true;
}

void TestWindowFlow::aboutAndBackKeepState()
{
    QFETCH(bool, throughFrame);
    Flow f;
    writeBytes(u"tolvane.ini"_s, savedLine);
    f.flow.start();
    Form1* main = f.flow.form1();
    // Changes several kinds of state before leaving: a check box, a text field, a picked file and
    // the visible frame. They are looked at again after the return.
    f.click(main, "Check3");
    f.type(main, "Text3", u"96000"_s);
    f.prompt.answer(u"/music/a.wav"_s);
    f.click(main, "Command9");
    f.click(main, "Command2");

    f.click(main, "Command8");
    QVERIFY(f.flow.form2() && f.flow.form2()->isVisible());
    QVERIFY(!main->isVisible());
    // About hides the main window and doesn't delete it; that is what keeps its state.
    QCOMPARE(f.flow.form1(), main);
    QCOMPARE(f.flow.form2()->focusWidget(), Flow::in(f.flow.form2(), "Command2"));

    if (throughFrame)
        f.flow.form2()->close();
    else
        f.click(f.flow.form2(), "Command2");
    Flow::settle();

    QVERIFY(!f.flow.form2());
    QCOMPARE(f.flow.form1(), main);
    QVERIFY(main->isVisible());
    QVERIFY(Flow::in<QCheckBox>(main, "Check3")->isChecked());
    QCOMPARE(Flow::in<QLineEdit>(main, "Text3")->text(), u"96000"_s);
    QCOMPARE(Flow::in<QLineEdit>(main, "Text14")->text(), u"/music/a.wav"_s);
    QCOMPARE(main->prompts().CommonDialog1.choice.FileName, u"/music/a.wav"_s);
    QVERIFY(!Flow::in(main, "Frame1")->isVisible() && Flow::in(main, "Frame2")->isVisible());
    QCOMPARE(f.finished.count(), 0);
}

// The real notifier, on a real private bus: each job that ends while About is open is one notification,
// and the main window tells them all when it comes back.
void TestWindowFlow::jobsEndingBehindAboutReachTheDesktop()
{
    FakeNotificationService desktop;
    QVERIFY2(desktop.startBus()
                 && desktop.startServer(FakeNotificationService::Answer::Always, {u"body"_s, u"actions"_s}),
             qPrintable(desktop.errorString()));
    // Has to come before the notifier is built and used, so that it talks to this private bus and
    // not to the desktop's.
    desktop.useAsSessionBus();
    // The jobs inherit the variable. Slow mode is meant to keep both running until About has
    // replaced the main window; a job that ended sooner would not end behind it.
    qputenv("TOLVANE_STANDIN_MODE", "slow");
    const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_STANDIN_MODE"); });

    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    ScriptedPrompt prompt;
    // Both presses of Command3 get the same output name, hence the two equal sentences at the end.
    prompt.answerAlways(cwd.filePath(u"take.mp3"_s));
    RecordingMessages messages;
    JobRunner jobs;
    DesktopNotifier notifier;
    ScriptedQuestion question;
    QList<QUrl> opened; // no file manager on this bus: the folder is opened instead
    notifier.setFolderOpener([&](const QUrl& folder) { opened.append(folder); });
    SettingsRecord settings;
    WindowFlow flow{{prompt, messages, jobs, notifier, question}, settings};
    // The flow already exists, but the settings are read in start(), so writing them here is early
    // enough. The decoder stays empty, as only the encoder runs.
    writeBytes(u"tolvane.ini"_s, "\"" + tool.path().toUtf8() + "\",\"l3enc.exe\",\"\",\"\",\"A\",\"a@b\"\r\n");
    flow.start();
    Form1* main = flow.form1();
    QVERIFY(main && main->isVisible());
    QSignalSpy finished(&jobs, &JobRunner::finished);
    Flow::in<QAbstractButton>(main, "Command3")->click();
    Flow::in<QAbstractButton>(main, "Command3")->click();
    Flow::in<QAbstractButton>(main, "Command8")->click(); // About
    QVERIFY(!main->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);

    // Notifications travel over the bus and may arrive after the job's own signal, so their number
    // is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(desktop.records().size(), 2, 5000);
    for (const NotificationRecord& note : desktop.records()) {
        QCOMPARE(note.appName, u"Tolvane"_s);
        QCOMPARE(note.summary, u"Encoder finished"_s);
        // U+2068 and U+2069 isolate the file name, so that a name in a right-to-left script
        // doesn't reorder the sentence around it.
        QCOMPARE(note.body, u"\u2068take.mp3\u2069 is ready."_s);
        // The list alternates between action key and label, so entry 0 is the first action's key;
        // value() gives an empty string, not a crash, when there are no actions.
        QCOMPARE(note.actions.value(0), QString::fromLatin1(DesktopNotifier::ShowInFolderAction));
    }
    // "Show in folder" on the first shows the folder the output was written to.
    QVERIFY2(
        desktop.invokeAction(desktop.records().first().id, QString::fromLatin1(DesktopNotifier::ShowInFolderAction)),
        qPrintable(desktop.errorString()));
    QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QDir::currentPath())});
    Flow::in<QAbstractButton>(flow.form2(), "Command2")->click(); // Back to Tolvane
    // Both sentences were kept while the window was hidden. The count below stays at 2: coming
    // back sends nothing more to the desktop.
    QCOMPARE(main->statusText(), u"\u2068take.mp3\u2069 is ready. \u2068take.mp3\u2069 is ready."_s);
    QCOMPARE(desktop.records().size(), 2);
}

void TestWindowFlow::exitFromAbout()
{
    Flow f;
    writeBytes(u"tolvane.ini"_s, savedLine);
    f.flow.start();
    f.click(f.flow.form1(), "Command8");
    f.click(f.flow.form2(), "Command1");
    Flow::settle();
    QCOMPARE(f.finished.count(), 1);
    QVERIFY(!f.flow.form1() && !f.flow.form2() && !f.flow.form3());
    // topLevelWidgets() includes hidden windows, so the main window waiting behind About has to be
    // deleted too, not just left out of sight.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
    QCOMPARE(readBytes(u"tolvane.ini"_s), savedLine);
}

void TestWindowFlow::exitFromMain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Exit button") << u"button"_s;
    QTest::newRow("File > Exit") << u"menu"_s;
    QTest::newRow("window frame") << u"frame"_s;
}

void TestWindowFlow::exitFromMain()
{
    QFETCH(QString, how);
    Flow f;
    writeBytes(u"tolvane.ini"_s, savedLine);
    f.flow.start();
    // All three ways must lead to the same end: one finished signal, not two, and no window left.
    if (how == u"button"_s)
        f.click(f.flow.form1(), "Command5");
    else if (how == u"menu"_s)
        f.flow.form1()->findChild<QAction*>(u"Exit_menu"_s)->trigger();
    else
        f.flow.form1()->close();
    Flow::settle();
    QCOMPARE(f.finished.count(), 1);
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestWindowFlow::setupClosedWithoutSaving_data()
{
    QTest::addColumn<bool>("throughFrame");
    QTest::newRow("Close Without Saving") << false;
    QTest::newRow("window frame") << true;
}

void TestWindowFlow::setupClosedWithoutSaving()
{
    QFETCH(bool, throughFrame);
    Flow f;
    f.flow.start();
    // Something is typed first, so the missing file at the end shows that closing doesn't save it.
    f.type(f.flow.form3(), "Text3", u"Ada"_s);
    if (throughFrame)
        f.flow.form3()->close();
    else
        f.click(f.flow.form3(), "Command4");
    Flow::settle();
    QCOMPARE(f.finished.count(), 1);
    QVERIFY(!f.flow.form1() && !f.flow.form3());
    QVERIFY(!QFile::exists(u"tolvane.ini"_s));
}

// QTEST_MAIN creates the QApplication that widgets need. The .moc file is included because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestWindowFlow)
#include "tst_windowflow.moc"
