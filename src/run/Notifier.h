#pragma once

#include <QString>

namespace Tolvane {

// Tells the user, outside the window, that something happened (a job's end). Returns at once and never
// throws; where the desktop has nowhere to show it, the message is dropped and nothing else is lost.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

} // namespace Tolvane
