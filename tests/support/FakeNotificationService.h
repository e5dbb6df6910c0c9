#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

// One Notify call as the fake notification server received it.
struct NotificationRecord
{
    uint id = 0; // as the server answered, or would have
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A private session bus (a real dbus-daemon) with a fake notification server on it, both ended with the
// fixture. Point a process at it with address(), or this one with useAsSessionBus() before its first
// D-Bus call: Qt keeps the session bus it found first.
class FakeNotificationService
{
public:
    enum class Answer { Always, Never };

    FakeNotificationService();
    ~FakeNotificationService();
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // Each returns false and sets errorString() when it could not start.
    bool startBus();
    // The server offers these capabilities; "body" alone is a server that reads no markup and offers no action.
    bool startServer(Answer answer = Answer::Always, const QStringList& capabilities = {QStringLiteral("body")});
    // The server leaves the bus; the bus stays.
    void stopServer();

    QString address() const { return m_address; }
    void useAsSessionBus() const;
    QString errorString() const { return m_error; }

    // Every call received so far, in order, across restarts of the server.
    QList<NotificationRecord> records() const;
    // How often GetCapabilities was called, across restarts of the server.
    int capabilityQueries() const;
    // A user's click on a notification's action: the server tells of it on the bus.
    bool invokeAction(uint id, const QString& key);

private:
    bool fail(const QString& why);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_server;
    QString m_address;
    QString m_error;
};
