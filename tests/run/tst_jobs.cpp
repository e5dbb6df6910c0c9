#include "FileBytes.h"
#include "JobRunner.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <sys/wait.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// A stand-in job and the runner that follows it.
struct JobRig
{
    TempCwd cwd;
    StandIn tool{cwd.filePath(u"l3 tool.exe"_s)};
    JobRunner jobs;
    QSignalSpy finished{&jobs, &JobRunner::finished};
    // What each job was when it ended; the runner forgets it right after telling.
    QList<Job> ended;

    explicit JobRig(const QByteArray& mode)
    {
        qputenv("TOLVANE_STANDIN_MODE", mode);
        QObject::connect(&jobs, &JobRunner::finished, [this](int id) { ended.append(*jobs.job(id)); });
    }
    ~JobRig() { qunsetenv("TOLVANE_STANDIN_MODE"); }

    std::optional<int> start(CoderKind kind = CoderKind::Encoder, const QString& input = u"take one.wav"_s,
                             const QString& output = u"take one.mp3"_s)
    {
        return jobs.start({kind,
                           tool.path(),
                           {input, output},
                           tool.path() + u' ' + input + u' ' + output,
                           cwd.filePath(input),
                           cwd.filePath(output)});
    }
};

Job endedJob(bool exited, int status, const QByteArray& printed, CoderKind kind = CoderKind::Encoder)
{
    Job job;
    job.request.kind = kind;
    job.request.inputPath = u"/m/take one.wav"_s;
    job.request.outputPath = u"/m/take one.mp3"_s;
    job.running = false;
    job.exited = exited;
    job.exitStatus = status;
    job.output.append(printed);
    return job;
}

} // namespace

class TestJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressLines_data();
    void progressLines();
    void tailKeepsTheEnd();
    void outcomeTexts_data();
    void outcomeTexts();
    void runningTexts();
    void progressThenSuccess();
    void messageThenFailure();
    void deathBySignal();
    void floodCostsNothing();
    void manyJobsLeaveNoZombie();
    void jobOutlivesTheProgram();
    void stagedStandardOutput_data();
    void stagedStandardOutput();
};

void TestJobs::progressLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("percent"); // -1: no progress line
    QTest::newRow("encoder") << QByteArray("l3enc: 42%") << 42;
    QTest::newRow("none yet") << QByteArray("l3dec: 0%") << 0;
    QTest::newRow("done") << QByteArray("l3dec: 100%") << 100;
    QTest::newRow("over 100") << QByteArray("l3dec: 101%") << -1;
    QTest::newRow("a message") << QByteArray("l3enc: cannot read in.wav") << -1;
    QTest::newRow("a message ending in %") << QByteArray("l3enc: 5 of 10%") << -1;
    QTest::newRow("no name") << QByteArray(": 42%") << -1;
    QTest::newRow("no digits") << QByteArray("l3enc: %") << -1;
    QTest::newRow("a sign") << QByteArray("l3enc: -4%") << -1;
}

void TestJobs::progressLines()
{
    QFETCH(QByteArray, line);
    QFETCH(int, percent);
    QCOMPARE(progressOf(line).value_or(-1), percent);
}

void TestJobs::tailKeepsTheEnd()
{
    OutputTail tail;
    tail.append("l3enc: 10%\nl3en");
    QCOMPARE(tail.progress().value_or(-1), 10);
    // A line split over two reads still counts once it is whole; CR ends a line too.
    tail.append("c: 55%\rhalf a line");
    QCOMPARE(tail.progress().value_or(-1), 55);
    QCOMPARE(tail.lastLine(), u"half a line"_s);
    tail.append(QByteArray(10 * OutputTail::Capacity, 'z') + "\nl3enc: the last word\n\n");
    QCOMPARE(tail.lastLine(), u"l3enc: the last word"_s);
    // A line that never ends, in pieces smaller than the capacity: only its end is kept.
    for (int i = 0; i < 40; ++i)
        tail.append(QByteArray(1024, 'y'));
    QCOMPARE(tail.lastLine().size(), OutputTail::Capacity);
}

void TestJobs::outcomeTexts_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<QString>("text");
    QTest::newRow("ready") << endedJob(true, 0, "l3enc: 100%\nl3enc: wrote take one.mp3\n")
                           << u"\u2068take one.mp3\u2069 is ready."_s;
    QTest::newRow("the tool's last line is the reason")
        << endedJob(true, 1, "l3enc: 10%\nl3enc: take one.wav is not a sound file this encoder reads\n")
        << u"The encoder stopped: \u2068l3enc: take one.wav is not a sound file this encoder reads\u2069 (exit 1)"_s;
    QTest::newRow("blank lines after it don't count")
        << endedJob(true, 2, "l3dec: -x is no switch\n\n \n", CoderKind::Decoder)
        << u"The decoder stopped: \u2068l3dec: -x is no switch\u2069 (exit 2)"_s;
    QTest::newRow("a reason holding %2 stays as it was")
        << endedJob(true, 1, "bad %2 %1\n") << u"The encoder stopped: \u2068bad %2 %1\u2069 (exit 1)"_s;
    QTest::newRow("nothing said") << endedJob(true, 3, "") << u"The encoder stopped (exit 3)."_s;
    QTest::newRow("a signal") << endedJob(false, 9, "l3dec: 40%\n", CoderKind::Decoder)
                              << u"The decoder was stopped by signal 9."_s;
    Job unplaced = endedJob(true, 0, "");
    unplaced.stagingError = u"Permission denied"_s;
    QTest::newRow("made, but not put in place")
        << unplaced << u"\u2068take one.mp3\u2069 was made, but could not be put in place: Permission denied"_s;
}

void TestJobs::outcomeTexts()
{
    QFETCH(Job, job);
    QFETCH(QString, text);
    QCOMPARE(outcomeText(job), text);
}

void TestJobs::runningTexts()
{
    Job a = endedJob(true, 0, "");
    a.running = true;
    a.started = QDateTime::fromSecsSinceEpoch(1000);
    QCOMPARE(runningText(a, 1, a.started.addSecs(65)), u"Encoding \u2068take one.wav\u2069: running for 1:05"_s);
    QCOMPARE(runningText(a, 1, a.started.addSecs(3725)), u"Encoding \u2068take one.wav\u2069: running for 1:02:05"_s);
    Job b = a;
    b.request.kind = CoderKind::Decoder;
    b.request.inputPath = u"/m/x.mp3"_s;
    b.output.append("l3dec: 42%\n");
    QCOMPARE(runningText(b, 2, a.started), u"Decoding \u2068x.mp3\u2069: 42 % (2 jobs running)"_s);
    // A window that shortens the name gives its own; a stop asked for is told until the job has ended.
    QCOMPARE(runningText(b, 1, a.started, u"x…3"_s), u"Decoding \u2068x…3\u2069: 42 %"_s);
    b.stopRequested = true;
    QCOMPARE(runningText(b, 1, a.started), u"Stopping \u2068x.mp3\u2069…"_s);
}

void TestJobs::progressThenSuccess()
{
    JobRig rig("progress");
    QList<int> seen;
    QObject::connect(&rig.jobs, &JobRunner::progressed, [&](int id) {
        if (const std::optional<int> percent = rig.jobs.job(id)->output.progress(); percent && !seen.contains(*percent))
            seen.append(*percent);
    });
    QVERIFY(rig.start());
    QCOMPARE(rig.jobs.runningJobs().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.last(), 100);
    QVERIFY(rig.ended[0].succeeded());
    QCOMPARE(outcomeText(rig.ended[0]), u"\u2068take one.mp3\u2069 is ready."_s);
    QVERIFY(rig.jobs.runningJobs().isEmpty());
}

void TestJobs::messageThenFailure()
{
    JobRig rig("fail");
    QVERIFY(rig.start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QVERIFY(!rig.ended[0].succeeded());
    QCOMPARE(
        outcomeText(rig.ended[0]),
        u"The encoder stopped: \u2068standin: take one.wav is not a sound file this stand-in reads\u2069 (exit 1)"_s);
}

void TestJobs::deathBySignal()
{
    JobRig rig("kill");
    QVERIFY(rig.start(CoderKind::Decoder));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QCOMPARE(outcomeText(rig.ended[0]), u"The decoder was stopped by signal 9."_s);
}

void TestJobs::floodCostsNothing()
{
    JobRig rig("flood");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(rig.start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 30000);
    QVERIFY(rig.ended[0].succeeded());
    QCOMPARE(rig.ended[0].output.lastLine(), u"standin: flooded"_s);
    qInfo("100 MB read in %lld ms", clock.elapsed());
}

void TestJobs::manyJobsLeaveNoZombie()
{
    JobRig rig("");
    for (int i = 0; i < 200; ++i)
        QVERIFY(rig.start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 200, 60000);
    for (const Job& job : rig.ended)
        QVERIFY(job.succeeded());
    errno = 0;
    QCOMPARE(waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

void TestJobs::jobOutlivesTheProgram()
{
    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOLVANE_STANDIN_MODE"_s, u"slow"_s);
    host.setProcessEnvironment(environment);
    host.start(QString::fromUtf8(TOLVANE_JOBHOST_PATH), {tool.path(), u"in.wav"_s, cwd.filePath(u"out.mp3"_s)});
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitCode(), 0);
    // The host is gone and the tool prints on into a closed pipe; it must neither die nor stop.
    QVERIFY(!QFile::exists(cwd.filePath(u"out.mp3"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(cwd.filePath(u"out.mp3"_s)), QByteArray("done\n"), 10000);
}

void TestJobs::stagedStandardOutput_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("placed");
    QTest::newRow("success puts it in place") << QByteArray("progress") << true;
    QTest::newRow("a failure leaves the old file") << QByteArray("fail") << false;
    QTest::newRow("a signal leaves the old file") << QByteArray("kill") << false;
}

void TestJobs::stagedStandardOutput()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, placed);
    JobRig rig(mode);
    writeBytes(rig.cwd.filePath(u"in.wav"_s), "sound");
    writeBytes(rig.cwd.filePath(u"out.wav"_s), "old");
    JobRequest request{CoderKind::Decoder,
                       rig.tool.path(),
                       {u"in.wav"_s, u"out.wav"_s},
                       {},
                       rig.cwd.filePath(u"in.wav"_s),
                       rig.cwd.filePath(u"out.wav"_s),
                       true,
                       true};
    QVERIFY(rig.jobs.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);

    QCOMPARE(rig.tool.procField(u"stdin"_s), rig.cwd.filePath(u"in.wav"_s));
    // The stand-in writes nothing on standard output, so a placed output is empty.
    QCOMPARE(readBytes(rig.cwd.filePath(u"out.wav"_s)), placed ? QByteArray() : QByteArray("old"));
    const QStringList left = QDir(rig.cwd.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        QVERIFY2(!name.startsWith(u".out.wav."_s), qPrintable(name));
}

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
