#pragma once

#include "Notifier.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <map>

class QDBusConnection;
class QDBusPendingCallWatcher;

namespace Tolvane {

// The notifier as org.freedesktop.Notifications on the session bus. It sends nothing before the first
// notification, and no call waits for an answer (the connection to the bus is another matter: under X11
// Qt's accessibility bridge makes it while the first window is shown, see SessionBus.h): the server's capabilities are
// asked once, asynchronously, and notifications made meanwhile wait in order for that answer. Text goes
// out as plain text: escaped where the server reads markup, as it is where it does not. Where the
// server offers actions, a notification about a file offers to show that file in its folder.
class DesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT

public:
    using FolderOpener = std::function<void(const QUrl& folder)>;

    explicit DesktopNotifier(QObject* parent = nullptr);
    // What still waits for the server's capabilities goes out, escaped, as nothing else will send it.
    ~DesktopNotifier() override;

    void notify(const QString& summary, const QString& body) override;
    void notifyAboutFile(const QString& summary, const QString& body, const QString& filePath) override;

    // What opens a folder when no file manager on the bus takes ShowItems; QDesktopServices::openUrl unless
    // a test says otherwise.
    void setFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }

    // The action key of "Show in folder".
    static constexpr const char* ShowInFolderAction = "show-in-folder";

private Q_SLOTS:
    void actionInvoked(uint id, const QString& key);
    void activationToken(uint id, const QString& token);
    void notificationClosed(uint id, uint reason);
    void serverChanged();

private:
    struct Waiting
    {
        QString summary;
        QString body;
        QString filePath;
    };
    enum class Capabilities { Unknown, Asking, Known };

    void listen(QDBusConnection& bus);
    void askCapabilities(QDBusConnection& bus);
    void capabilitiesArrived(QDBusPendingCallWatcher* watcher);
    void sendWaiting();
    void send(QDBusConnection& bus, const Waiting& note);
    void showInFolder(const QString& filePath, const QString& token);

    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_markup = false;
    bool m_actions = false;
    bool m_listening = false;
    QList<Waiting> m_waiting;
    std::map<uint, QString> m_files;  // notification id -> the file it is about
    std::map<uint, QString> m_tokens; // notification id -> the activation token its server gave
    FolderOpener m_openFolder;
};

// The text as it must reach a server that reads markup, so that it shows exactly as it is.
QString escapedForMarkup(const QString& text);

} // namespace Tolvane
