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
    // The same, about a file the job made: a desktop that can may offer to show it in its folder.
    virtual void notifyAboutFile(const QString& summary, const QString& body, const QString& filePath)
    {
        Q_UNUSED(filePath);
        notify(summary, body);
    }
};

} // namespace Tolvane
