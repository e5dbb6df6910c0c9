#pragma once

#include <QString>

namespace Tolvane {

// Tells the desktop that something happened, without waiting; a desktop that does not listen is normal.
class Notifier
{
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

} // namespace Tolvane
