#include "FileBytes.h"
#include "SettingsGuard.h"
#include "TempCwd.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace Tolvane {
char* toString(FileVerdict verdict)
{
    static const char* const names[] = {"Passed", "Unreadable", "OtherUsersFile", "WritableByAll"};
    return qstrdup(names[int(verdict)]);
}
} // namespace Tolvane

namespace {

// Someone the tests are not: a file chowned to this uid belongs to another user, for root too.
constexpr uid_t otherUid = 65534;

// Counters the swapping child and the test share across fork().
struct Shared
{
    std::atomic<long> swaps{0};
    std::atomic<bool> stop{false};
};

// Puts the test and its racing child on two different CPUs where there are two, so that they truly run
// at once, however the scheduler would have shared one CPU out; the test's own CPUs come back at the end.
class SeparateCpus
{
public:
    SeparateCpus()
    {
        if (sched_getaffinity(0, sizeof m_old, &m_old) != 0 || CPU_COUNT(&m_old) < 2)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && m_child < 0; ++cpu) {
            if (CPU_ISSET(cpu, &m_old))
                (m_parent < 0 ? m_parent : m_child) = cpu;
        }
        pin(m_parent);
    }
    ~SeparateCpus()
    {
        if (m_child >= 0)
            sched_setaffinity(0, sizeof m_old, &m_old);
    }
    SeparateCpus(const SeparateCpus&) = delete;
    SeparateCpus& operator=(const SeparateCpus&) = delete;

    void pinChild() const { pin(m_child); }

private:
    static void pin(int cpu)
    {
        if (cpu < 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }

    cpu_set_t m_old{};
    int m_parent = -1;
    int m_child = -1;
};

} // namespace

class TestSettingsGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pathsResolveAsTheKernelWould_data();
    void pathsResolveAsTheKernelWould();
    void swappedNameIsNeverAccepted();
    void saveNeverFollowsAPlantedLink();
};

void TestSettingsGuard::pathsResolveAsTheKernelWould_data()
{
    QTest::addColumn<QString>("path");     // "@" stands for the test's folder
    QTest::addColumn<QByteArray>("bytes"); // empty: refused as unreadable

    QTest::newRow("a name") << u"top.ini"_s << QByteArray("top");
    QTest::newRow("in a folder") << u"sub/sub.ini"_s << QByteArray("sub");
    QTest::newRow("dots") << u"./sub/./../sub//sub.ini"_s << QByteArray("sub");
    QTest::newRow("absolute") << u"@/sub/sub.ini"_s << QByteArray("sub");
    QTest::newRow("a relative link counts from its own folder") << u"sub/here"_s << QByteArray("sub");
    QTest::newRow("a link up") << u"sub/up"_s << QByteArray("top");
    QTest::newRow("an absolute link") << u"absolute"_s << QByteArray("sub");
    QTest::newRow("through a folder link") << u"folder/here"_s << QByteArray("sub");
    QTest::newRow("a file named as a folder") << u"top.ini/"_s << QByteArray();
    QTest::newRow("a file named as a folder, with a dot") << u"top.ini/."_s << QByteArray();
    QTest::newRow("a file inside a file") << u"top.ini/x"_s << QByteArray();
    QTest::newRow("a loop of links") << u"loop"_s << QByteArray();
    QTest::newRow("a dangling link") << u"dangling"_s << QByteArray();
    QTest::newRow("a folder") << u"sub"_s << QByteArray();
    QTest::newRow("a FIFO") << u"fifo"_s << QByteArray();
    QTest::newRow("nothing") << QString() << QByteArray();
}

void TestSettingsGuard::pathsResolveAsTheKernelWould()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, bytes);
    TempCwd cwd;
    QVERIFY(QDir().mkdir(u"sub"_s));
    writeBytes(u"top.ini"_s, "top");
    writeBytes(u"sub/sub.ini"_s, "sub");
    QVERIFY(QFile::link(u"sub.ini"_s, u"sub/here"_s));
    QVERIFY(QFile::link(u"../top.ini"_s, u"sub/up"_s));
    QVERIFY(QFile::link(cwd.filePath(u"sub/sub.ini"_s), u"absolute"_s));
    QVERIFY(QFile::link(u"sub"_s, u"folder"_s));
    QVERIFY(QFile::link(u"loop"_s, u"loop"_s));
    QVERIFY(QFile::link(u"gone"_s, u"dangling"_s));
    QCOMPARE(mkfifo("fifo", 0600), 0);
    for (const char* name : {"top.ini", "sub/sub.ini"})
        QCOMPARE(chmod(name, 0644), 0);

    const QByteArray name = QFile::encodeName(path.replace(u'@', cwd.path()));
    const GuardedBytes read = readOwnFile(name.constData(), 1024);
    QCOMPARE(read.verdict, bytes.isEmpty() ? FileVerdict::Unreadable : FileVerdict::Passed);
    QCOMPARE(read.bytes, bytes);
    // What the kernel itself finds there, where it finds a regular file.
    if (!bytes.isEmpty())
        QCOMPARE(readBytes(QFile::decodeName(name)), bytes);
}

// Another user swaps tolvane.ini, again and again, between a plain file of theirs and a link of theirs to
// one of our own files. Whichever moment the guard looks, it must refuse; a guard that checks one thing and
// reads another reads our file through their link.
void TestSettingsGuard::swappedNameIsNeverAccepted()
{
    if (geteuid() != 0)
        QSKIP("only root can give a file away");
    TempCwd cwd;
    const QByteArray ours("ours, chosen by another user's link");
    writeBytes(u"ours.ini"_s, ours);
    writeBytes(u"tolvane.ini"_s, "theirs");
    QVERIFY(QFile::link(u"ours.ini"_s, u"swap"_s));
    QCOMPARE(chmod("ours.ini", 0644), 0);
    QCOMPARE(chmod("tolvane.ini", 0644), 0);
    QCOMPARE(chown("tolvane.ini", otherUid, otherUid), 0);
    QCOMPARE(lchown("swap", otherUid, otherUid), 0);
    // Our own file, read by its own name, passes: a refusal below is the guard's doing.
    QCOMPARE(readOwnFile("ours.ini", 1024).bytes, ours);

    // Thousands of "./" make every lookup of the path slow, so that a swap falls between any two lookups
    // of it far more often than it would by chance; one lookup, checked on its descriptor, is not hurt.
    QByteArray path;
    while (path.size() < 3800)
        path += "./";
    path += "tolvane.ini";

    auto* shared =
        static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    QVERIFY(shared != MAP_FAILED);
    new (shared) Shared;
    const SeparateCpus cpus;
    const pid_t swapper = fork();
    QVERIFY(swapper >= 0);
    if (swapper == 0) {
        cpus.pinChild();
        // Who swaps does not matter to the reader: it sees only who owns the file and the link.
        while (!shared->stop.load()) {
            if (renameat2(AT_FDCWD, "tolvane.ini", AT_FDCWD, "swap", RENAME_EXCHANGE) != 0)
                _exit(1);
            shared->swaps.fetch_add(1);
        }
        _exit(0);
    }

    // Counted, not timed: the test reads until both sides have done enough, however loaded the machine.
    long reads = 0, accepted = 0, otherUsers = 0;
    long firstSwap = -1;
    bool swapperAlive = true;
    while (swapperAlive && (reads < 20000 || shared->swaps.load() - firstSwap < 20000)) {
        if (firstSwap < 0) {
            firstSwap = shared->swaps.load() > 0 ? shared->swaps.load() : -1;
            swapperAlive = waitpid(swapper, nullptr, WNOHANG) == 0;
            continue;
        }
        const GuardedBytes read = readOwnFile(path.constData(), 1024);
        ++reads;
        accepted += read.verdict == FileVerdict::Passed;
        otherUsers += read.verdict == FileVerdict::OtherUsersFile;
        if (reads % 1000 == 0)
            swapperAlive = waitpid(swapper, nullptr, WNOHANG) == 0;
    }
    shared->stop.store(true);
    int status = 0;
    const bool reaped = swapperAlive ? waitpid(swapper, &status, 0) == swapper : true;
    const long swaps = shared->swaps.load() - firstSwap;
    munmap(shared, sizeof(Shared));

    QVERIFY2(swapperAlive && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0, "the swapping child failed");
    QVERIFY2(
        accepted == 0,
        qPrintable(
            u"%1 of %2 reads accepted our file through another user's link (%3 swaps)"_s.arg(accepted).arg(reads).arg(
                swaps)));
    // Every read met one of the two things of theirs and said so.
    QCOMPARE(otherUsers, reads);
}

// While the user saves, another user plants, again and again, a plain file of theirs and then a link of
// theirs to one of our files under the name. The save may replace either, but must never write through
// the link: our file keeps its bytes and stays the same file.
void TestSettingsGuard::saveNeverFollowsAPlantedLink()
{
    if (geteuid() != 0)
        QSKIP("only root can give a file away");
    TempCwd cwd;
    const QByteArray ours("ours, to be kept");
    writeBytes(u"ours.ini"_s, ours);
    QCOMPARE(chmod("ours.ini", 0644), 0);
    struct stat before = {};
    QCOMPARE(stat("ours.ini", &before), 0);

    auto* shared =
        static_cast<Shared*>(mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    QVERIFY(shared != MAP_FAILED);
    new (shared) Shared;
    const SeparateCpus cpus;
    const pid_t planter = fork();
    QVERIFY(planter >= 0);
    if (planter == 0) {
        cpus.pinChild();
        while (!shared->stop.load()) {
            const int fd = open("plain.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || close(fd) != 0 || chown("plain.tmp", otherUid, otherUid) != 0
                || rename("plain.tmp", "tolvane.ini") != 0 || symlink("ours.ini", "link.tmp") != 0
                || lchown("link.tmp", otherUid, otherUid) != 0 || rename("link.tmp", "tolvane.ini") != 0)
                _exit(1);
            shared->swaps.fetch_add(1);
        }
        _exit(0);
    }

    long saves = 0, failed = 0;
    long firstSwap = -1;
    bool planterAlive = true;
    while (planterAlive && (saves < 5000 || shared->swaps.load() - firstSwap < 5000)) {
        if (firstSwap < 0) {
            firstSwap = shared->swaps.load() > 0 ? shared->swaps.load() : -1;
            planterAlive = waitpid(planter, nullptr, WNOHANG) == 0;
            continue;
        }
        failed += !replaceOwnFile("tolvane.ini", "saved");
        ++saves;
        if (saves % 500 == 0)
            planterAlive = waitpid(planter, nullptr, WNOHANG) == 0;
    }
    shared->stop.store(true);
    int status = 0;
    const bool reaped = planterAlive ? waitpid(planter, &status, 0) == planter : true;
    munmap(shared, sizeof(Shared));

    QVERIFY2(planterAlive && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0, "the planting child failed");
    struct stat after = {};
    QCOMPARE(stat("ours.ini", &after), 0);
    QVERIFY2(readBytes(u"ours.ini"_s) == ours && after.st_ino == before.st_ino,
             qPrintable(u"a save went through another user's link (%1 saves)"_s.arg(saves)));
    // Nothing planted ever stopped a save, and no temporary file is left behind.
    QCOMPARE(failed, 0);
    QVERIFY(QDir().entryList({u".*.tmp"_s}, QDir::Files | QDir::Hidden).isEmpty());
}

QTEST_GUILESS_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
