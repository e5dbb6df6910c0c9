// How the coders write their output file: staged unseen, published whole, nothing left behind on failure or
// death, every fallback step for file systems that refuse one, and output paths that are links or not ours.

#include "CoderFixtures.h"
#include "FileSizeLimit.h"
#include "TempCwd.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <optional>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString Out = u"out.wav"_s;
// A second name for the old output, which must go on naming it: such a file is written in place.
const QString Keep = u"keep"_s;

QProcessEnvironment environment(const QString& refuse, const QString& tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!refuse.isEmpty())
        env.insert(u"L3_TEST_REFUSE"_s, refuse);
    env.insert(u"TMPDIR"_s, tmp);
    return env;
}

ino_t inodeOf(const QString& path);

// The old output's inode: replaced by a new file, the output gets another; written in place, it keeps it.
ino_t makeOldOutput(bool secondName)
{
    writeBytes(Out, "old");
    if (secondName && link(Out.toUtf8().constData(), Keep.toUtf8().constData()) != 0)
        qFatal("cannot link the old output");
    return inodeOf(Out);
}

ino_t inodeOf(const QString& path)
{
    struct stat info
    {
    };
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestStaging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void stagingSteps_data();
    void stagingSteps();
    void failedWriteLeavesNothing_data();
    void failedWriteLeavesNothing();
    void killedRunLeavesNothing_data();
    void killedRunLeavesNothing();
    void ignoredSignalStaysIgnored_data();
    void ignoredSignalStaysIgnored();
    void outputPaths_data();
    void outputPaths();

private:
    // Starts l3dec on half the stream through standard input, and waits until its staged output has grown.
    void startHalfway(QProcess& process, const QString& refuse, const QString& tmp, int ignoredSignal = 0);

    QByteArray m_stream; // 8 s, 44.1 kHz stereo
    Decoded m_ref;
};

void TestStaging::initTestCase()
{
    m_stream = encodeMp3(sineTone(44100, 2, 8.0), 44100, 2, 128);
    m_ref = decodeMp3(m_stream);
    QVERIFY(m_ref.ok);
}

void TestStaging::startHalfway(QProcess& process, const QString& refuse, const QString& tmp, int ignoredSignal)
{
    process.setProcessEnvironment(environment(refuse, tmp));
    if (ignoredSignal)
        process.setChildProcessModifier([ignoredSignal] { std::signal(ignoredSignal, SIG_IGN); });
    process.start(l3decPath(), {u"*.mp3"_s, Out, u"-wav"_s, u"-sti"_s});
    QVERIFY(process.waitForStarted());
    // The pipe stays open: the decoder waits mid-way, with seconds of audio staged.
    process.write(m_stream.left(m_stream.size() / 2));
    const QStringList where{QDir::currentPath(), tmp};
    QTRY_VERIFY_WITH_TIMEOUT(largestOpenFile(process.processId(), where) > 100000, 10000);
}

void TestStaging::stagingSteps_data()
{
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<int>("old");        // an older output is there (1), with a second name (2)
    QTest::addColumn<QString>("midway"); // what the folder shows while the tool works: same, hidden, created
    QTest::addColumn<bool>("inPlace");   // the old file's bytes were overwritten rather than replaced

    QTest::newRow("unnamed file, linked into place") << u""_s << 0 << u"same"_s << false;
    QTest::newRow("unnamed file, replaces an old output") << u""_s << 1 << u"same"_s << false;
    QTest::newRow("O_TMPFILE refused: hidden file, renamed") << u"tmpfile"_s << 0 << u"hidden"_s << false;
    QTest::newRow("O_TMPFILE refused, old output") << u"tmpfile"_s << 1 << u"hidden"_s << false;
    QTest::newRow("linkat refused: copied to a hidden file, renamed") << u"link"_s << 0 << u"same"_s << false;
    QTest::newRow("linkat refused, old output") << u"link"_s << 1 << u"same"_s << false;
    QTest::newRow("linkat and rename refused: written in place") << u"link,rename"_s << 1 << u"same"_s << true;
    QTest::newRow("O_TMPFILE and rename refused: written in place") << u"tmpfile,rename"_s << 1 << u"hidden"_s << true;
    QTest::newRow("nothing can be made beside it: staged in TMPDIR, old output kept until the end")
        << u"tmpfile,temp"_s << 1 << u"same"_s << true;
    QTest::newRow("nothing can be made beside it, new output") << u"tmpfile,temp"_s << 0 << u"created"_s << false;
    QTest::newRow("every step refused") << u"tmpfile,temp,link,rename"_s << 0 << u"created"_s << false;
    QTest::newRow("an old output with a second name: overwritten once whole, both names see it")
        << u""_s << 2 << u"same"_s << true;
    QTest::newRow("a second name, O_TMPFILE refused: staged in TMPDIR") << u"tmpfile"_s << 2 << u"same"_s << true;
}

void TestStaging::stagingSteps()
{
    QFETCH(QString, refuse);
    QFETCH(int, old);
    QFETCH(QString, midway);
    QFETCH(bool, inPlace);

    TempCwd cwd;
    QTemporaryDir tmp;
    const ino_t oldInode = old ? makeOldOutput(old == 2) : 0;
    const QMap<QString, QByteArray> before = folderContents(cwd.path());

    QProcess process;
    startHalfway(process, refuse, tmp.path());
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> during = folderContents(cwd.path());
    if (midway == u"same") {
        QCOMPARE(during, before);
    } else if (midway == u"hidden") {
        QCOMPARE(during.size(), before.size() + 1);
        QVERIFY(during.firstKey().startsWith(u"."_s)); // dot names sort first
    } else {
        QCOMPARE(during.keys(), QStringList{Out});
    }

    process.write(m_stream.mid(m_stream.size() / 2));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    QStringList expected{Out};
    if (old == 2)
        expected.prepend(Keep);
    QCOMPARE(folderContents(cwd.path()).keys(), expected);
    QVERIFY(readSound(Out).samples == m_ref.samples);
    if (old)
        QCOMPARE(inodeOf(Out) == oldInode, inPlace);
    if (old == 2)
        QCOMPARE(readBytes(Keep), readBytes(Out));
    QVERIFY(folderContents(tmp.path()).isEmpty());
}

void TestStaging::failedWriteLeavesNothing_data()
{
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<bool>("old");
    // SIGXFSZ as a shell leaves it (at its default) rather than ignored: the run must still fail, not die.
    QTest::addColumn<bool>("sigxfszDefault");
    QTest::newRow("unnamed file") << u""_s << true << false;
    QTest::newRow("hidden file") << u"tmpfile"_s << true << false;
    QTest::newRow("linkat refused") << u"link"_s << true << false;
    QTest::newRow("staged in TMPDIR, old output") << u"tmpfile,temp"_s << true << false;
    QTest::newRow("staged in TMPDIR, the output made for it") << u"tmpfile,temp"_s << false << false;
    QTest::newRow("unnamed file, SIGXFSZ at its default") << u""_s << true << true;
    QTest::newRow("hidden file, SIGXFSZ at its default") << u"tmpfile"_s << false << true;
}

void TestStaging::failedWriteLeavesNothing()
{
    QFETCH(QString, refuse);
    QFETCH(bool, old);
    QFETCH(bool, sigxfszDefault);

    TempCwd cwd;
    QTemporaryDir tmp;
    writeBytes(u"in.mp3"_s, m_stream);
    if (old)
        makeOldOutput(true);
    const QMap<QString, QByteArray> before = folderContents(cwd.path());
    QProcess process;
    process.setProcessEnvironment(environment(refuse, tmp.path()));
    {
        // Room for the start of the output only, as on a nearly full disk.
        FileSizeLimit limit(65536);
        if (sigxfszDefault)
            std::signal(SIGXFSZ, SIG_DFL); // the guard puts back the handler it found
        process.start(l3decPath(), {u"in.mp3"_s, Out, u"-wav"_s});
        QVERIFY(process.waitForFinished(30000));
    }
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QByteArray error = process.readAllStandardError();
    QVERIFY(error.contains("cannot write \"out.wav\""));
    QVERIFY2(error.contains(std::strerror(EFBIG)), error.constData());
    QCOMPARE(folderContents(cwd.path()), before);
    QVERIFY(folderContents(tmp.path()).isEmpty());
}

void TestStaging::killedRunLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("refuse");

    QTest::newRow("SIGKILL, unnamed file") << int(SIGKILL) << u""_s;
    QTest::newRow("SIGTERM, unnamed file") << int(SIGTERM) << u""_s;
    QTest::newRow("SIGTERM, hidden file") << int(SIGTERM) << u"tmpfile"_s;
    QTest::newRow("SIGINT, output made in place") << int(SIGINT) << u"tmpfile,temp"_s;
}

void TestStaging::killedRunLeavesNothing()
{
    QFETCH(int, signal);
    QFETCH(QString, refuse);

    TempCwd cwd;
    QTemporaryDir tmp;
    QProcess process;
    startHalfway(process, refuse, tmp.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QVERIFY(folderContents(cwd.path()).isEmpty());
    QVERIFY(folderContents(tmp.path()).isEmpty());
    // A front end shows the last line: it says that the run was stopped and left nothing, never a progress line.
    if (signal != SIGKILL) {
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        QCOMPARE(lines.last(),
                 "l3dec: stopped by " + QByteArray(signal == SIGTERM ? "SIGTERM" : "SIGINT") + "; nothing was written");
    }
}

void TestStaging::ignoredSignalStaysIgnored_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGHUP, as under nohup") << int(SIGHUP);
    QTest::newRow("SIGINT, as for a background job of sh") << int(SIGINT);
}

void TestStaging::ignoredSignalStaysIgnored()
{
    QFETCH(int, signal);
    TempCwd cwd;
    QTemporaryDir tmp;
    QProcess process;
    startHalfway(process, {}, tmp.path(), signal);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    process.write(m_stream.mid(m_stream.size() / 2));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    QVERIFY(readSound(Out).samples == m_ref.samples);
}

void TestStaging::outputPaths_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("root"); // run as root; otherwise as a user who owns nothing here
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    QTest::newRow("symlink to an old file") << u"link"_s << true << 0 << QString();
    QTest::newRow("symlink to a file not yet there") << u"dangling"_s << true << 0 << QString();
    QTest::newRow("chain of relative symlinks") << u"chain"_s << true << 0 << QString();
    QTest::newRow("read-only output, another user")
        << u"readonly"_s << false << 1 << u"cannot write \"out.wav\": Permission denied"_s;
    QTest::newRow("read-only output, root may write anything") << u"readonly"_s << true << 0 << QString();
    QTest::newRow("symlink to a read-only file, another user")
        << u"readonly link"_s << false << 1 << u"cannot write \"out.wav\": Permission denied"_s;
    QTest::newRow("writable output in a folder the user may not write: in place")
        << u"locked folder"_s << false << 0 << QString();
}

void TestStaging::outputPaths()
{
    QFETCH(QString, setup);
    QFETCH(bool, root);
    QFETCH(int, status);
    QFETCH(QString, message);

    const bool weAreRoot = geteuid() == 0;
    if (root && !weAreRoot)
        QSKIP("this row is about root; the tests run as another user");
    TempCwd cwd;
    QTemporaryDir tmp;
    // The other user must reach the tool, the input and the folder.
    for (const QString& dir : {cwd.path(), tmp.path()})
        QVERIFY(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
    const QString tool = cwd.filePath(u"l3dec.exe"_s);
    QVERIFY(QFile::copy(l3decPath(), tool));
    writeBytes(u"in.mp3"_s, m_stream);

    QString output = Out;  // the name given to the tool
    QString written = Out; // the file that must hold the result
    if (setup == u"link" || setup == u"dangling" || setup == u"readonly link") {
        QVERIFY(QDir().mkdir(u"real"_s));
        written = u"real/take.wav"_s;
        if (setup != u"dangling")
            writeBytes(written, "old");
        // Wider than the umask gives a new file, so a replacement that lost the mode shows.
        if (setup == u"link")
            QVERIFY(QFile::setPermissions(written, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::link(written, Out));
    } else if (setup == u"chain") {
        QVERIFY(QDir().mkdir(u"real"_s));
        written = u"real/take.wav"_s;
        QVERIFY(QFile::link(u"take.wav"_s, u"real/hop"_s));
        QVERIFY(QFile::link(u"real/hop"_s, Out));
    } else if (setup == u"readonly") {
        writeBytes(Out, "old");
    } else if (setup == u"locked folder") {
        QVERIFY(QDir().mkdir(u"locked"_s));
        output = written = u"locked/out.wav"_s;
        writeBytes(written, "old");
        QVERIFY(QFile::setPermissions(written, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(u"locked"_s, QFileDevice::Permissions(0x5555)));
    }
    if (setup.startsWith(u"readonly"))
        QVERIFY(QFile::setPermissions(written, QFileDevice::Permissions(0x4444)));
    const QMap<QString, QByteArray> before = folderContents(cwd.path());
    struct stat oldInfo
    {
    };
    const bool hadOutput = stat(QFile::encodeName(written).constData(), &oldInfo) == 0;

    QProcess process;
    process.setProcessEnvironment(environment({}, tmp.path()));
    const QStringList arguments{u"in.mp3"_s, output, u"-wav"_s};
    if (!root && weAreRoot)
        process.start(u"setpriv"_s,
                      QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, tool} + arguments);
    else
        process.start(tool, arguments);
    QVERIFY(process.waitForFinished(30000));
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == status, err.constData());
    QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
    QVERIFY(folderContents(tmp.path()).isEmpty());
    if (status != 0) {
        QCOMPARE(folderContents(cwd.path()), before);
        return;
    }

    QVERIFY(readSound(written).samples == m_ref.samples);
    // A link stays a link; a replaced file keeps its permissions.
    if (written != output)
        QVERIFY(QFileInfo(output).isSymLink());
    if (hadOutput) {
        struct stat newInfo
        {
        };
        QVERIFY(stat(QFile::encodeName(written).constData(), &newInfo) == 0);
        QCOMPARE(newInfo.st_mode & 07777, oldInfo.st_mode & 07777);
    }
    // Nothing hidden is left beside either name.
    for (const QString& dir : {cwd.path(), QFileInfo(written).absolutePath()})
        QVERIFY(!folderContents(dir).firstKey().startsWith(u"."_s));
    QFile::setPermissions(u"locked"_s, QFileDevice::Permissions(0x7777));
}

QTEST_GUILESS_MAIN(TestStaging)
#include "tst_staging.moc"
