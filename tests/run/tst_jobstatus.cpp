#include "FileBytes.h"
#include "JobStatus.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// U+2068 ... U+2069 around a piece of outside text, as every sentence puts it.
QString iso(const QString& text)
{
    return u'\u2068' + text + u'\u2069';
}

// Stand-in jobs, the real runner, and the status that follows them.
struct StatusRig
{
    // The status refers to the runner and the notifier, so both are declared before it and outlive
    // it.
    TempCwd cwd;
    StandIn tool{cwd.filePath(u"l3 tool.exe"_s)};
    JobRunner jobs;
    RecordingNotifier notifier;
    JobStatus status{jobs, notifier};
    QSignalSpy finished{&jobs, &JobRunner::finished};

    // Starts as a visible window would; the notification test sets it anew for its own rows.
    StatusRig() { status.setShown(true); }
    // This body runs while all members still live, so the ends it waits for still reach the
    // runner, the status and connected lambdas. The 20 s leave room for a tool that ignores
    // SIGTERM and ends only with the SIGKILL 5 s later.
    ~StatusRig()
    {
        for (const Job* job : jobs.runningJobs())
            jobs.stop(job->id);
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 20000))
            qWarning("a job outlived its test");
        qunsetenv("TOLVANE_STANDIN_MODE");
        qunsetenv("TOLVANE_STANDIN_PERCENT");
    }

    // Starts the stand-in in `mode`; a percent of 0 or more makes a lingering one print that progress line.
    int start(const QByteArray& mode, const QString& input = u"take one.wav"_s, int percent = -1,
              const QString& output = u"take one.mp3"_s)
    {
        qputenv("TOLVANE_STANDIN_MODE", mode);
        // A rig can start several tools, so a percentage set for an earlier one has to be cleared
        // for a tool that should print none.
        if (percent >= 0)
            qputenv("TOLVANE_STANDIN_PERCENT", QByteArray::number(percent));
        else
            qunsetenv("TOLVANE_STANDIN_PERCENT");
        // The tool gets full paths as arguments here, so messages that repeat its input show the
        // whole path.
        const QString in = cwd.filePath(input), out = cwd.filePath(output);
        const std::optional<int> id =
            jobs.start({CoderKind::Encoder, tool.path(), {in, out}, tool.path() + u' ' + in + u' ' + out, in, out});
        // QVERIFY returns without a value and so cannot stand in a function that gives an int;
        // ending the program is the way out.
        if (!id)
            qFatal("the stand-in did not start");
        return *id;
    }
};

// True once no process has this pid, or only its zombie is left for its new parent to reap.
bool gone(qint64 pid)
{
    // The line has the form: pid, name in parentheses, state letter. The name may hold blanks and
    // parentheses itself, so the search is for the last closing one, and the state stands two
    // places on: in 812 (l3 tool.exe) Z 1 that is Z.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // If the process vanishes between opening and reading, no parenthesis is found, and that
    // counts as gone too.
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

// Leaves the kind at its default, which the sentences below call the encoder. With exited false,
// status is a signal number.
Job endedJob(const QString& input, const QString& output, bool exited, int status, const QByteArray& printed = {})
{
    Job job;
    job.request.inputPath = input;
    job.request.outputPath = output;
    job.running = false;
    job.exited = exited;
    job.exitStatus = status;
    job.output.append(printed);
    return job;
}

} // namespace

// Lets StopLeft be the type of a column in a test table.
Q_DECLARE_METATYPE(StopLeft)

class TestJobStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutControls_data();
    void withoutControls();
    void outcomeSentences_data();
    void outcomeSentences();
    void reportsTheLeastAdvanced_data();
    void reportsTheLeastAdvanced();
    void clockTicksWithoutProgress();
    void everyJobIsKept();
    void stopEndsTheWholeGroup_data();
    void stopEndsTheWholeGroup();
    void stopOnlyWhatRuns();
    void stopOutlastsTheProgram();
    void notificationRule_data();
    void notificationRule();
};

void TestJobStatus::withoutControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");
    QTest::newRow("plain") << u"l3enc: take one.wav"_s << u"l3enc: take one.wav"_s;
    // The whole sequence goes, not just the ESC; otherwise [1;31m would stay in the text.
    QTest::newRow("colours") << u"\x1b[1;31merror\x1b[0m: bad"_s << u"error: bad"_s;
    // The literal is split because a hexadecimal escape takes all hex digits that follow: \x07 and
    // b in one piece would be read as the single character 0x7b. The reset row is split before its
    // c for the same reason.
    QTest::newRow("a title set, ended by BEL") << u"a\x1b]0;owned\x07"_s
                                                  u"b"_s
                                               << u"ab"_s;
    QTest::newRow("a title set, ended by ST") << u"a\x1b]2;owned\x1b\\b"_s << u"ab"_s;
    QTest::newRow("a reset") << u"a\x1b"_s
                                u"cb"_s
                             << u"ab"_s;
    // U+009B opens a sequence by itself, without an ESC, so 2J has to vanish with it.
    QTest::newRow("8-bit CSI") << u"a\u009b2Jb"_s << u"ab"_s;
    QTest::newRow("C0, DEL and C1") << u"a\x01\x07\x08\x7f\u0085b\r\n"_s << u"ab"_s;
    QTest::newRow("a tab is a blank") << u"a\tb"_s << u"a b"_s;
    // Drawn as a line break, either would push the rest of the one-line sentence out of sight.
    QTest::newRow("a line or paragraph separator is a blank") << u"a\u2028b\u2029c"_s << u"a b c"_s;
    // Nothing follows the ESC, so looking for the rest of a sequence must stop at the end of the
    // text.
    QTest::newRow("ESC at the end") << u"ab\x1b"_s << u"ab"_s;
    QTest::newRow("letters of any script stay")
        << u"Ärger \u05e9\u05dc\u05d5\u05dd"_s << u"Ärger \u05e9\u05dc\u05d5\u05dd"_s;
}

void TestJobStatus::withoutControls()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    // Qualified because the test slot of the same name hides the function.
    QCOMPARE(Tolvane::withoutControls(text), clean);
}

void TestJobStatus::outcomeSentences_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<StopLeft>("left");
    QTest::addColumn<QString>("text");
    const QString in = u"/m/take one.wav"_s, out = u"/m/take one.mp3"_s;
    const StopLeft nothing = StopLeft::Nothing;

    QTest::newRow("beside the input") << endedJob(in, out, true, 0) << nothing
                                      << iso(u"take one.mp3"_s) + u" is ready."_s;
    // The output's folder is told only when it differs from the input's, here /out against /m.
    QTest::newRow("elsewhere: the folder is named")
        << endedJob(in, u"/out/take one.mp3"_s, true, 0) << nothing
        << iso(u"take one.mp3"_s) + u" is ready in "_s + iso(u"/out"_s) + u'.';
    // The path reduces to /m/take one.mp3, so the folders are compared after tidying and not as
    // they were typed.
    QTest::newRow("the same folder spelled otherwise")
        << endedJob(in, u"/m/./x/../take one.mp3"_s, true, 0) << nothing << iso(u"take one.mp3"_s) + u" is ready."_s;
    Job unplaced = endedJob(in, u"/out/take one.mp3"_s, true, 0);
    unplaced.stagingError = u"Permission denied"_s;
    QTest::newRow("made elsewhere, not put in place")
        << unplaced << nothing
        << iso(u"take one.mp3"_s) + u" could not be put in place in "_s + iso(u"/out"_s)
               + u", so the result was discarded: Permission denied"_s;

    // A stop replaces the usual sentence about the signal, since the user asked for that end.
    Job stopped = endedJob(in, out, false, SIGTERM);
    stopped.stopRequested = true;
    QTest::newRow("stopped") << stopped << nothing << u"Stopped: "_s + iso(u"take one.mp3"_s) + u" was not made."_s;
    // The same job with a different StopLeft: the text cannot promise a complete file, nor say
    // that none was made.
    QTest::newRow("stopped, and a foreign tool's file is there")
        << stopped << StopLeft::Unknown
        << u"Stopped: "_s + iso(u"take one.mp3"_s) + u" is there, but the tool may not have finished it."_s;
    Job stoppedElsewhere = stopped;
    stoppedElsewhere.request.outputPath = u"/out/take one.mp3"_s;
    QTest::newRow("stopped elsewhere") << stoppedElsewhere << nothing
                                       << u"Stopped: "_s + iso(u"take one.mp3"_s) + u" was not made in "_s
                                              + iso(u"/out"_s) + u'.';
    // An exit code of 0 wins over the requested stop, as the result is complete.
    Job finishedFirst = endedJob(in, out, true, 0);
    finishedFirst.stopRequested = true;
    QTest::newRow("the tool finished before the stop reached it")
        << finishedFirst << nothing << iso(u"take one.mp3"_s) + u" is ready."_s;
    // With any other exit the stop wins, and the tool's own message is not shown as the reason.
    Job stoppedFailed = endedJob(in, out, true, 1, "l3enc: interrupted\n");
    stoppedFailed.stopRequested = true;
    QTest::newRow("a stopped tool that exits 1 is still stopped")
        << stoppedFailed << nothing << u"Stopped: "_s + iso(u"take one.mp3"_s) + u" was not made."_s;

    // Outside text can neither act as a terminal would, nor reorder the sentence around it.
    QTest::newRow("a reason in colour, with a right-to-left override")
        << endedJob(in, out, true, 1,
                    "\x1b[31mbad\x1b[0m \xe2\x80\xae"
                    "evil\n")
        << nothing << u"The encoder stopped: "_s + iso(u"bad \u202eevil"_s) + u" (exit 1)"_s;
    // An unmatched U+2069 would end the isolate early and let U+202E reorder the rest of the
    // sentence, so it is dropped. The override may stay, because the isolate around the name
    // confines it.
    QTest::newRow("a name that closes the isolate itself")
        << endedJob(in, u"/m/a\u2069\u202eb.mp3"_s, true, 0) << nothing << iso(u"a\u202eb.mp3"_s) + u" is ready."_s;
    // U+2067 opens an isolate that the name never closes. One U+2069 is added at its end, or the
    // closing mark of the sentence would be used up by the inner isolate.
    QTest::newRow("a name that opens one")
        << endedJob(in, u"/m/a\u2067b.mp3"_s, true, 0) << nothing << iso(u"a\u2067b.mp3\u2069"_s) + u" is ready."_s;
    QTest::newRow("a name with controls") << endedJob(in, u"/m/take\x07\x1b]0;t\x07 one.mp3"_s, true, 0) << nothing
                                          << iso(u"take one.mp3"_s) + u" is ready."_s;
}

void TestJobStatus::outcomeSentences()
{
    QFETCH(Job, job);
    QFETCH(StopLeft, left);
    QFETCH(QString, text);
    QCOMPARE(outcomeText(job, left), text);
}

void TestJobStatus::reportsTheLeastAdvanced_data()
{
    QTest::addColumn<QList<int>>("percents"); // -1: a tool that prints no progress
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("text");
    QTest::newRow("one job") << QList<int>{42} << 0 << u"Encoding \u2068a.wav\u2069: 42 %"_s;
    // The lowest of 70, 20 and 45 is the second, so index 1 and b.wav are reported.
    QTest::newRow("the least advanced of three")
        << QList<int>{70, 20, 45} << 1 << u"Encoding \u2068b.wav\u2069: 20 % (3 jobs running)"_s;
    // No progress ranks below even 10 %, and with no percentage to show the text falls back to the
    // clock, whose changing time the test replaces by a star.
    QTest::newRow("one without progress is behind them all")
        << QList<int>{30, -1, 10} << 1 << u"Encoding \u2068b.wav\u2069: running for * (3 jobs running)"_s;
    // b was reported while it printed nothing yet; as far along as a, it stays, so the bar does not swap.
    QTest::newRow("of equals, the one reported already")
        << QList<int>{40, 40} << 1 << u"Encoding \u2068b.wav\u2069: 40 % (2 jobs running)"_s;
}

void TestJobStatus::reportsTheLeastAdvanced()
{
    QFETCH(QList<int>, percents);
    QFETCH(int, reported);
    QFETCH(QString, text);
    StatusRig rig;
    QList<int> ids;
    for (qsizetype i = 0; i < percents.size(); ++i) {
        // The names run a.wav, b.wav, c.wav in the order of the starts, so an index in the table
        // also gives the name in the text.
        ids.append(rig.start("linger", QString(QChar(char16_t(u'a' + i))) + u".wav"_s, percents[i]));
        // Waiting for each progress line before the next start fixes the order of events. In the
        // row of equals, a stands at 40 when b starts with nothing, so b becomes the reported one
        // before it reaches 40 too. A tool without progress has nothing to wait for.
        if (percents[i] >= 0)
            QTRY_VERIFY_WITH_TIMEOUT(rig.jobs.job(ids.last())->output.progress(), 10000);
    }
    QCOMPARE(rig.status.runningCount(), percents.size());
    QCOMPARE(rig.status.reportedJob(), ids[reported]);
    QCOMPARE(rig.status.percent().value_or(-1), percents[reported]);
    QString shown = rig.status.runningText();
    shown.replace(QRegularExpression(u"running for \\d+:\\d\\d"_s), u"running for *"_s);
    QCOMPARE(shown, text);
    // While a job runs, the general text is the running text.
    QCOMPARE(rig.status.text(), rig.status.runningText());
    QCOMPARE(rig.status.commandLine(), rig.jobs.job(ids[reported])->request.commandLine);
}

void TestJobStatus::clockTicksWithoutProgress()
{
    QStringList told; // the text each time the status says it changed; outlives the rig, which may still tell
    StatusRig rig;
    QObject::connect(&rig.status, &JobStatus::changed, [&] { told.append(rig.status.runningText()); });
    // The start must already make the status tell of a change: the next line reads the last text
    // told, and there has to be one.
    rig.start("linger");
    QVERIFY(told.last().endsWith(u"running for 0:00"_s));
    // Nothing is printed, and still the status tells of the time moving on.
    QTRY_VERIFY_WITH_TIMEOUT(!told.last().endsWith(u"running for 0:00"_s), 10000);
    QVERIFY(told.last().startsWith(u"Encoding \u2068take one.wav\u2069: running for 0:0"_s));
    // The tool has printed nothing, so the changes came from the status's own clock and not from
    // output.
    QCOMPARE(rig.jobs.job(rig.status.reportedJob())->output.lastLine(), QString());
}

void TestJobStatus::everyJobIsKept()
{
    StatusRig rig;
    // The second job starts after the first has ended, so the order of the ends, and with it the
    // last outcome, is certain.
    const int ready = rig.start("progress", u"a.wav"_s, -1, u"a.mp3"_s);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    const int failed = rig.start("fail", u"b.wav"_s, -1, u"b.mp3"_s);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 2, 10000);

    // The runner has forgotten both; the status has not.
    QVERIFY(!rig.jobs.job(ready) && !rig.jobs.job(failed));
    // In the order of the starts, with ended jobs still listed.
    QCOMPARE(rig.status.jobIds(), (QList<int>{ready, failed}));
    QVERIFY(!rig.status.isRunning(ready));
    QCOMPARE(rig.status.jobText(ready), iso(u"a.mp3"_s) + u" is ready."_s);
    const QString reason =
        u"standin: "_s + rig.cwd.filePath(u"b.wav"_s) + u" is not a sound file this stand-in reads"_s;
    QCOMPARE(rig.status.jobText(failed), u"The encoder stopped: "_s + iso(reason) + u" (exit 1)"_s);
    // With nothing running, the text is the outcome of the job that ended last.
    QCOMPARE(rig.status.text(), rig.status.jobText(failed));
    // What the tools printed, without the progress lines the bar has shown already.
    QCOMPARE(rig.status.outputText(ready), u"standin: wrote everything"_s);
    QCOMPARE(rig.status.outputText(failed), reason);
    QCOMPARE(rig.status.job(failed)->request.inputPath, rig.cwd.filePath(u"b.wav"_s));
    QCOMPARE(rig.status.commandLine(), rig.status.job(failed)->request.commandLine);
    // 0 stands for no running job.
    QCOMPARE(rig.status.reportedJob(), 0);
}

void TestJobStatus::stopEndsTheWholeGroup_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("child");
    QTest::addColumn<QString>("outcome");
    const QString notMade = u"Stopped: "_s + iso(u"take one.mp3"_s) + u" was not made."_s;
    // The signal column is the one that ends the tool itself. A child in its group may need the
    // later SIGKILL although the tool went with SIGTERM, as in the orphan row.
    QTest::newRow("a tool that takes SIGTERM") << QByteArray("linger") << SIGTERM << false << notMade;
    QTest::newRow("a tool that ignores it") << QByteArray("stubborn") << SIGKILL << true << notMade;
    QTest::newRow("a child in its group that ignores it") << QByteArray("orphan") << SIGTERM << true << notMade;
    QTest::newRow("a foreign tool that left a file")
        << QByteArray("partial") << SIGTERM << false
        << u"Stopped: "_s + iso(u"take one.mp3"_s) + u" is there, but the tool may not have finished it."_s;
}

void TestJobStatus::stopEndsTheWholeGroup()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, signal);
    QFETCH(bool, child);
    QFETCH(QString, outcome);
    QList<Job> ended; // outlives the rig, whose jobs may still end as it goes
    StatusRig rig;
    QObject::connect(&rig.jobs, &JobRunner::finished, [&](int id) { ended.append(*rig.jobs.job(id)); });
    // The progress line is the sign that the tool is up. A stop sent sooner might end a stubborn
    // tool before it ignores SIGTERM.
    const int id = rig.start(mode, u"take one.wav"_s, 5);
    QTRY_VERIFY_WITH_TIMEOUT(rig.jobs.job(id)->output.progress(), 10000);
    qint64 childPid = 0;
    if (child) {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rig.tool.path() + u".child"_s), 10000);
        childPid = readBytes(rig.tool.path() + u".child"_s).toLongLong();
        // Shows that the child lives before the stop, without which finding it gone later would
        // prove nothing.
        QVERIFY(!gone(childPid));
    }

    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.status.stop(id));
    // The text changes at once, before the tool has reacted.
    QVERIFY(rig.status.runningText().startsWith(u"Stopping "_s));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 20000);
    QCOMPARE(ended[0].exited, false);
    QCOMPARE(ended[0].exitStatus, signal);
    // The clock was started before stop(), so it cannot come out too short: less than 5000 ms
    // means that the grace period was cut.
    if (signal == SIGKILL)
        QVERIFY2(clock.elapsed() >= 5000, "SIGKILL came before the tool had its 5 s");
    // Waits on its own, since finished tells of the tool, and a child that ignores SIGTERM may
    // still be alive then.
    if (child)
        QTRY_VERIFY_WITH_TIMEOUT(gone(childPid), 20000);
    QCOMPARE(rig.status.jobText(id), outcome);
    QCOMPARE(rig.status.outcome(), outcome);
    // Whatever the tool left is its own: Tolvane deletes nothing.
    QCOMPARE(QFile::exists(rig.cwd.filePath(u"take one.mp3"_s)), mode == "partial");
}

void TestJobStatus::stopOnlyWhatRuns()
{
    StatusRig rig;
    // No job has been started, so the number is unknown; the answer is false.
    QVERIFY(!rig.status.stop(1));
    const int id = rig.start("");
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // A stop that comes too late is refused and does not turn the outcome into a stopped one.
    QVERIFY(!rig.status.stop(id));
    QCOMPARE(rig.status.jobText(id), iso(u"take one.mp3"_s) + u" is ready."_s);
}

// A user who quits right after Stop still gets the tool stopped: its SIGKILL comes as the runner goes.
void TestJobStatus::stopOutlastsTheProgram()
{
    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOLVANE_STANDIN_MODE"_s, u"stubborn"_s);
    environment.insert(u"TOLVANE_STANDIN_PERCENT"_s, u"1"_s);
    // Makes the host stop its job and quit without waiting for the tool.
    environment.insert(u"TOLVANE_JOBHOST_STOP"_s, u"1"_s);
    host.setProcessEnvironment(environment);
    host.start(QString::fromUtf8(TOLVANE_JOBHOST_PATH), {tool.path(), u"in.wav"_s, cwd.filePath(u"out.mp3"_s)});
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(tool.ran());
    const qint64 pid = tool.procField(u"pid"_s).toLongLong();
    // A missing field would read as 0, for which gone() is true at once, and the wait below would
    // pass without showing anything.
    QVERIFY(pid > 0);
    // It ignores SIGTERM and would sleep on for a minute.
    QTRY_VERIFY_WITH_TIMEOUT(gone(pid), 10000);
}

void TestJobStatus::notificationRule_data()
{
    QTest::addColumn<bool>("watched");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("notes");
    QTest::newRow("watched: nothing for the desktop") << true << true << false << 0;
    QTest::newRow("nobody looks") << false << true << false << 2;
    // One note for each failed job, as in the row above; being hidden also changes what the status
    // tells on return.
    QTest::newRow("hidden: told on return too") << false << false << false << 2;
    QTest::newRow("a stop the user asked for") << false << true << true << 0;
}

void TestJobStatus::notificationRule()
{
    QFETCH(bool, watched);
    QFETCH(bool, shown);
    QFETCH(bool, stopped);
    QFETCH(int, notes);
    StatusRig rig;
    // The status gets a function to ask, not a fixed value, since whether somebody looks can
    // change while a job runs.
    rig.status.setWatched([watched] { return watched; });
    rig.status.setShown(shown);
    for (const QString& input : {u"a.wav"_s, u"b.wav"_s}) {
        // A tool to be stopped has to linger until the stop arrives, while a failing one ends by
        // itself.
        const int id = rig.start(stopped ? "linger" : "fail", input);
        if (stopped)
            QVERIFY(rig.status.stop(id));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 2, 10000);

    // Both tools run side by side and may end in either order, so the expected texts follow the
    // ids recorded by the spy and not the order of the starts.
    QStringList outcomes; // in the order the jobs ended
    for (const QList<QVariant>& end : std::as_const(rig.finished))
        outcomes.append(rig.status.jobText(end.at(0).toInt()));
    QCOMPARE(rig.notifier.notes.size(), notes);
    for (qsizetype i = 0; i < notes; ++i)
        QCOMPARE(rig.notifier.notes[i], u"Encoder failed|"_s + outcomes[i]);
    // Holds while hidden too: until the return, the text is the last outcome alone.
    QCOMPARE(rig.status.text(), outcomes.last());
    // Back from hiding, both are told, not only the last.
    rig.status.setShown(true);
    // If the status was shown all along, the second setShown(true) changes nothing and the last
    // outcome stays. After hiding, both outcomes are joined by a blank, in the order they came.
    QCOMPARE(rig.status.text(), shown ? outcomes.last() : outcomes.join(u' '));
}

QTEST_GUILESS_MAIN(TestJobStatus)
#include "tst_jobstatus.moc"
