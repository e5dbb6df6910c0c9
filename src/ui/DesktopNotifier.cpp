#include "DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace Tolvane {

void DesktopNotifier::notify(const QString& summary, const QString& body)
{
    // The first call makes the process's one session bus connection; without a bus it stays unconnected.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The server finds the program's name and icon through its desktop entry, installed as this id.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("org.tolvane.Tolvane")}};
    call << QStringLiteral("Tolvane") << uint(0) << QStringLiteral("tolvane") << summary << body << QStringList()
         << hints << int(-1);
    // Nothing waits for the answer: its id is of no use here, and an error only means no notification.
    bus.asyncCall(call);
}

} // namespace Tolvane
