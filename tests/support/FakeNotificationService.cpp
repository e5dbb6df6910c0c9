/*
 * Runs a real dbus-daemon and a separate server program as child processes, and reaches them
 * through their output, files in a temporary folder and the bus itself. startBus() comes first,
 * since it obtains the address that the server, the clicks and useAsSessionBus() need. Both starts
 * wait for a line from the child before they return true, so the caller can go on at once.
 * Received calls are read back from the server's files, without asking the server.
 */
#include "FakeNotificationService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Limits each wait for output, not the whole start.
constexpr int startTimeoutMs = 10000;

// The bus and the server go when the test process goes, even when it crashes.
void endWithParent()
{
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. The
    // setting survives the exec. Linux ties it to the thread that started the child, so that
    // thread has to outlive the fixture's use.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// A session bus that listens only in the fixture's folder and activates nothing, so no real
// notification server on the machine can answer in the fake's place.
QByteArray busConfig(const QString& socketDir)
{
    // With unix:dir the daemon picks a socket name of its own in the folder, which is why its
    // address must be read from its output.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:dir="
           + socketDir.toUtf8()
           + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "</busconfig>\n";
}

// Reads one line from a starting child, or an empty array when it ends or stays silent.
QByteArray firstLine(QProcess& process)
{
    QByteArray line;
    // A line may come in pieces: after "rea" the loop waits again and appends "dy" with its
    // newline. A wait that fails drops what was gathered, so half an address is never returned.
    while (!line.endsWith('\n')) {
        if (!process.canReadLine() && !process.waitForReadyRead(startTimeoutMs))
            return {};
        line += process.readLine();
    }
    return line.trimmed();
}

void end(QProcess& process)
{
    // Lets callers end a process that never started or has already gone.
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    // kill() only sends the signal. Waiting reaps the child and leaves the QProcess ready for
    // another start.
    process.waitForFinished();
}

} // namespace

FakeNotificationService::FakeNotificationService()
{
    // Set once here, before any start, and kept by the QProcess for every restart.
    m_bus.setChildProcessModifier(endWithParent);
    m_server.setChildProcessModifier(endWithParent);
    // The daemon talks of limits it may not raise; its words matter only when it fails.
    m_bus.setStandardErrorFile(m_dir.filePath(QStringLiteral("bus.log")));
    // Only the error channel goes through to the test's output; standard output stays readable for
    // the "ready" line.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeNotificationService::~FakeNotificationService()
{
    // Closes the connection invokeAction() may have opened while the daemon still runs.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications-user"));
    end(m_server);
    end(m_bus);
}

bool FakeNotificationService::fail(const QString& why)
{
    m_error = why;
    return false;
}

bool FakeNotificationService::startBus()
{
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary directory"));
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)"));
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // write() may only fill QFile's buffer, so flush() brings a full disk to light here, before
    // the daemon reads the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(busConfig(m_dir.path())) < 0 || !file.flush())
        return fail(QStringLiteral("cannot write ") + config);
    file.close();

    // Without --nofork the daemon could detach, and neither end() nor the parent-death signal
    // would reach it.
    m_bus.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address")});
    m_address = QString::fromUtf8(firstLine(m_bus));
    if (m_address.isEmpty()) {
        // Ending the daemon first means its log is complete when it is read below.
        end(m_bus);
        QFile log(m_dir.filePath(QStringLiteral("bus.log")));
        const QString said = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).trimmed() : QString();
        return fail(QStringLiteral("dbus-daemon gave no address: ") + said);
    }
    return true;
}

bool FakeNotificationService::startServer(Answer answer, const QStringList& capabilities)
{
    if (m_address.isEmpty())
        return fail(QStringLiteral("no bus to serve on"));
    // Changes the child's environment only. This process keeps its own bus address until
    // useAsSessionBus() is called.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_server.setProcessEnvironment(env);
    QStringList args{m_dir.filePath(QStringLiteral("records.jsonl"))};
    if (answer == Answer::Never)
        args += QStringLiteral("--never-reply");
    // The list {"body", "actions"} becomes --capabilities=body,actions.
    args += QStringLiteral("--capabilities=") + capabilities.join(u',');
    m_server.start(QStringLiteral(TOLVANE_FAKE_NOTIFICATIONS_PATH), args);
    // A client that called before this line could find nobody owning the service name.
    if (firstLine(m_server) != "ready") {
        end(m_server);
        return fail(QStringLiteral("the fake notification server did not start"));
    }
    return true;
}

void FakeNotificationService::stopServer()
{
    // The record files stay in the folder, so records() still works afterwards.
    end(m_server);
}

int FakeNotificationService::capabilityQueries() const
{
    // Each query counts as one newline, so three finished lines give 3. No file yet means 0.
    QFile file(m_dir.filePath(QStringLiteral("records.jsonl.asked")));
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

bool FakeNotificationService::invokeAction(uint id, const QString& key)
{
    // A connection of its own, so the click does not depend on the connection the code under test uses.
    const QString name = QStringLiteral("fake-notifications-user");
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("InvokeAction"));
    call << id << key;
    // Connecting again under the same name gives the existing connection, so later clicks reuse
    // it. The call blocks for its answer, and an error reply or a failed connection counts as no
    // click.
    const bool ok = QDBusConnection::connectToBus(m_address, name).call(call).type() == QDBusMessage::ReplyMessage;
    if (!ok)
        m_error = QStringLiteral("the fake notification server took no click");
    return ok;
}

void FakeNotificationService::useAsSessionBus() const
{
    // Children started later inherit this address as well.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

QList<NotificationRecord> FakeNotificationService::records() const
{
    QFile file(m_dir.filePath(QStringLiteral("records.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<NotificationRecord> records;
    // Only whole lines: the server may be writing the next one.
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line still being written does not parse and gives an empty object, as does the empty
        // piece that split() leaves after the last newline.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty())
            continue;
        NotificationRecord r;
        // Ids are unsigned 32-bit: toInt() would turn 3000000000 into its default 0, while
        // toInteger() keeps it.
        r.id = uint(o.value(QStringLiteral("id")).toInteger());
        r.appName = o.value(QStringLiteral("app_name")).toString();
        r.replacesId = uint(o.value(QStringLiteral("replaces_id")).toInteger());
        r.appIcon = o.value(QStringLiteral("app_icon")).toString();
        r.summary = o.value(QStringLiteral("summary")).toString();
        r.body = o.value(QStringLiteral("body")).toString();
        for (const QJsonValue& action : o.value(QStringLiteral("actions")).toArray())
            r.actions += action.toString();
        // The hints have been through JSON, so their values carry its types and not the exact
        // D-Bus ones.
        r.hints = o.value(QStringLiteral("hints")).toObject().toVariantMap();
        r.expireTimeout = o.value(QStringLiteral("expire_timeout")).toInt();
        records += r;
    }
    return records;
}
