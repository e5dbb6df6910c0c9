#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace Tolvane {

// Replaces the file at `path` with `bytes` through a temporary file and a rename, so a failure
// (read-only folder, full disk, a directory of that name) leaves any earlier file as it was.
Result writeWholeFile(const QString& path, const QByteArray& bytes);

} // namespace Tolvane
