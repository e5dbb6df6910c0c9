#include "SessionBus.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Tolvane {

namespace {

const char addressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address of no known kind: libdbus and GLib's GDBus both fail on it at once, and neither autolaunches.
const QByteArray noBus = QByteArrayLiteral("disabled:");

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// One unix socket address, as libdbus reads it: "unix:path=/run/user/1000/bus" or "unix:abstract=name".
std::optional<sockaddr_un> unixSocketOf(const QByteArray& entry, bool* checkable)
{
    *checkable = false;
    const qsizetype colon = entry.indexOf(':');
    if (colon < 0 || entry.first(colon) != "unix")
        return std::nullopt;
    for (const QByteArray& pair : entry.sliced(colon + 1).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.first(equals);
        const QByteArray value = QByteArray::fromPercentEncoding(pair.sliced(equals + 1));
        const bool abstract = key == "abstract";
        if (key != "path" && !abstract)
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const qsizetype offset = abstract ? 1 : 0; // an abstract name starts with a NUL
        if (value.isEmpty() || value.size() + offset >= qsizetype(sizeof address.sun_path))
            return std::nullopt;
        std::memcpy(address.sun_path + offset, value.constData(), size_t(value.size()));
        *checkable = true;
        return address;
    }
    return std::nullopt;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Appends what arrives before the deadline; returns the count, 0 once closed, -1 when nothing came in time.
qsizetype receive(int fd, Clock::time_point deadline, QByteArray* to)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, remainingMs(deadline)) <= 0)
        return -1;
    char buffer[256];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0)
        return 0;
    to->append(buffer, got);
    return got;
}

// org.freedesktop.DBus.Hello as a little-endian D-Bus message: the first call of every connection.
QByteArray helloMessage()
{
    QByteArray m;
    const auto pad = [&m](int to) {
        while (m.size() % to != 0)
            m.append('\0');
    };
    const auto u32 = [&m](quint32 v) {
        for (int i = 0; i < 4; ++i)
            m.append(char((v >> (8 * i)) & 0xff));
    };
    m.append("l\x01\x00\x01", 4); // little-endian, method call, no flags, protocol 1
    u32(0);                       // no body
    u32(1);                       // serial
    u32(0);                       // header fields' length, filled in below
    const qsizetype fieldsStart = m.size();
    const auto field = [&](char code, char type, const char* text) {
        pad(8);
        m.append(code);
        m.append('\x01');
        m.append(type);
        m.append('\0');
        pad(4);
        u32(quint32(std::strlen(text)));
        m.append(text);
        m.append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    field(6, 's', "org.freedesktop.DBus");
    const quint32 length = quint32(m.size() - fieldsStart);
    for (int i = 0; i < 4; ++i)
        m[12 + i] = char((length >> (8 * i)) & 0xff);
    pad(8);
    return m;
}

BusAnswer probeSocket(const sockaddr_un& address, Clock::time_point deadline)
{
    const Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return BusAnswer::Unreachable;
    const socklen_t length = address.sun_path[0] == '\0'
                                 ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1))
                                 : socklen_t(sizeof address);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EAGAIN)
            return BusAnswer::Silent; // its backlog is full: nobody takes connections
        if (errno != EINPROGRESS)
            return BusAnswer::Unreachable;
        pollfd writable{fd.get(), POLLOUT, 0};
        if (::poll(&writable, 1, remainingMs(deadline)) <= 0)
            return BusAnswer::Silent;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return BusAnswer::Unreachable;
    }
    // What every D-Bus client sends first: a NUL, then an authentication request.
    const QByteArray auth = QByteArray("\0AUTH EXTERNAL ", 15) + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (!sendAll(fd.get(), auth))
        return BusAnswer::Unreachable;
    QByteArray line;
    while (!line.contains("\r\n")) {
        const qsizetype got = receive(fd.get(), deadline, &line);
        if (got == 0)
            return BusAnswer::Unreachable; // closed: libdbus fails at once too
        if (got < 0)
            return BusAnswer::Silent;
    }
    // Another mechanism may still succeed; a bus that says so is not hung.
    if (!line.startsWith("OK "))
        return BusAnswer::Answers;
    // Authenticated: what libdbus then waits for is the answer to Hello (25 s, where authentication has no
    // limit at all), so ask it too.
    QByteArray rest;
    if (!sendAll(fd.get(), "BEGIN\r\n" + helloMessage()))
        return BusAnswer::Unreachable;
    const qsizetype got = receive(fd.get(), deadline, &rest);
    return got > 0 ? BusAnswer::Answers : got == 0 ? BusAnswer::Unreachable : BusAnswer::Silent;
}

bool isSocket(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The display number of an X display name such as ":0", ":1.0" or "host:10.0".
QByteArray displayNumber(const QByteArray& display)
{
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return {};
    QByteArray number = display.sliced(colon + 1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    return number;
}

// The bus dbus-launch started earlier for this user's display, if it still answers: autolaunch would find
// and use that one without starting anything.
std::optional<QByteArray> autolaunchedBus(int timeoutMs)
{
    const QByteArray number = displayNumber(qgetenv("DISPLAY"));
    if (number.isEmpty())
        return std::nullopt;
    QByteArray machineId;
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile id(QString::fromLatin1(file));
        if (id.open(QIODevice::ReadOnly) && !(machineId = id.read(64).trimmed()).isEmpty())
            break;
    }
    if (machineId.isEmpty())
        return std::nullopt;
    QFile record(QDir::homePath() + QStringLiteral("/.dbus/session-bus/")
                 + QString::fromLatin1(machineId + '-' + number));
    if (!record.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : record.read(64 * 1024).split('\n')) {
        const QByteArray prefix = QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS=");
        if (!line.startsWith(prefix))
            continue;
        QByteArray address = line.sliced(prefix.size()).trimmed();
        if (address.size() >= 2 && address.startsWith('\'') && address.endsWith('\''))
            address = address.sliced(1, address.size() - 2);
        if (probeBus(address, timeoutMs) == BusAnswer::Answers)
            return address;
    }
    return std::nullopt;
}

} // namespace

BusAnswer probeBus(const QByteArray& address, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // libdbus tries the entries in turn and keeps the first that connects.
    for (const QByteArray& entry : address.split(';')) {
        if (entry.isEmpty())
            continue;
        bool checkable = false;
        const std::optional<sockaddr_un> socket = unixSocketOf(entry, &checkable);
        if (!checkable)
            return BusAnswer::NotChecked;
        const BusAnswer answer = probeSocket(*socket, deadline);
        if (answer != BusAnswer::Unreachable)
            return answer;
    }
    return BusAnswer::Unreachable;
}

SessionBusGuard::SessionBusGuard(int timeoutMs)
{
    if (qEnvironmentVariableIsSet(addressVariable))
        m_given = qgetenv(addressVariable);
    if (m_given && !m_given->isEmpty()) {
        if (probeBus(*m_given, timeoutMs) == BusAnswer::Silent)
            m_replacement = noBus;
    } else {
        // Without an address libdbus takes $XDG_RUNTIME_DIR/bus, and failing that starts a bus of its own.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        const QString socket = runtime + QStringLiteral("/bus");
        if (!runtime.isEmpty() && isSocket(socket)) {
            if (probeBus("unix:path=" + QFile::encodeName(socket), timeoutMs) == BusAnswer::Silent)
                m_replacement = noBus;
        } else {
            m_replacement = autolaunchedBus(timeoutMs).value_or(noBus);
        }
    }
    if (m_replacement)
        qputenv(addressVariable, *m_replacement);
}

void SessionBusGuard::settle()
{
    if (!m_replacement)
        return;
    // Qt keeps the session connection it makes first, failed or not, for the whole process.
    QDBusConnection::sessionBus();
    if (m_given)
        qputenv(addressVariable, *m_given);
    else
        qunsetenv(addressVariable);
}

} // namespace Tolvane
