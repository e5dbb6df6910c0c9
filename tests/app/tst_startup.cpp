// What Tolvane puts right about how it was started, before any job can depend on it.

#include "TempCwd.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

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

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sigchldIgnoredAtStart();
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

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
