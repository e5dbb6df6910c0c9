/*
 * Checks that a hung session bus can't hold up the start, on three levels: probeBus, which
 * classifies an address; SessionBusGuard, which may put another address in the environment; and a
 * whole start-up, run as a child process under Xvfb with a time limit. initTestCase builds the
 * buses that the rows point at, one real and several that stay silent, and they live as long as
 * the test object. The rows hold placeholders, because folders and socket names are known only
 * once the fixture stands. The X server is started by the first test that needs it and shared from
 * then on.
 */
#include "FakeNotificationService.h"
#include "SessionBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Tolvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Tolvane::BusAnswer)

namespace {

// A socket that takes connections (the kernel queues them) and never says a word, like a hung bus.
class SilentSocket
{
public:
    // Binds and listens but never accepts, so a client's connect succeeds and its bytes stay
    // unread. An abstract name starts with a NUL byte and its length is part of the address: a
    // 10-byte name gives 2 + 1 + 10 = 13 bytes, where passing the whole struct would make the
    // trailing zeros part of the name. A path is passed with the full struct and ends at its NUL.
    // Either has to fit sun_path, 108 bytes on Linux.
    explicit SilentSocket(const QByteArray& name, bool abstract = false, int backlog = 16)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, name.constData(), size_t(name.size()));
        const socklen_t length =
            abstract ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size()) : socklen_t(sizeof address);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0
               && ::listen(m_fd, backlog) == 0;
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

// A bus that lets every client authenticate and then never answers a message.
class MuteAfterAuthentication
{
public:
    // The pipe is there only to wake the thread, which otherwise sleeps in poll without limit. If
    // the socket or the pipe fails, no thread is started and the destructor's body returns at
    // once.
    explicit MuteAfterAuthentication(const QByteArray& path)
        : m_listening(path)
    {
        if (!m_listening.ok() || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_ok = true;
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the byte ends serve(), the join waits for that, and only then is
    // m_clients read and are the descriptors closed. The list needs no lock, because the join
    // keeps the two threads from touching it at the same time.
    ~MuteAfterAuthentication()
    {
        if (!m_ok)
            return;
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
        for (const int fd : m_clients)
            ::close(fd);
        ::close(m_stop[0]);
        ::close(m_stop[1]);
    }
    bool ok() const { return m_ok; }

private:
    void serve()
    {
        for (;;) {
            // Rebuilt on each pass, because clients join along the way. Slot 0 is the stop pipe,
            // slot 1 the listening socket, and the clients start at slot 2.
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listening.fd(), POLLIN, 0}};
            for (const int fd : m_clients)
                fds.push_back({fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0)
                return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(m_listening.fd(), nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_clients.push_back(client);
            }
            // A client accepted just above is in m_clients but not yet in fds, so it is first read
            // on the next pass.
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                char buffer[512];
                // The reply sent below is 3 + 32 + 2 = 37 bytes: "OK ", 32 hex digits and the line
                // end. What the client sends after that is read and dropped, so it sees a live
                // connection that never speaks again. MSG_NOSIGNAL keeps a client that has hung up
                // from ending the test by SIGPIPE.
                const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // Every authentication request is granted; everything else is swallowed.
                if (got > 0 && QByteArrayView(buffer, got).contains("AUTH"))
                    (void)!::send(fds[i].fd, "OK 0123456789abcdef0123456789abcdef\r\n", 37, MSG_NOSIGNAL);
            }
        }
    }

    SilentSocket m_listening;
    int m_stop[2] = {-1, -1};
    bool m_ok = false;
    std::vector<int> m_clients;
    std::thread m_thread;
};

// Runs in the child between fork and exec, so it should do no more than plain system calls. The
// kernel keeps the setting across exec and kills the child when its parent dies, so a crashed test
// leaves no X server or probe behind.
void endWithParent()
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// Processes that carry this marker in their environment, that is, that a probe started.
QList<int> processesMarked(const QByteArray& marker)
{
    QList<int> found;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid || pid == getpid())
            continue;
        QFile environ(u"/proc/"_s + entry + u"/environ"_s);
        // The entries are separated by NUL bytes and compared whole, so the marker has to be the
        // full NAME=value. A process whose file can't be opened, such as one that has just ended,
        // is left out.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(marker))
            found.append(pid);
    }
    return found;
}

QByteArray commandOf(int pid)
{
    QFile cmdline(u"/proc/"_s + QString::number(pid) + u"/cmdline"_s);
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ').trimmed() : QByteArray();
}

} // namespace

class TestSessionBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void probe_data();
    void probe();
    void aFullBacklogIsSilent();
    void guardChoosesTheBus_data();
    void guardChoosesTheBus();
    void aSilentBusDoesNotHoldTheWindow_data();
    void aSilentBusDoesNotHoldTheWindow();
    void noAddressStartsNoBus();

private:
    bool startX();
    // Runs Tolvane's start-up to its first window in the X server, with the bus address given (none when
    // null); true once the window was painted.
    bool startUp(const QByteArray& busAddress, const QByteArray& marker, QString* error);

    QTemporaryDir m_dir;
    FakeNotificationService m_bus;
    std::unique_ptr<SilentSocket> m_silent;
    std::unique_ptr<SilentSocket> m_silentAbstract;
    std::unique_ptr<MuteAfterAuthentication> m_mute;
    QByteArray m_abstractName;
    QProcess m_x;
    QString m_display;
};

void TestSessionBus::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_bus.startBus(), qPrintable(m_bus.errorString()));
    // A blank has to be written %20 in a D-Bus address; a probe that did not decode it would
    // report Unreachable where Silent is expected.
    QVERIFY(QDir(m_dir.path()).mkdir(u"with blank"_s));
    m_silent = std::make_unique<SilentSocket>(QFile::encodeName(m_dir.filePath(u"with blank/silent"_s)));
    QVERIFY(m_silent->ok());
    m_abstractName = "tolvane-silent-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    m_silentAbstract = std::make_unique<SilentSocket>(m_abstractName, true);
    QVERIFY(m_silentAbstract->ok());
    QFile file(m_dir.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    m_mute = std::make_unique<MuteAfterAuthentication>(QFile::encodeName(m_dir.filePath(u"mute"_s)));
    QVERIFY(m_mute->ok());
}

void TestSessionBus::cleanupTestCase()
{
    if (m_x.state() != QProcess::NotRunning) {
        m_x.kill();
        m_x.waitForFinished();
    }
}

void TestSessionBus::probe_data()
{
    QTest::addColumn<QByteArray>("address"); // %D is the fixture's folder, %B the real bus, %A the abstract name
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Tolvane::BusAnswer>("answer");
    // A bus that answers does so at once; the long time only keeps a loaded machine from failing the row.
    QTest::newRow("a real bus") << QByteArray("%B") << 20000 << BusAnswer::Answers;
    QTest::newRow("silent, blank escaped")
        << QByteArray("unix:path=%D/with%20blank/silent") << 200 << BusAnswer::Silent;
    QTest::newRow("authenticates, then silent") << QByteArray("unix:path=%D/mute") << 500 << BusAnswer::Silent;
    QTest::newRow("silent abstract socket") << QByteArray("unix:abstract=%A") << 200 << BusAnswer::Silent;
    // Addresses separated by a semicolon are tried in turn: the dead first one is passed over and
    // the second decides, Silent here and Answers in the next row.
    QTest::newRow("nothing there, then silent")
        << QByteArray("unix:path=%D/none;unix:path=%D/with%20blank/silent") << 200 << BusAnswer::Silent;
    QTest::newRow("nothing there, then a real bus")
        << QByteArray("unix:path=%D/none;%B") << 20000 << BusAnswer::Answers;
    QTest::newRow("nothing there") << QByteArray("unix:path=%D/none") << 200 << BusAnswer::Unreachable;
    QTest::newRow("a file, not a socket") << QByteArray("unix:path=%D/file") << 200 << BusAnswer::Unreachable;
    QTest::newRow("not an address") << QByteArray("nowhere") << 200 << BusAnswer::NotChecked;
    QTest::newRow("tcp is left to libdbus") << QByteArray("tcp:host=127.0.0.1,port=9") << 200 << BusAnswer::NotChecked;
}

void TestSessionBus::probe()
{
    QFETCH(QByteArray, address);
    QFETCH(int, timeoutMs);
    QFETCH(BusAnswer, answer);
    address.replace("%D", QFile::encodeName(m_dir.path()));
    address.replace("%B", m_bus.address().toUtf8());
    address.replace("%A", m_abstractName);
    QCOMPARE(probeBus(address, timeoutMs), answer);
}

// A hung bus that many clients already wait on takes no more connections at all.
void TestSessionBus::aFullBacklogIsSilent()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(u"full"_s));
    // With a backlog of 0 Linux still queues one connection, so the loop below normally meets the
    // full queue on its second try; 64 is only an upper bound.
    SilentSocket full(path, false, 0);
    QVERIFY(full.ok());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    std::vector<int> waiting;
    const auto close = qScopeGuard([&] {
        for (const int fd : waiting)
            ::close(fd);
    });
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        waiting.push_back(fd);
        // The sockets are non-blocking, or this connect would hang on the full queue. EAGAIN is
        // what the kernel says when the queue is full; any other error means the test did not
        // reach the state it is about.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            QCOMPARE(errno, EAGAIN);
            break;
        }
    }
    QCOMPARE(probeBus("unix:path=" + path, 200), BusAnswer::Silent);
}

void TestSessionBus::guardChoosesTheBus_data()
{
    // %D the fixture's folder, %B the real bus, %S the silent socket; "-" unset.
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("runtimeBus");       // what $XDG_RUNTIME_DIR/bus links to; empty: none
    QTest::addColumn<QByteArray>("autolaunchRecord"); // the address dbus-launch noted for this display; empty: none
    QTest::addColumn<QByteArray>("used");             // "-": the address given stays
    const QByteArray silent = "unix:path=%S";
    QTest::newRow("given, answers") << QByteArray("%B") << QByteArray() << QByteArray() << QByteArray("-");
    // "disabled:" is what the guard must leave in the environment when there is no bus worth
    // waiting for, so that the program neither hangs on one nor starts one.
    QTest::newRow("given, silent") << silent << QByteArray() << QByteArray() << QByteArray("disabled:");
    QTest::newRow("given, nothing there: fails at once anyway")
        << QByteArray("unix:path=%D/none") << QByteArray() << QByteArray() << QByteArray("-");
    QTest::newRow("none, the runtime bus answers")
        << QByteArray("-") << QByteArray("bus") << QByteArray() << QByteArray("-");
    QTest::newRow("none, the runtime bus is silent")
        << QByteArray("-") << QByteArray("silent") << QByteArray() << QByteArray("disabled:");
    // The record holds the address in single quotes and the expected value has none, so the guard
    // has to strip them.
    QTest::newRow("none, a bus dbus-launch started answers")
        << QByteArray("-") << QByteArray() << QByteArray("'%B'") << QByteArray("%B");
    QTest::newRow("none, the bus dbus-launch started is gone")
        << QByteArray("-") << QByteArray() << QByteArray("unix:path=%D/none") << QByteArray("disabled:");
    QTest::newRow("none at all: no autolaunch")
        << QByteArray("-") << QByteArray() << QByteArray() << QByteArray("disabled:");
    QTest::newRow("empty reads as none") << QByteArray("") << QByteArray() << QByteArray() << QByteArray("disabled:");
}

void TestSessionBus::guardChoosesTheBus()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, runtimeBus);
    QFETCH(QByteArray, autolaunchRecord);
    QFETCH(QByteArray, used);
    const auto fill = [&](QByteArray text) {
        return text.replace("%D", QFile::encodeName(m_dir.path()))
            .replace("%B", m_bus.address().toUtf8())
            .replace("%S", QFile::encodeName(m_dir.filePath(u"with blank/silent"_s)).replace(" ", "%20"));
    };
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(u"run"_s) && QDir(home.path()).mkpath(u".dbus/session-bus"_s));
    if (runtimeBus == "bus") {
        // Takes the path out of the address: "unix:path=/tmp/bus,guid=1f" gives "/tmp/bus,guid=1f"
        // after the first equals sign and "/tmp/bus" before the comma.
        const QString busSocket = m_bus.address().section(u'=', 1).section(u',', 0, 0);
        QVERIFY(QFile::link(busSocket, home.filePath(u"run/bus"_s)));
    } else if (runtimeBus == "silent") {
        QVERIFY(QFile::link(m_dir.filePath(u"with blank/silent"_s), home.filePath(u"run/bus"_s)));
    }
    if (!autolaunchRecord.isEmpty()) {
        QFile machineId(u"/etc/machine-id"_s);
        QVERIFY(machineId.open(QIODevice::ReadOnly));
        // dbus-launch names its record after the machine id and the display number. The 97 has to
        // match the DISPLAY of :97.0 set below, whose screen part doesn't count.
        QFile record(home.filePath(u".dbus/session-bus/"_s) + QString::fromLatin1(machineId.readAll().trimmed())
                     + u"-97"_s);
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write("# written by dbus-launch\nDBUS_SESSION_BUS_ADDRESS=" + fill(autolaunchRecord)
                     + "\nDBUS_SESSION_BUS_PID=1\n");
    }

    const QByteArray saved[] = {qgetenv("DBUS_SESSION_BUS_ADDRESS"), qgetenv("HOME"), qgetenv("XDG_RUNTIME_DIR"),
                                qgetenv("DISPLAY")};
    // qgetenv gives an empty result for an unset and for an empty variable alike, so whether the
    // address was set is noted apart.
    const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] {
        hadAddress ? qputenv("DBUS_SESSION_BUS_ADDRESS", saved[0]) : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("HOME", saved[1]);
        qputenv("XDG_RUNTIME_DIR", saved[2]);
        qputenv("DISPLAY", saved[3]);
    });
    if (address == "-")
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", fill(address));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(u"run"_s)));
    qputenv("DISPLAY", ":97.0");

    // Created once the environment is complete, since it decides from it, and after restore, so
    // that it ends first and the saved values have the last word.
    const SessionBusGuard guard(200);
    if (used == "-") {
        QCOMPARE(guard.replacement(), std::nullopt);
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address == "-" ? QByteArray() : fill(address));
    } else {
        QCOMPARE(guard.replacement().value_or("(none)"), fill(used));
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), fill(used));
    }
}

bool TestSessionBus::startX()
{
    if (m_x.state() == QProcess::Running)
        return true;
    m_x.setChildProcessModifier(endWithParent);
    m_x.setStandardErrorFile(m_dir.filePath(u"x.log"_s));
    // The server picks a free display and writes its number on standard output.
    m_x.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-nolisten"_s, u"tcp"_s, u"-screen"_s, u"0"_s, u"800x600x24"_s});
    QByteArray number;
    // The number may arrive in pieces, so reading goes on to the newline. It also stops when
    // nothing comes for 20 s or when the server has ended or never started.
    while (!number.endsWith('\n') && m_x.waitForReadyRead(20000))
        number += m_x.readAll();
    m_display = u':' + QString::fromLatin1(number.trimmed());
    // toInt() yields 0 for text that is no number, and display 0 is valid, so an empty answer
    // needs its own test.
    return number.trimmed().toInt() >= 0 && !number.trimmed().isEmpty();
}

// Builds a throwaway home with a settings file, starts the probe in it under the prepared
// environment and judges it by three things in turn: it ends in time, it ends with status 0, and
// its first output line reports the bus address it was given. On false, *error says what went
// wrong.
bool TestSessionBus::startUp(const QByteArray& busAddress, const QByteArray& marker, QString* error)
{
    QTemporaryDir home;
    const QString runtime = home.filePath(u"run"_s);
    QDir().mkdir(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile settings(home.filePath(u"tolvane.ini"_s));
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write("\"/usr/bin/true\",\"true\",\"/usr/bin/true\",\"true\",\"Ada\",\"ada@example.org\"\r\n")
               < 0) {
        *error = u"cannot write tolvane.ini"_s;
        return false;
    }
    settings.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    // Null and empty differ here: null leaves the variable unset, while an empty value would be
    // set as such.
    if (!busAddress.isNull())
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, QString::fromUtf8(busAddress));
    env.insert(u"DISPLAY"_s, m_display);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // A home and runtime folder of its own: no bus of the machine's, and none autolaunched before, is found.
    env.insert(u"HOME"_s, home.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    // Splits at the first equals sign: "TOLVANE_STARTUP_MARK=1f" becomes the variable's name and
    // the value "1f". What the probe starts inherits the variable, unless it is given another
    // environment, and processesMarked() finds it by that.
    const qsizetype equals = marker.indexOf('=');
    env.insert(QString::fromLatin1(marker.first(equals)), QString::fromLatin1(marker.sliced(equals + 1)));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setWorkingDirectory(home.path());
    probe.setChildProcessModifier(endWithParent);
    probe.start(QStringLiteral(TOLVANE_STARTUP_PROBE_PATH), {});
    // Far above Tolvane's own bound (the bus check's two seconds), below the 25 s and the no limit at all
    // that a plain Qt program waits on a silent bus.
    if (!probe.waitForFinished(20000)) {
        probe.kill();
        probe.waitForFinished();
        *error = u"no window after 20 s"_s;
        return false;
    }
    // A finished line ends in a newline, so even one line splits into two pieces; fewer than two
    // means the probe printed no complete line.
    const QList<QByteArray> printed = probe.readAllStandardOutput().split('\n');
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0 || printed.size() < 2) {
        *error = u"the start-up failed: "_s + QString::fromUtf8(probe.readAllStandardError());
        return false;
    }
    // The coders it starts get the environment it was given, whatever bus the program itself uses.
    const QByteArray left = "address " + (busAddress.isNull() ? QByteArray("(unset)") : busAddress);
    if (printed.first() != left) {
        *error = u"the coders would get "_s + QString::fromUtf8(printed.first());
        return false;
    }
    return true;
}

void TestSessionBus::aSilentBusDoesNotHoldTheWindow_data()
{
    QTest::addColumn<QString>("socket");
    // A plain Qt program waits on this one without any limit.
    QTest::newRow("never answers") << u"with blank/silent"_s;
    // And on this one 25 s, libdbus's limit for the answer to Hello.
    QTest::newRow("authenticates, then silent") << u"mute"_s;
}

void TestSessionBus::aSilentBusDoesNotHoldTheWindow()
{
    QFETCH(QString, socket);
    QVERIFY2(!QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty(), "Xvfb is not installed (Debian package xvfb)");
    QVERIFY2(startX(), "Xvfb did not start");
    QString error;
    const QByteArray address = "unix:path=" + QFile::encodeName(m_dir.filePath(socket)).replace(" ", "%20");
    QVERIFY2(startUp(address, "TOLVANE_STARTUP_MARK=" + QUuid::createUuid().toByteArray(QUuid::Id128), &error),
             qPrintable(error));
}

void TestSessionBus::noAddressStartsNoBus()
{
    QVERIFY2(!QStandardPaths::findExecutable(u"dbus-launch"_s).isEmpty(),
             "dbus-launch is not installed (Debian package dbus-x11): without it nothing could autolaunch");
    QVERIFY2(startX(), "Xvfb did not start");
    const QByteArray marker = "TOLVANE_STARTUP_MARK=" + QUuid::createUuid().toByteArray(QUuid::Id128);
    QString error;
    QVERIFY2(startUp(QByteArray(), marker, &error), qPrintable(error));
    // The probe has gone; whatever it started and left behind still carries the marker.
    const QList<int> left = processesMarked(marker);
    QStringList named;
    // The command is read before the kill, while /proc still has it, and the kill comes before the
    // verdict, so that a failing run doesn't leave a bus behind either.
    for (const int pid : left) {
        named.append(QString::number(pid) + u' ' + QString::fromLocal8Bit(commandOf(pid)));
        ::kill(pid, SIGKILL);
    }
    QVERIFY2(left.isEmpty(), qPrintable(u"left running: "_s + named.join(u"; "_s)));
}

QTEST_MAIN(TestSessionBus)
#include "tst_sessionbus.moc"
