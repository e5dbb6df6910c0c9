#include "FileBytes.h"
#include "JobRunner.h"
#include "ReadOnlyFolder.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// A stand-in job and the runner that follows it.
struct JobRig
{
    // The order of these members matters: the tool's path is built from cwd, and on the way out
    // the runner is destroyed before the folder its jobs write to.
    TempCwd cwd;
    // The blank in the name makes a start fail if the program path were ever split into words.
    StandIn tool{cwd.filePath(u"l3 tool.exe"_s)};
    JobRunner jobs;
    // Tests wait on the count of this spy rather than on a fixed delay.
    QSignalSpy finished{&jobs, &JobRunner::finished};
    // What each job was when it ended; the runner forgets it right after telling.
    QList<Job> ended;

    // The mode travels through this process's environment, which the tool inherits, so it has to
    // be set before a start and is the same for all jobs of one rig.
    explicit JobRig(const QByteArray& mode)
    {
        qputenv("TOLVANE_STANDIN_MODE", mode);
        // Called directly within the signal, while job(id) still finds the job. A queued call
        // would come too late and dereference a job the runner has dropped.
        QObject::connect(&jobs, &JobRunner::finished, [this](int id) { ended.append(*jobs.job(id)); });
    }
    // Unset again so that the mode does not leak into a later test, whose tool would inherit it.
    ~JobRig() { qunsetenv("TOLVANE_STANDIN_MODE"); }

    // The tool gets the names as given, relative by default, while the runner gets full paths.
    // Both mean the same file because the working directory is cwd. The result is empty when the
    // runner refuses the start.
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

// A -sto run of the stand-in, reading in.wav as its standard input and writing out.wav.
JobRequest stagedRequest(const JobRig& rig, const QString& output = u"out.wav"_s, const QString& input = u"in.wav"_s)
{
    return {CoderKind::Decoder,
            rig.tool.path(),
            {input, u"side.txt"_s},
            {},
            rig.cwd.filePath(input),
            rig.cwd.filePath(output),
            true,
            true};
}

// The descriptors this process has open.
int openFdCount()
{
    // The listing itself holds a descriptor that is counted too, so compare two results with each
    // other and don't read one as an exact number. QDir::System is needed because links to pipes
    // and sockets point to no path and would be skipped as broken.
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// What a staging could leave behind in a folder: hidden files.
QStringList leftovers(const QString& folder)
{
    // A folder that does not exist gives an empty list, so a caller may ask about folders that its
    // case never made.
    return QDir(folder).entryList({u".*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets a signal's disposition for the fixture's lifetime.
class SignalDisposition
{
public:
    SignalDisposition(int signal, void (*handler)(int))
        : m_signal(signal)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        // The previous action is kept whole, so the destructor restores flags and mask along with
        // the handler.
        sigaction(signal, &action, &m_old);
    }
    ~SignalDisposition() { sigaction(m_signal, &m_old, nullptr); }

private:
    int m_signal;
    struct sigaction m_old = {};
};

// Follows links, so asking about a link gives its target's mode. The mask keeps the permission
// bits and set-id and sticky bits but drops the file type. A failure gives 0, which differs from
// the modes the tests expect.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Builds a Job as the runner would leave it, without a process. With exited false, status is the
// number of the signal that ended the tool: (false, 9) reads as signal 9, (true, 1) as exit 1. The
// printed text goes through append(), as real output does.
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

// The object keeps no state between tests. A slot ending in _data fills the table for the slot it
// is named after, which then runs once for each row.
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
    void stagedJobOutlivesTheProgram();
    void stagedStandardOutput_data();
    void stagedStandardOutput();
    void stagedOutputRules_data();
    void stagedOutputRules();
    void outputTurnsIntoAFolder();
    void reapedByAnother_data();
    void reapedByAnother();
    void fifoInputDoesNotBlock();
    void childGetsOnlyItsOwn();
    void refusedStartLeavesNothing();
};

void TestJobs::progressLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("percent"); // -1: no progress line
    QTest::newRow("encoder") << QByteArray("l3enc: 42%") << 42;
    // Zero percent is real progress and must stay distinct from no progress, which is why the
    // table uses -1 for the latter.
    QTest::newRow("none yet") << QByteArray("l3dec: 0%") << 0;
    QTest::newRow("done") << QByteArray("l3dec: 100%") << 100;
    // A value above 100 is no progress line at all; it is not cut down to 100.
    QTest::newRow("over 100") << QByteArray("l3dec: 101%") << -1;
    QTest::newRow("a message") << QByteArray("l3enc: cannot read in.wav") << -1;
    // Ending in digits and a percent sign is not enough: nothing but digits may stand between the
    // colon with its blank and the sign.
    QTest::newRow("a message ending in %") << QByteArray("l3enc: 5 of 10%") << -1;
    QTest::newRow("no name") << QByteArray(": 42%") << -1;
    QTest::newRow("no digits") << QByteArray("l3enc: %") << -1;
    QTest::newRow("a sign") << QByteArray("l3enc: -4%") << -1;
}

void TestJobs::progressLines()
{
    QFETCH(QByteArray, line);
    QFETCH(int, percent);
    // Folding an absent value into -1 loses nothing, since a signed number is refused and so -1
    // cannot come out of a line.
    QCOMPARE(progressOf(line).value_or(-1), percent);
}

void TestJobs::tailKeepsTheEnd()
{
    OutputTail tail;
    // The first line is whole and gives 10. The rest, l3en, waits for the next append to complete
    // it.
    tail.append("l3enc: 10%\nl3en");
    QCOMPARE(tail.progress().value_or(-1), 10);
    // A line split over two reads still counts once it is whole; CR ends a line too.
    tail.append("c: 55%\rhalf a line");
    QCOMPARE(tail.progress().value_or(-1), 55);
    // Unlike progress, the last line is reported even while it is still unfinished.
    QCOMPARE(tail.lastLine(), u"half a line"_s);
    // One append of ten times the capacity: the short line after the long one must survive, and
    // the empty line behind it must not count as the last.
    tail.append(QByteArray(10 * OutputTail::Capacity, 'z') + "\nl3enc: the last word\n\n");
    QCOMPARE(tail.lastLine(), u"l3enc: the last word"_s);
    // A line that never ends, in pieces smaller than the capacity: only its end is kept.
    for (int i = 0; i < 40; ++i)
        tail.append(QByteArray(1024, 'y'));
    // Forty pieces of 1024 bytes are 40960 bytes without a line end, and exactly Capacity of them
    // remain.
    QCOMPARE(tail.lastLine().size(), OutputTail::Capacity);
}

void TestJobs::outcomeTexts_data()
{
    QTest::addColumn<Job>("job");
    QTest::addColumn<QString>("text");
    // On success the tool's own last line is left out. The file name stands without its folder,
    // between U+2068 and U+2069, which isolate its writing direction so that a right-to-left name
    // cannot reorder the sentence.
    QTest::newRow("ready") << endedJob(true, 0, "l3enc: 100%\nl3enc: wrote take one.mp3\n")
                           << u"\u2068take one.mp3\u2069 is ready."_s;
    QTest::newRow("the tool's last line is the reason")
        << endedJob(true, 1, "l3enc: 10%\nl3enc: take one.wav is not a sound file this encoder reads\n")
        << u"The encoder stopped: \u2068l3enc: take one.wav is not a sound file this encoder reads\u2069 (exit 1)"_s;
    // The last line holds a single blank, so skipping empty lines alone would give that blank as
    // the reason.
    QTest::newRow("blank lines after it don't count")
        << endedJob(true, 2, "l3dec: -x is no switch\n\n \n", CoderKind::Decoder)
        << u"The decoder stopped: \u2068l3dec: -x is no switch\u2069 (exit 2)"_s;
    // If the sentence were filled by one arg() call after another, a later call would replace the
    // %2 that came in with the reason.
    QTest::newRow("a reason holding %2 stays as it was")
        << endedJob(true, 1, "bad %2 %1\n") << u"The encoder stopped: \u2068bad %2 %1\u2069 (exit 1)"_s;
    // With no output the colon and the isolates go too, and the exit code moves into the sentence
    // itself.
    QTest::newRow("nothing said") << endedJob(true, 3, "") << u"The encoder stopped (exit 3)."_s;
    // For a signal, the status is named as its number and the printed progress line is not taken
    // for a reason.
    QTest::newRow("a signal") << endedJob(false, 9, "l3dec: 40%\n", CoderKind::Decoder)
                              << u"The decoder was stopped by signal 9."_s;
    // The tool exited with 0, yet a staging error alone turns the outcome into a failure that
    // names its cause.
    Job unplaced = endedJob(true, 0, "");
    unplaced.stagingError = u"Permission denied"_s;
    QTest::newRow("made, but not put in place")
        << unplaced
        << u"\u2068take one.mp3\u2069 could not be put in place, so the result was discarded: Permission denied"_s;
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
    // A fixed start, with the present time passed in, makes the clock exact: 65 s is 1:05, and
    // 3725 s is 3600 + 120 + 5, so 1:02:05.
    a.started = QDateTime::fromSecsSinceEpoch(1000);
    QCOMPARE(runningText(a, 1, a.started.addSecs(65)), u"Encoding \u2068take one.wav\u2069: running for 1:05"_s);
    QCOMPARE(runningText(a, 1, a.started.addSecs(3725)), u"Encoding \u2068take one.wav\u2069: running for 1:02:05"_s);
    Job b = a;
    b.request.kind = CoderKind::Decoder;
    b.request.inputPath = u"/m/x.mp3"_s;
    // Once there is a percentage it takes the place of the clock. The number of jobs is told only
    // when it is more than one.
    b.output.append("l3dec: 42%\n");
    QCOMPARE(runningText(b, 2, a.started), u"Decoding \u2068x.mp3\u2069: 42 % (2 jobs running)"_s);
    // A window that shortens the name gives its own; a stop asked for is told until the job has ended.
    QCOMPARE(runningText(b, 1, a.started, u"x…3"_s), u"Decoding \u2068x…3\u2069: 42 %"_s);
    // The output still says 42 %, but a requested stop comes first.
    b.stopRequested = true;
    QCOMPARE(runningText(b, 1, a.started), u"Stopping \u2068x.mp3\u2069…"_s);
}

void TestJobs::progressThenSuccess()
{
    JobRig rig("progress");
    QList<int> seen;
    // Collects each percentage once, in order of arrival, because the signal may come again with
    // the value unchanged.
    QObject::connect(&rig.jobs, &JobRunner::progressed, [&](int id) {
        if (const std::optional<int> percent = rig.jobs.job(id)->output.progress(); percent && !seen.contains(*percent))
            seen.append(*percent);
    });
    QVERIFY(rig.start());
    // Asked before the event loop runs again, so the job still counts as running however quickly
    // the tool ends.
    QCOMPARE(rig.jobs.runningJobs().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // Two different values show that output was read while the tool ran. Reading it in one go at
    // the end would leave just the last one.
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
    // The reason carries the relative name, as the tool was given it.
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
    // The line printed after the flood is there, so the pipe was read to its end and the tail kept
    // the newest bytes, not the oldest.
    QCOMPARE(rig.ended[0].output.lastLine(), u"standin: flooded"_s);
    qInfo("100 MB read in %lld ms", clock.elapsed());
}

void TestJobs::manyJobsLeaveNoZombie()
{
    JobRig rig("");
    // The event loop does not run between these starts, so the runner has to hold 200 jobs and
    // their descriptors at once.
    for (int i = 0; i < 200; ++i)
        QVERIFY(rig.start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 200, 60000);
    for (const Job& job : rig.ended)
        QVERIFY(job.succeeded());
    errno = 0;
    // With WNOHANG, 0 would mean a child still running and a pid would mean a zombie that nobody
    // had reaped. Just -1 with ECHILD says that no child is left, and errno is cleared first so
    // that an older value cannot pass for it.
    QCOMPARE(waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

void TestJobs::jobOutlivesTheProgram()
{
    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in the host's environment alone, from where the tool inherits it; this process keeps its
    // own unchanged.
    environment.insert(u"TOLVANE_STANDIN_MODE"_s, u"slow"_s);
    host.setProcessEnvironment(environment);
    host.start(QString::fromUtf8(TOLVANE_JOBHOST_PATH), {tool.path(), u"in.wav"_s, cwd.filePath(u"out.mp3"_s)});
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitCode(), 0);
    // The host is gone and the tool prints on into a closed pipe; it must neither die nor stop.
    QVERIFY(!QFile::exists(cwd.filePath(u"out.mp3"_s)));
    // Compares the content rather than waiting for the file to exist, since a file just created
    // may still be empty.
    QTRY_COMPARE_WITH_TIMEOUT(readBytes(cwd.filePath(u"out.mp3"_s)), QByteArray("done\n"), 10000);
}

void TestJobs::stagedJobOutlivesTheProgram()
{
    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TOLVANE_STANDIN_MODE"_s, u"slow"_s);
    // Makes the same host run the job with its standard output staged, so that the host's exit
    // comes between writing the result and placing it.
    environment.insert(u"TOLVANE_JOBHOST_STO"_s, u"1"_s);
    host.setProcessEnvironment(environment);
    host.start(QString::fromUtf8(TOLVANE_JOBHOST_PATH), {tool.path(), u"in.wav"_s, cwd.filePath(u"staged.mp3"_s)});
    QVERIFY(host.waitForFinished(10000));
    QCOMPARE(host.exitCode(), 0);
    // Nothing is left to put it in place: what the job writes waits under a hidden name, where the user can find it.
    QVERIFY(!QFile::exists(cwd.filePath(u"staged.mp3"_s)));
    // A staging name is a dot, the final name, another dot and a varying end, so the pattern finds
    // the file without knowing that end.
    QCOMPARE(QDir(cwd.path()).entryList({u".staged.mp3.*"_s}, QDir::Files | QDir::Hidden).size(), 1);
    // The stand-in ends by writing its second argument; let it finish before its folder goes.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cwd.filePath(u"staged.mp3"_s)), 10000);
}

void TestJobs::stagedStandardOutput_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("placed");
    // An exit code of 0 is what lets the new file replace the old one; both other ways to end keep
    // the old bytes.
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
    // Unlike in stagedRequest, the output's own name is the second argument here. What counts is
    // still the file that the runner puts in place, or does not, at the end.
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

    // The tool has ended by now, so this is what it noted about its own process while it ran.
    QCOMPARE(rig.tool.procField(u"stdin"_s), rig.cwd.filePath(u"in.wav"_s));
    // The stand-in writes nothing on standard output, so a placed output is empty.
    QCOMPARE(readBytes(rig.cwd.filePath(u"out.wav"_s)), placed ? QByteArray() : QByteArray("old"));
    const QStringList left = QDir(rig.cwd.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left)
        QVERIFY2(!name.startsWith(u".out.wav."_s), qPrintable(name));
}

void TestJobs::stagedOutputRules_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("failure"); // -1: it starts
    QTest::addColumn<QString>("reason");

    const int starts = -1;
    // The two paths differ as text but lead to one file, so comparing strings would miss it, and
    // writing the output would destroy the input.
    QTest::newRow("the input, by way of ..")
        << u"sub"_s << u"sub/../in.wav"_s << int(JobRunner::Failure::OutputIsInput) << QString();
    QTest::newRow("the input, by way of a link")
        << u"link to input"_s << u"out.wav"_s << int(JobRunner::Failure::OutputIsInput) << QString();
    QTest::newRow("a folder") << u"folder"_s << u"out.wav"_s << int(JobRunner::Failure::OutputIsFolder) << QString();
    // This file has two hard links. Renaming a new file over one of them would split the pair and
    // could lose the 0600 mode, so the result has to go into the existing file.
    QTest::newRow("0600 with a second name: mode and name kept") << u"private"_s << u"out.wav"_s << starts << QString();
    QTest::newRow("a link: written through to its target") << u"link"_s << u"out.wav"_s << starts << QString();
    // An old file makes the staging pass through a hidden name, which has no room for all of this one.
    QTest::newRow("a name of 250 bytes, replacing an old file")
        << u"old"_s << QString(246, u'n') + u".wav"_s << starts << QString();
    // 252 letters and the four of .wav make 256 bytes, one more than the 255 a file name may have
    // on common Linux file systems. The row above, with 246 + 4 = 250, still fits.
    QTest::newRow("a name of 256 bytes") << QString() << QString(252, u'n') + u".wav"_s
                                         << int(JobRunner::Failure::Output) << u"File name too long"_s;
    QTest::newRow("a read-only folder") << u"read-only"_s << u"ro/out.wav"_s << int(JobRunner::Failure::Output)
                                        << u"Read-only file system"_s;
}

void TestJobs::stagedOutputRules()
{
    QFETCH(QString, setup);
    QFETCH(QString, output);
    QFETCH(int, failure);
    QFETCH(QString, reason);

    JobRig rig("progress");
    writeBytes(u"in.wav"_s, "sound");
    // Declared after the rig so that it is destroyed first, while the folder it acts on still
    // exists. It stays empty in the other cases.
    std::optional<ReadOnlyFolder> readOnly;
    if (setup == u"sub") {
        QVERIFY(QDir().mkdir(u"sub"_s));
    } else if (setup == u"link to input") {
        QVERIFY(QFile::link(u"in.wav"_s, u"out.wav"_s));
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(u"out.wav"_s));
    } else if (setup == u"private") {
        writeBytes(u"out.wav"_s, "old");
        QVERIFY(chmod("out.wav", 0600) == 0);
        // The name keep is a witness: it shares the file with out.wav and would still read old if
        // out.wav were replaced instead of written through.
        QVERIFY(link("out.wav", "keep") == 0);
    } else if (setup == u"link") {
        QVERIFY(QDir().mkdir(u"real"_s));
        writeBytes(u"real/take.wav"_s, "old");
        QVERIFY(chmod("real/take.wav", 0640) == 0);
        QVERIFY(QFile::link(u"real/take.wav"_s, u"out.wav"_s));
    } else if (setup == u"old") {
        writeBytes(output, "old");
    } else if (setup == u"read-only") {
        QVERIFY(QDir().mkdir(u"ro"_s));
        // The refusal has to come from the file system and not from mode bits, as the expected
        // text is the one for a read-only file system, not for a denied permission.
        readOnly.emplace(rig.cwd.filePath(u"ro"_s));
        QVERIFY2(readOnly->isReadOnly(), qPrintable(readOnly->why()));
    }

    JobRunner::Failure failed{};
    QString why;
    const std::optional<int> id = rig.jobs.start(stagedRequest(rig, output), &failed, &why);
    // A refusal must come before the tool is executed, and it gives both a kind and a reason. The
    // reason is empty where the kind already says everything.
    if (failure >= 0) {
        QVERIFY(!id);
        QCOMPARE(int(failed), failure);
        QCOMPARE(why, reason);
        QVERIFY(!rig.tool.ran());
    } else {
        QVERIFY2(id, qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
        QVERIFY2(rig.ended[0].succeeded(), qPrintable(outcomeText(rig.ended[0])));
        // The stand-in prints nothing on standard output: a placed output is empty.
        QCOMPARE(readBytes(output), QByteArray());
    }
    // Holds for refused and started cases alike: the input is not touched.
    QCOMPARE(readBytes(u"in.wav"_s), QByteArray("sound"));
    if (setup == u"private") {
        QCOMPARE(modeOf(u"out.wav"_s), mode_t(0600));
        // Empty like out.wav, so both names still lead to the same file.
        QCOMPARE(readBytes(u"keep"_s), QByteArray());
    } else if (setup == u"link") {
        QVERIFY(QFileInfo(u"out.wav"_s).isSymLink());
        QCOMPARE(readBytes(u"real/take.wav"_s), QByteArray());
        QCOMPARE(modeOf(u"real/take.wav"_s), mode_t(0640));
    }
    // Not every case makes real and ro; a missing folder counts as one without leftovers.
    for (const QString& folder : {rig.cwd.path(), rig.cwd.filePath(u"real"_s), rig.cwd.filePath(u"ro"_s)})
        QCOMPARE(leftovers(folder), QStringList());
}

void TestJobs::outputTurnsIntoAFolder()
{
    JobRig rig("slow");
    writeBytes(u"in.wav"_s, "sound");
    QVERIFY(rig.jobs.start(stagedRequest(rig)));
    // Once the tool runs, the checks made at the start are past, so the folder created next can be
    // met only when the result is put in place.
    QTRY_VERIFY_WITH_TIMEOUT(rig.tool.ran(), 10000);
    QVERIFY(QDir().mkdir(u"out.wav"_s));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // The tool itself did its work. Placing the result is the one step that fails, and the hidden
    // file has to go with it.
    QCOMPARE(outcomeText(rig.ended[0]),
             u"\u2068out.wav\u2069 could not be put in place, so the result was discarded: Is a directory"_s);
    QVERIFY(!rig.ended[0].succeeded());
    QCOMPARE(leftovers(rig.cwd.path()), QStringList());
}

void TestJobs::reapedByAnother_data()
{
    QTest::addColumn<bool>("staged");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << false << u"The decoder has ended, with an unknown status."_s;
    QTest::newRow("-sto: the old file stays")
        << true << u"The decoder has ended, with an unknown status, so \u2068out.wav\u2069 was not put in place."_s;
}

void TestJobs::reapedByAnother()
{
    QFETCH(bool, staged);
    QFETCH(QString, text);
    // As a program started with SIGCHLD ignored: the kernel reaps the job, and its status is lost.
    const SignalDisposition ignored(SIGCHLD, SIG_IGN);
    // Made after the signal fixture, so the runner lives and ends entirely while SIGCHLD is
    // ignored.
    JobRig rig("");
    writeBytes(u"in.wav"_s, "sound");
    writeBytes(u"out.wav"_s, "old");
    JobRequest request = stagedRequest(rig);
    // Both rows share one request except for this flag. In the plain run out.wav is not staged,
    // and as the tool's second argument is side.txt the old content stays there too.
    request.stdoutToOutput = staged;
    QVERIFY(rig.jobs.start(request));
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    // An unknown status must not pass for success, even though the tool may have ended well.
    QVERIFY(!rig.ended[0].succeeded());
    QCOMPARE(outcomeText(rig.ended[0]), text);
    QCOMPARE(readBytes(u"out.wav"_s), QByteArray("old"));
    QCOMPARE(leftovers(rig.cwd.path()), QStringList());
}

void TestJobs::fifoInputDoesNotBlock()
{
    JobRig rig("");
    // Opening a FIFO for reading normally waits until a writer opens it, which would freeze the
    // caller of start() and its event loop.
    QVERIFY(mkfifo("in.wav", 0600) == 0);
    // A writer that comes only once start() has returned, or after 10 s to set a blocked start() free.
    std::mutex lock;
    std::condition_variable wake;
    bool returned = false;
    bool freedIt = false;
    // wait_for gives the value of the predicate: true once returned is set, false when 10 s pass
    // first. So freedIt is true just when start() was still stuck and this thread had to release
    // it.
    std::thread writer([&] {
        std::unique_lock hold(lock);
        freedIt = !wake.wait_for(hold, std::chrono::seconds(10), [&] { return returned; });
        // Non-blocking, so that without a reader the open fails at once instead of hanging the
        // thread. Closing the descriptor then gives the reader its end of file.
        const int fd = ::open("in.wav", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    });
    const std::optional<int> id = rig.jobs.start(stagedRequest(rig), nullptr, nullptr);
    {
        // The flag is set under the lock, or the wake-up could fall between the writer's check and
        // its wait and be missed.
        const std::lock_guard hold(lock);
        returned = true;
    }
    wake.notify_one();
    // Join before the first QVERIFY: a failed one returns from the function, and destroying a
    // thread that can still be joined ends the whole program.
    writer.join();
    QVERIFY(!freedIt);
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QCOMPARE(rig.tool.procField(u"stdin"_s), rig.cwd.filePath(u"in.wav"_s));
    // The tool reads it as a FIFO is read: blocking.
    QCOMPARE(rig.tool.procField(u"stdinblocking"_s), u"1"_s);
}

void TestJobs::childGetsOnlyItsOwn()
{
    // What a launcher left us: a descriptor without close-on-exec, ignored signals, a blocked one.
    const int stray = ::open("/dev/null", O_RDONLY);
    // dup2 gives the copy no close-on-exec flag, so an exec would hand it on. The high fixed
    // number keeps it apart from the low ones that other opens take.
    QVERIFY(stray >= 0 && dup2(stray, 251) == 251);
    ::close(stray);
    // Ignored signals stay ignored across an exec, unlike handlers, so the child inherits these
    // unless they are reset for it.
    const SignalDisposition hangup(SIGHUP, SIG_IGN), interrupt(SIGINT, SIG_IGN), quit(SIGQUIT, SIG_IGN);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    // The signal mask also passes through fork and exec, so it is set before the start.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);

    JobRig rig("");
    const std::optional<int> id = rig.start();
    // Undone straight after the start, before a failed check can return and leave the rest of the
    // tests with a blocked signal.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(251);
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), 1, 10000);
    QCOMPARE(rig.tool.procField(u"fds"_s), u"0,1,2"_s);
    // Only SIGPIPE stays ignored; nothing is blocked.
    QCOMPARE(rig.tool.procField(u"sigign"_s).toULongLong(nullptr, 16), 1ULL << (SIGPIPE - 1));
    // Both masks are hexadecimal, with signal n at bit n - 1. SIGPIPE is 13 on Linux, so the
    // ignored mask above is 1 << 12, or 0x1000; here even one set bit would be a signal left
    // blocked.
    QCOMPARE(rig.tool.procField(u"sigblk"_s).toULongLong(nullptr, 16), 0ULL);
}

void TestJobs::refusedStartLeavesNothing()
{
    JobRig rig("");
    writeBytes(u"in.wav"_s, "sound");
    writeBytes(u"out.wav"_s, "old");
    // Something cheap to duplicate below. It is opened before the count is taken, so it belongs to
    // the baseline.
    const int anchor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int before = openFdCount();
    rlimit limit = {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    // Every step of a start that needs a descriptor fails in turn, once all but `room` are taken.
    int starts = 0;
    int refusals = 0;
    for (int room = 0; room <= 12; ++room) {
        rlimit low = limit;
        // At most 512 keeps the filling short, and the smaller of the two values avoids raising
        // the soft limit.
        low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 512);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
        std::vector<int> taken;
        // Duplicates until the limit refuses one more. Closing room of them then leaves exactly
        // that many free: with room 3, the fourth descriptor a start wants fails.
        for (int fd; (fd = dup(anchor)) >= 0;)
            taken.push_back(fd);
        for (int i = 0; i < room; ++i) {
            ::close(taken.back());
            taken.pop_back();
        }
        JobRunner::Failure failure{};
        QString reason;
        const std::optional<int> id = rig.jobs.start(stagedRequest(rig), &failure, &reason);
        // Given back, and the limit restored, before anything is checked, because the checks open
        // files and folders themselves.
        for (int fd : taken)
            ::close(fd);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &limit) == 0);
        if (id) {
            ++starts;
            // The spy counts over all rounds, so the expected count is the number of starts so
            // far.
            QTRY_COMPARE_WITH_TIMEOUT(rig.finished.count(), starts, 10000);
            QVERIFY(rig.ended.last().succeeded());
            QCOMPARE(readBytes(u"out.wav"_s), QByteArray());
            // Puts the old content back, so that a refusal in a later round has something to
            // preserve.
            writeBytes(u"out.wav"_s, "old");
        } else {
            ++refusals;
            QCOMPARE(reason, QString::fromLocal8Bit(strerror(EMFILE)));
            QCOMPARE(readBytes(u"out.wav"_s), QByteArray("old"));
        }
        QCOMPARE(leftovers(rig.cwd.path()), QStringList());
        QCOMPARE(openFdCount(), before);
        // Checked after refusals as well: a start that fails late must not leave a child behind.
        errno = 0;
        QCOMPARE(waitpid(-1, nullptr, WNOHANG), -1);
        QCOMPARE(errno, ECHILD);
    }
    ::close(anchor);
    // Input, staging, three pairs and the pidfd: nine steps, each refused in turn.
    QVERIFY(refusals >= 9);
    // Guards against a loop in which nothing starts: twelve free descriptors have to be enough.
    QVERIFY(starts >= 1);
}

// The tests need an event loop for the runner's signals but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
