// A fake notification server for tests: owns org.freedesktop.Notifications on the bus named by
// DBUS_SESSION_BUS_ADDRESS and appends every Notify call to a file, one JSON object a line.
//   fake_notifications <record file> [--never-reply] [--capabilities=a,b,...]
// It answers with ids 1, 2, 3...; with --never-reply it records the call and never answers, like a
// server that hangs. GetCapabilities answers the list given ("body" without one), or an error for the
// list "!error", and adds a line to "<record file>.asked". InvokeAction(id, key),
// as a user's click, sends ActivationToken and ActionInvoked for that notification.
// "ready" on standard output says the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <cstdio>

class FakeServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    FakeServer(const QString& recordPath, bool neverReply, QStringList capabilities)
        : m_records(recordPath)
        , m_neverReply(neverReply)
        , m_capabilities(std::move(capabilities))
    {
    }

    bool open() { return m_records.open(QIODevice::WriteOnly | QIODevice::Append); }

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout)
    {
        const uint id = ++m_lastId;
        const QJsonObject record{
            {QStringLiteral("id"), qint64(id)},
            {QStringLiteral("app_name"), app_name},
            {QStringLiteral("replaces_id"), qint64(replaces_id)},
            {QStringLiteral("app_icon"), app_icon},
            {QStringLiteral("summary"), summary},
            {QStringLiteral("body"), body},
            {QStringLiteral("actions"), QJsonArray::fromStringList(actions)},
            {QStringLiteral("hints"), QJsonObject::fromVariantMap(hints)},
            {QStringLiteral("expire_timeout"), expire_timeout},
        };
        // Written before the answer leaves, so a caller that has its answer finds the record.
        m_records.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        m_records.flush();
        if (m_neverReply)
            setDelayedReply(true);
        return id;
    }

    QStringList GetCapabilities()
    {
        QFile asked(m_records.fileName() + QStringLiteral(".asked"));
        if (asked.open(QIODevice::WriteOnly | QIODevice::Append))
            asked.write("GetCapabilities\n");
        if (m_capabilities == QStringList{QStringLiteral("!error")})
            sendErrorReply(QDBusError::Failed, QStringLiteral("no capabilities today"));
        return m_capabilities;
    }

    void InvokeAction(uint id, const QString& key)
    {
        Q_EMIT ActivationToken(id, QStringLiteral("token-") + QString::number(id));
        Q_EMIT ActionInvoked(id, key);
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& action_key);
    void ActivationToken(uint id, const QString& activation_token);

private:
    QFile m_records;
    bool m_neverReply;
    QStringList m_capabilities;
    uint m_lastId = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: fake_notifications <record file> [--never-reply] [--capabilities=a,b,...]\n", stderr);
        return 2;
    }
    QStringList capabilities{QStringLiteral("body")};
    for (const QString& arg : args) {
        if (arg.startsWith(QStringLiteral("--capabilities=")))
            capabilities = arg.sliced(arg.indexOf(u'=') + 1).split(u',', Qt::SkipEmptyParts);
    }
    FakeServer server(args.at(1), args.contains(QStringLiteral("--never-reply")), capabilities);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!server.open() || !bus.isConnected()
        || !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "fake_notifications: cannot serve: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

#include "fake_notifications.moc"
