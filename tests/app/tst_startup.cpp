// What Tolvane puts right about how it was started, before any job can depend on it.

#include "TempCwd.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The signals a process ignores, from /proc/<pid>/status; nothing once it is gone.
std::optional<qulonglong> ignoredSignals(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return std::nullopt;
}

// What the process's descriptor `fd` names, from /proc; empty once it is closed or gone.
QString openedAs(qint64 pid, int fd)
{
    return QFile::symLinkTarget(u"/proc/%1/fd/%2"_s.arg(pid).arg(fd));
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sigchldIgnoredAtStart();
    void standardStreamsClosedAtStart();
};

void TestStartup::sigchldIgnoredAtStart()
{
    // Some launchers and shells start a program with SIGCHLD ignored; the kernel would then reap every job.
    TempCwd cwd;
    QProcess tolvane;
    tolvane.setChildProcessModifier([] { std::signal(SIGCHLD, SIG_IGN); });
    tolvane.start(QString::fromUtf8(TOLVANE_PROGRAM_PATH));
    QVERIFY(tolvane.waitForStarted());
    const qulonglong sigchld = 1ULL << (SIGCHLD - 1);
    QTRY_VERIFY_WITH_TIMEOUT((ignoredSignals(tolvane.processId()).value_or(sigchld) & sigchld) == 0, 10000);
    tolvane.kill();
    QVERIFY(tolvane.waitForFinished());
}

void TestStartup::standardStreamsClosedAtStart()
{
    // Left closed, the numbers 0 to 2 go to the first files Qt opens (the display's socket among them), and its
    // warnings with them.
    TempCwd cwd;
    QProcess tolvane;
    tolvane.setChildProcessModifier([] {
        for (int fd = 0; fd <= 2; ++fd)
            ::close(fd);
    });
    tolvane.start(QString::fromUtf8(TOLVANE_PROGRAM_PATH));
    QVERIFY(tolvane.waitForStarted());
    const qint64 pid = tolvane.processId();
    // Right after exec the three are closed; then whatever Tolvane opens first takes them.
    QTRY_VERIFY_WITH_TIMEOUT(!openedAs(pid, 0).isEmpty() && !openedAs(pid, 1).isEmpty() && !openedAs(pid, 2).isEmpty(),
                             10000);
    for (int fd = 0; fd <= 2; ++fd)
        QCOMPARE(openedAs(pid, fd), u"/dev/null"_s);
    tolvane.kill();
    QVERIFY(tolvane.waitForFinished());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
