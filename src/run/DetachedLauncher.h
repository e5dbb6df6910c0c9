#pragma once

#include "Seams.h"

namespace Tolvane {

// The one launcher the program uses: detached, no shell, standard input from the null device.
class DetachedLauncher : public Launcher
{
public:
    bool start(const QString& program, const QStringList& arguments) override;
};

} // namespace Tolvane
