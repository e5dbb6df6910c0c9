/*
 * Checks what the main window's status bar and the jobs window tell the user while encoding jobs
 * run, end, fail or are stopped. A test that needs the window builds a fresh Rig, calls encode()
 * to start real child processes through the program's own button handler, then waits on the
 * finished spy or the status text, since news of a job comes through the event loop. The mode and
 * percentage travel to the child in environment variables, so they must be set before the click
 * that starts it. Two tests need no window: they call fitStatus() and outcomeText() directly to
 * check shortening and text direction.
 */
#include "Appearance.h"
#include "Form1.h"
#include "JobsWindow.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "StatusLabel.h"
#include "TempCwd.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolButton>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Puts U+2068 (first strong isolate) before the text and U+2069 (pop directional isolate) after
// it, as the program's sentences do around file names and tool output. Expected strings need these
// invisible marks too, or an exact comparison fails.
QString iso(const QString& text)
{
    return u'\u2068' + text + u'\u2069';
}

// The main window with the real runner, its encoder a stand-in tool.
struct Rig
{
    // The order of these members matters: tool takes its path from cwd, and finished connects to
    // jobs, so each must come after what it uses. Destruction runs the other way round.
    TempCwd cwd;
    StandIn tool{cwd.filePath(u"l3enc.exe"_s)};
    ScriptedPrompt prompt;
    RecordingMessages messages;
    JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    // Filled in the constructor's body, because the settings passed to it need the tool's path
    // first.
    std::unique_ptr<Form1> form1;
    // Connected for the rig's whole life, so its count is a running total: a test with two jobs
    // that end waits for 1, then for 2.
    QSignalSpy finished{&jobs, &JobRunner::finished};

    Rig()
    {
        settings.EncoderPath = tool.path();
        form1 = std::make_unique<Form1>(Seams{prompt, messages, jobs, notifier, question}, settings);
        form1->show();
        // A QVERIFY here would only leave the constructor, and the test would go on with a window
        // that is not ready; qFatal ends the program.
        if (!QTest::qWaitForWindowExposed(form1.get()))
            qFatal("the main window never showed");
    }
    ~Rig()
    {
        // Tests may return with "linger" jobs still running, also when a check fails half-way, so
        // the cleanup is here and not in the tests.
        for (const Job* job : jobs.runningJobs())
            jobs.stop(job->id);
        // Waiting this way keeps the event loop turning, which the runner needs to hear that its
        // processes have ended. After 20 seconds it gives up with a warning.
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 20000))
            qWarning("a job outlived its test");
        form1.reset();
        // The environment belongs to the whole test program, so values left here would reach the
        // jobs of the next test.
        qunsetenv("TOLVANE_STANDIN_MODE");
        qunsetenv("TOLVANE_STANDIN_PERCENT");
    }

    // "Encode It" on `input`, the stand-in acting in `mode`; a percent of 0 or more is the progress it prints.
    int encode(const QString& input, const QByteArray& mode, int percent = -1, const QString& output = {})
    {
        // A child process gets its copy of the environment when it starts, so changing these for a
        // later job leaves the jobs already running as they were.
        qputenv("TOLVANE_STANDIN_MODE", mode);
        if (percent >= 0)
            qputenv("TOLVANE_STANDIN_PERCENT", QByteArray::number(percent));
        else
            qunsetenv("TOLVANE_STANDIN_PERCENT");
        // Scripts both file choices before the click: the input as full path and bare name, then
        // the output path. Without an output argument only the last suffix is replaced, so "take
        // one.wav" gives "take one.mp3".
        form1->prompts().CommonDialog1.choice = {cwd.filePath(input), input};
        prompt.answer(cwd.filePath(output.isEmpty() ? QFileInfo(input).completeBaseName() + u".mp3"_s : output));
        // Connected just before the click, so it records this job's start alone. Nothing waits for
        // it: the start must be signalled before Command3_Click() returns.
        QSignalSpy started(&jobs, &JobRunner::started);
        form1->Command3_Click();
        if (started.isEmpty())
            qFatal("no job started");
        const int id = started.last().at(0).toInt();
        // The runner gives null for a job that has ended, so the pointer is tested before its
        // output is read.
        if (percent >= 0 && !QTest::qWaitFor([&] { return jobs.job(id) && jobs.job(id)->output.progress(); }, 10000))
            qFatal("no progress came");
        return id;
    }

    // Looks a control up by object name, in the main window unless another parent is given. A
    // missing control ends the program, so callers use the result without a null check.
    template <typename T = QWidget>
    T* find(const char* name, QWidget* in = nullptr) const
    {
        T* widget = (in ? in : form1.get())->findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    StatusLabel* label() const { return find<StatusLabel>("StatusText"); }
    // Null until the jobs window is first opened. After close() the window still exists, only
    // hidden, so the pointer can be used again.
    JobsWindow* jobsWindow() const { return form1->findChild<JobsWindow*>(); }
};

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data fills the table for its
// namesake, which then runs once for each row.
class TestJobsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyAppearance(*qApp); } // the program's own font and style
    void barFollowsTheJob_data();
    void barFollowsTheJob();
    void longNameKeepsThePercentage_data();
    void longNameKeepsThePercentage();
    void longNameKeepsHowItEnded_data();
    void longNameKeepsHowItEnded();
    void cutIsolateIsClosed();
    void stopFromTheBar();
    void clickAndKeyOpenTheJobsWindow();
    void jobsWindowShowsEveryJob();
    void stopFromTheJobsWindow();
    void toolTipIsPlainText();
    void isolatedTextKeepsTheSentenceInOrder_data();
    void isolatedTextKeepsTheSentenceInOrder();
};

void TestJobsWindow::barFollowsTheJob_data()
{
    QTest::addColumn<QList<int>>("percents"); // -1: a tool that prints no progress
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: a busy bar
    QTest::newRow("a percentage") << QList<int>{42} << u"Encoding \u2068a.wav\u2069: 42 %"_s << 42;
    // The expected text stops before the last digit of the seconds, so any time from 0:00 to 0:09
    // matches.
    QTest::newRow("no progress lines: busy")
        << QList<int>{-1} << u"Encoding \u2068a.wav\u2069: running for 0:0"_s << -1;
    // The files are named by position, so a.wav gets 60, b.wav 15 and c.wav 80; the smallest, 15,
    // belongs to b.wav, and the bar must name that one.
    QTest::newRow("three jobs: the least advanced")
        << QList<int>{60, 15, 80} << u"Encoding \u2068b.wav\u2069: 15 % (3 jobs running)"_s << 15;
}

void TestJobsWindow::barFollowsTheJob()
{
    QFETCH(QList<int>, percents);
    QFETCH(QString, text);
    QFETCH(int, value);
    Rig rig;
    QStatusBar* bar = rig.form1->statusBar();
    // Measured while no job runs, to be compared once the progress bar and the stop button have
    // appeared.
    const QSize client = rig.form1->centralWidget()->size();
    const int barHeight = bar->height();
    auto* progress = rig.find<QProgressBar>("StatusProgress");
    auto* stop = rig.find<QToolButton>("StatusStop");
    QVERIFY(!progress->isVisible() && !stop->isVisible());

    // Position 0 becomes a.wav, 1 becomes b.wav and so on. The jobs linger, so all of them are
    // still running when the bar is read.
    for (qsizetype i = 0; i < percents.size(); ++i)
        rig.encode(QString(QChar(char16_t(u'a' + i))) + u".wav"_s, "linger", percents[i]);
    QTRY_VERIFY(rig.form1->statusText().startsWith(text));
    QVERIFY(rig.label()->shownText().startsWith(text));
    QVERIFY(progress->isVisible() && stop->isVisible());
    if (value < 0) {
        // A QProgressBar whose minimum and maximum are both 0 draws a busy indicator instead of a
        // percentage.
        QCOMPARE(progress->maximum(), 0);
    } else {
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->value(), value);
    }
    QCOMPARE(stop->accessibleName(), u"Stop the job"_s);
    // The bar beside the text takes no room from the fixed client area.
    QCOMPARE(rig.form1->centralWidget()->size(), client);
    QCOMPARE(bar->height(), barHeight);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a client area of 300
    // rows from 0 has its bottom at 299, and the bar starts at 300.
    QCOMPARE(bar->geometry().top(), rig.form1->centralWidget()->geometry().bottom() + 1);
    QVERIFY(progress->geometry().right() < stop->geometry().left());
    QVERIFY(rig.label()->geometry().right() < progress->geometry().left());
}

void TestJobsWindow::longNameKeepsThePercentage_data()
{
    QTest::addColumn<bool>("afterAnOutcome");
    QTest::newRow("alone") << false;
    QTest::newRow("after a long failure") << true;
}

// CTest runs this once more at twice the scale (QT_SCALE_FACTOR=2).
void TestJobsWindow::longNameKeepsThePercentage()
{
    QFETCH(bool, afterAnOutcome);
    Rig rig;
    if (afterAnOutcome) {
        // Leaves the sentence of a failed job with a 150-letter name behind, so that the running
        // job's text has to compete with it for room.
        rig.encode(QString(150, u'r') + u".wav"_s, "fail");
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    }
    // 6 characters, 186 letters and 8 characters make 200. The distinct words at both ends show
    // later which parts of the name were kept.
    const QString name = u"Begin "_s + QString(186, u'm') + u" end.wav"_s;
    QCOMPARE(name.size(), 200);
    rig.encode(name, "linger", 42);
    // encode() has only waited for the runner to know the percentage; the window may show it a
    // moment later.
    QTRY_VERIFY(rig.form1->statusText().contains(u"42 %"_s));

    StatusLabel* label = rig.label();
    const QString shown = label->shownText();
    qInfo("scale %g: %s", label->devicePixelRatioF(), qPrintable(shown));
    QVERIFY2(shown.endsWith(u": 42 %"_s), qPrintable(shown));
    // Measured with the label's own font against the room inside its margins, since wider text
    // would be cut off when painted.
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    // Shortened in the middle: both ends of the name stay.
    QVERIFY2(shown.contains(u"Encoding \u2068Begin mm"_s) && shown.contains(u"m end.wav\u2069: 42 %"_s),
             qPrintable(shown));
    // Proves that the name really was shortened. In a window wide enough for the whole name the
    // checks above could pass without testing anything.
    QVERIFY(!shown.contains(name));
    // The label lies whole inside the window, left of the progress bar.
    QVERIFY(label->geometry().right() < rig.find("StatusProgress")->geometry().left());
    QVERIFY(label->mapTo(rig.form1.get(), label->rect().bottomRight()).x() < rig.form1->width());
    // The whole text is still there for assistive tools.
    QVERIFY(label->text().contains(name));
}

void TestJobsWindow::longNameKeepsHowItEnded_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("ready") << QByteArray("progress") << u"\u2068Begin mm"_s << u"m end.mp3\u2069 is ready."_s;
    // This row has words before the name as well as after it, so both must survive the cut. The
    // sentence names the output file, hence .mp3.
    QTest::newRow("stopped") << QByteArray("linger") << u"Stopped: \u2068Begin mm"_s
                             << u"m end.mp3\u2069 was not made."_s;
}

// With a long name, how a job ended is in the sentence's last words: they stay, and the name gives way.
void TestJobsWindow::longNameKeepsHowItEnded()
{
    QFETCH(QByteArray, mode);
    QFETCH(QString, start);
    QFETCH(QString, end);
    Rig rig;
    const QString name = u"Begin "_s + QString(186, u'm') + u" end.wav"_s;
    // No percentage is given, so encode() returns as soon as the job has started.
    const int id = rig.encode(name, mode);
    // A lingering job does not end by itself in this test, so it is stopped through the runner,
    // and the wait below then covers both rows.
    if (mode == "linger")
        rig.jobs.stop(id);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QTRY_VERIFY(rig.form1->statusText().endsWith(end));

    StatusLabel* label = rig.label();
    const QString shown = label->shownText();
    qInfo("scale %g: %s", label->devicePixelRatioF(), qPrintable(shown));
    QVERIFY2(shown.startsWith(start) && shown.endsWith(end), qPrintable(shown));
    QVERIFY(label->fontMetrics().horizontalAdvance(shown) <= label->contentsRect().width());
    // The name's isolate is closed before the words after it, so they keep their order.
    const QString before = shown.left(shown.size() - end.size());
    // The closing mark is part of `end`, so what stands before it must hold one opening mark more
    // than closing ones: in the "ready" row, one and none.
    QCOMPARE(before.count(u'\u2068'), before.count(u'\u2069') + 1);
}

void TestJobsWindow::cutIsolateIsClosed()
{
    // A short isolated name and a long plain tail: the cut takes the name's closing mark with it.
    const QString outcome = iso(QString(60, u'a')) + QString(20, u'a') + u" "_s + QString(120, u'b') + u" end."_s;
    StatusParts parts;
    parts.outcome = outcome;
    const QFontMetrics metrics(qApp->font());
    // A third of the sentence's width forces a cut from inside the first run of a's to inside the
    // b's, and the closing mark after the 60th a falls in the part removed.
    const QString shown = fitStatus(parts, metrics, metrics.horizontalAdvance(outcome) / 3);
    QVERIFY2(shown.startsWith(u"\u2068aaa"_s) && shown.endsWith(u"bbb end."_s), qPrintable(shown));
    // A closing mark must follow the ellipsis directly; without it the plain words behind would
    // count as part of the isolated name.
    QVERIFY2(shown.contains(u"…\u2069bbb"_s), qPrintable(shown));
}

void TestJobsWindow::stopFromTheBar()
{
    Rig rig;
    rig.encode(u"take one.wav"_s, "linger", 30);
    // The button is hidden while no job runs, so the click waits until it has appeared.
    QTRY_VERIFY(rig.find("StatusStop")->isVisible());
    QTest::mouseClick(rig.find("StatusStop"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    const QString stopped = u"Stopped: "_s + iso(u"take one.mp3"_s) + u" was not made."_s;
    QTRY_COMPARE(rig.form1->statusText(), stopped);
    QVERIFY(!rig.find("StatusProgress")->isVisible());
    // The stopped job must leave no output file under the name the user chose.
    QVERIFY(!QFile::exists(rig.cwd.filePath(u"take one.mp3"_s)));
    // A stop the user asked for in the active window needs no notification.
    QVERIFY(rig.notifier.notes.isEmpty());
}

void TestJobsWindow::clickAndKeyOpenTheJobsWindow()
{
    Rig rig;
    rig.encode(u"a.wav"_s, "linger", 10);
    // The window is made on demand: it does not exist before the first request.
    QVERIFY(!rig.jobsWindow());
    QTest::mouseClick(rig.label(), Qt::LeftButton);
    QTRY_VERIFY(rig.jobsWindow() && rig.jobsWindow()->isVisible());
    rig.jobsWindow()->close();
    QVERIFY(!rig.jobsWindow()->isVisible());

    // A shortcut works only in the active window, so the main window is brought back before Ctrl+J
    // is sent.
    rig.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.form1.get()));
    QTest::keyClick(rig.form1.get(), Qt::Key_J, Qt::ControlModifier);
    JobsWindow* window = rig.jobsWindow();
    QTRY_VERIFY(window->isVisible());
    // Of a window with a transient parent, qWaitForWindowActive() asks the parent.
    QTRY_VERIFY(window->isActiveWindow());
    auto* list = rig.find<QListWidget>("JobList", window);
    QCOMPARE(list->count(), 1);
    // The keyboard reaches every part, in order, and Escape closes the window.
    list->setFocus();
    QStringList order{QApplication::focusWidget()->objectName()};
    // Five Tabs from the list give the six names compared below. Each key goes to whatever has the
    // focus then, so a text box that kept Tab for itself, as an editable QPlainTextEdit does by
    // default, would break the order.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget()->objectName());
    }
    QCOMPARE(order, (QStringList{u"JobList"_s, u"JobCommandLine"_s, u"JobOutcome"_s, u"JobOutput"_s, u"JobStop"_s,
                                 u"JobsClose"_s}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!window->isVisible());
}

void TestJobsWindow::jobsWindowShowsEveryJob()
{
    Rig rig;
    const int ready = rig.encode(u"a.wav"_s, "progress");
    // Waiting for one job to end before the next starts keeps the three in a known order and
    // state: ready, failed, running.
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    const int failed = rig.encode(u"b.wav"_s, "fail");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 2, 10000);
    const int running = rig.encode(u"c.wav"_s, "linger", 64);
    rig.form1->showJobs();
    JobsWindow* window = rig.jobsWindow();
    QVERIFY(window);
    auto* list = rig.find<QListWidget>("JobList", window);
    auto* command = rig.find<QPlainTextEdit>("JobCommandLine", window);
    auto* outcome = rig.find<QLabel>("JobOutcome", window);
    auto* output = rig.find<QPlainTextEdit>("JobOutput", window);
    auto* progress = rig.find<QProgressBar>("JobProgress", window);
    auto* stop = rig.find<QPushButton>("JobStop", window);
    QCOMPARE(list->count(), 3);
    QCOMPARE(list->item(0)->text(), iso(u"a.mp3"_s) + u" is ready."_s);
    QCOMPARE(list->item(2)->text(), u"Encoding "_s + iso(u"c.wav"_s) + u": 64 %"_s);
    // With c.wav the only job still running, the window opens on it and not on the first row.
    QCOMPARE(window->selectedJob(), running);
    QVERIFY(progress->isVisible() && progress->value() == 64 && stop->isEnabled());

    window->selectJob(failed);
    const QString reason =
        u"standin: "_s + rig.cwd.filePath(u"b.wav"_s) + u" is not a sound file this stand-in reads"_s;
    // Ended jobs are still found through jobStatus(), which is where the window's text for them is
    // compared.
    QCOMPARE(command->toPlainText(), rig.form1->jobStatus().job(failed)->request.commandLine);
    QCOMPARE(outcome->text(), u"The encoder stopped: "_s + iso(reason) + u" (exit 1)"_s);
    QCOMPARE(output->toPlainText(), reason);
    QVERIFY(!progress->isVisible() && !stop->isEnabled());
    // All of it in full and selectable, with the keyboard too, never as markup.
    for (QPlainTextEdit* text : {command, output}) {
        QVERIFY(text->isReadOnly());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    }
    QVERIFY(outcome->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // A QLabel left on its default format guesses whether text is markup, and a file name or a
    // tool's message could look like it.
    QCOMPARE(outcome->textFormat(), Qt::PlainText);

    window->selectJob(ready);
    QCOMPARE(output->toPlainText(), u"standin: wrote everything"_s);
    QCOMPARE(outcome->text(), iso(u"a.mp3"_s) + u" is ready."_s);
}

void TestJobsWindow::stopFromTheJobsWindow()
{
    Rig rig;
    // The bar reports the second, the less advanced; the window stops the one chosen in it.
    const int first = rig.encode(u"a.wav"_s, "linger", 20);
    const int second = rig.encode(u"b.wav"_s, "linger", 10);
    rig.form1->showJobs();
    JobsWindow* window = rig.jobsWindow();
    // Of a window with a transient parent, qWaitForWindowActive() asks the parent.
    QTRY_VERIFY(window->isActiveWindow());
    auto* list = rig.find<QListWidget>("JobList", window);
    list->setFocus();
    // The window opens on the job that the status bar reports, here b.wav at 10 % and not a.wav at
    // 20 %.
    QCOMPARE(window->selectedJob(), second);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(window->selectedJob(), first);
    // The focus is still in the list, so this also shows that the shortcut works without moving to
    // the button first.
    QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // The runner forgets a job once it has ended, so null means that the first one is gone, while
    // the second must be untouched.
    QVERIFY(!rig.jobs.job(first) && rig.jobs.job(second)->running);
    QCOMPARE(list->item(0)->text(), u"Stopped: "_s + iso(u"a.mp3"_s) + u" was not made."_s);
    // The button follows the chosen job: it is disabled although another job is still running.
    QVERIFY(!rig.find<QPushButton>("JobStop", window)->isEnabled());
    QCOMPARE(rig.form1->jobStatus().reportedJob(), second);
}

void TestJobsWindow::toolTipIsPlainText()
{
    Rig rig;
    rig.encode(u"<h1>big <s>name.wav"_s, "");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // The rig has its own runner, and this is its first job, so its id is 1.
    const QString line = rig.form1->jobStatus().job(1)->request.commandLine;
    QVERIFY(line.contains(u"<h1>big <s>name.wav"_s));
    // Qt shows a tooltip that looks like markup as markup; what it shows must be the line itself.
    const QString tip = rig.form1->statusBar()->toolTip();
    // The file name's < and > must reach the tooltip escaped. Escaped text that Qt took for plain
    // would show the escapes themselves, so the tip must be recognised as markup and also turn
    // back into the exact line.
    QVERIFY(Qt::mightBeRichText(tip));
    QCOMPARE(QTextDocumentFragment::fromHtml(tip).toPlainText(), line);
}

void TestJobsWindow::isolatedTextKeepsTheSentenceInOrder_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<QString>("ours"); // words of ours that must read left to right
    // The bytes e2 80 ae are U+202E, the right-to-left override, in UTF-8. The literal is split
    // because the letters of "bad" are hexadecimal digits and would otherwise be read as part of
    // the last escape.
    QTest::newRow("an override in the tool's line") << u"/m/take one.mp3"_s
                                                    << QByteArray("l3enc: \xe2\x80\xae"
                                                                  "bad\n")
                                                    << u"(exit 1)"_s;
    QTest::newRow("an override in a file name") << u"/m/\u202etake.mp3"_s << QByteArray() << u" is ready."_s;
    // The name brings its own U+2069, which would end the isolate early and let the override after
    // it reverse " is ready." as well.
    QTest::newRow("a name that closes the isolate first")
        << u"/m/a\u2069\u202etake.mp3"_s << QByteArray() << u" is ready."_s;
}

void TestJobsWindow::isolatedTextKeepsTheSentenceInOrder()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, printed);
    QFETCH(QString, ours);
    // Filled in by hand as a job that has ended, so no process or window is needed.
    Job job;
    job.request.inputPath = u"/m/take one.wav"_s;
    job.request.outputPath = output;
    job.running = false;
    job.exited = true;
    // A row with printed output is a failure with exit status 1, which gives the "(exit 1)" it
    // looks for; the others end with 0 and read "is ready."
    job.exitStatus = printed.isEmpty() ? 0 : 1;
    job.output.append(printed);
    const QString text = outcomeText(job);
    const qsizetype at = text.indexOf(ours);
    QVERIFY(at > 0);

    // Lay the sentence out as a left-to-right label does, and see where our own words land.
    QTextLayout layout(text, QApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the sentence stays on one line, so positions along x can be compared.
    line.setLineWidth(100000);
    layout.endLayout();
    // Each cursor position must lie left of the next; in reversed text they would run the other
    // way. The outer edges are left out, because a position where two directions meet can be
    // ambiguous. For the 8 characters of "(exit 1)" this compares positions 1 to 7.
    for (qsizetype i = at + 1; i < at + ours.size() - 1; ++i)
        QVERIFY2(line.cursorToX(int(i)) < line.cursorToX(int(i + 1)), qPrintable(text));
}

// Supplies main() with a QApplication. The class with Q_OBJECT is defined in this source file, so
// its generated moc code has to be included here, after it.
QTEST_MAIN(TestJobsWindow)
#include "tst_jobswindow.moc"
