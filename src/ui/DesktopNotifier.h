#pragma once

#include "Notifier.h"

namespace Tolvane {

// The notifier as org.freedesktop.Notifications.Notify on the session bus. The bus is first touched by
// the first notification, never at start-up, and no call waits for an answer.
class DesktopNotifier : public Notifier
{
public:
    void notify(const QString& summary, const QString& body) override;
};

} // namespace Tolvane
