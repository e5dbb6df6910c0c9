#include "DesktopNotifier.h"

#include "Messages.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

namespace Tolvane {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// Servers that never say a notification closed would otherwise grow these without end.
constexpr std::size_t rememberedNotifications = 64;

template <typename Map>
void rememberAt(Map& map, uint id, const QString& value)
{
    map[id] = value;
    while (map.size() > rememberedNotifications)
        map.erase(map.begin()); // ids grow, so the first is the oldest
}

} // namespace

QString escapedForMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += u"&amp;";
        else if (c == u'<')
            escaped += u"&lt;";
        else if (c == u'>')
            escaped += u"&gt;";
        else
            escaped += c;
    }
    return escaped;
}

DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent)
    , m_openFolder([](const QUrl& folder) { QDesktopServices::openUrl(folder); })
{
}

DesktopNotifier::~DesktopNotifier()
{
    if (m_waiting.isEmpty())
        return;
    m_markup = true;
    m_actions = false;
    sendWaiting();
}

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    notifyAboutFile(summary, body, QString());
}

void DesktopNotifier::notifyAboutFile(const QString& summary, const QString& body, const QString& filePath)
{
    // The first call makes the process's one session bus connection; without a bus it stays unconnected.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    listen(bus);
    m_waiting.append({summary, body, filePath});
    if (m_capabilities == Capabilities::Known)
        sendWaiting();
    else if (m_capabilities == Capabilities::Unknown)
        askCapabilities(bus);
}

void DesktopNotifier::listen(QDBusConnection& bus)
{
    if (m_listening)
        return;
    m_listening = true;
    // From any sender: naming the service would make Qt look up its owner, a call that waits. A stray
    // sender can only name ids this notifier gave out, and only to show a folder it was told of.
    bus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(QString(), path, interface, QStringLiteral("ActivationToken"), this,
                SLOT(activationToken(uint, QString)));
    bus.connect(QString(), path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    // Another server may read markup differently, and knows nothing of the last one's ids.
    auto* watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifier::serverChanged);
}

void DesktopNotifier::askCapabilities(QDBusConnection& bus)
{
    m_capabilities = Capabilities::Asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopNotifier::capabilitiesArrived);
}

void DesktopNotifier::capabilitiesArrived(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QStringList> reply = *watcher;
    if (reply.isValid()) {
        const QStringList capabilities = reply.value();
        m_markup = capabilities.contains(QStringLiteral("body-markup"));
        m_actions = capabilities.contains(QStringLiteral("actions"));
        m_capabilities = Capabilities::Known;
    } else {
        // No answer says nothing of the server: what waits goes out escaped, since a server that reads
        // markup would otherwise take a file name for it, and the next notification asks again.
        m_markup = true;
        m_actions = false;
        m_capabilities = Capabilities::Unknown;
    }
    sendWaiting();
}

void DesktopNotifier::sendWaiting()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting& note : waiting)
        send(bus, note);
}

void DesktopNotifier::send(QDBusConnection& bus, const Waiting& note)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // The server finds the program's name and icon through its desktop entry, installed as this id.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.tolvane.Tolvane")}};
    const bool offersFolder = m_actions && !note.filePath.isEmpty();
    const QStringList actions =
        offersFolder ? QStringList{QString::fromLatin1(ShowInFolderAction), Messages::ShowInFolder.text()}
                     : QStringList();
    // The summary is plain text for every server; only the body may be read as markup.
    call << QStringLiteral("Tolvane") << uint(0) << QStringLiteral("tolvane") << note.summary
         << (m_markup ? escapedForMarkup(note.body) : note.body) << actions << hints << int(-1);
    const QDBusPendingCall pending = bus.asyncCall(call);
    // Otherwise nothing waits for the answer: its id is of no use, and an error only means no notification.
    if (!offersFolder)
        return;
    auto* watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, filePath = note.filePath](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                const QDBusPendingReply<uint> reply = *done;
                if (reply.isValid())
                    rememberAt(m_files, reply.value(), filePath);
            });
}

void DesktopNotifier::actionInvoked(uint id, const QString& key)
{
    const auto file = m_files.find(id);
    if (file == m_files.end() || key != QLatin1String(ShowInFolderAction))
        return;
    const auto token = m_tokens.find(id);
    showInFolder(file->second, token == m_tokens.end() ? QString() : token->second);
}

void DesktopNotifier::activationToken(uint id, const QString& token)
{
    // Sent just before the action it belongs to; it lets the file manager's window come to the front.
    if (m_files.count(id) != 0)
        rememberAt(m_tokens, id, token);
}

void DesktopNotifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    m_files.erase(id);
    m_tokens.erase(id);
}

void DesktopNotifier::serverChanged()
{
    if (m_capabilities == Capabilities::Known)
        m_capabilities = Capabilities::Unknown;
    m_files.clear();
    m_tokens.clear();
}

void DesktopNotifier::showInFolder(const QString& filePath, const QString& token)
{
    const QFileInfo file(filePath);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file.absoluteFilePath()).toString(QUrl::FullyEncoded)} << token;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder = QUrl::fromLocalFile(file.absolutePath())](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                if (!done->isError())
                    return;
                // A file manager that is only slow may still show it; opening the folder too would show it twice.
                const QDBusError::ErrorType error = done->error().type();
                if (error != QDBusError::NoReply && error != QDBusError::Timeout)
                    m_openFolder(folder);
            });
}

} // namespace Tolvane
