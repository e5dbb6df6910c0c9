#pragma once

#include "Result.h"

#include <QByteArray>

namespace Tolvane {

// What the guard found about a file, before anyone looks at its bytes.
enum class FileVerdict {
    Passed,
    Unreadable,     // missing, not a regular file, too large, or an error on the way
    OtherUsersFile, // another user owns it or a link on the way to it, or its ACL lets another user write it
    WritableByAll,  // its mode lets every user write it
};

struct GuardedBytes
{
    FileVerdict verdict = FileVerdict::Unreadable;
    QByteArray bytes; // the file's bytes when Passed, else empty
};

// Opens `path` without following any link blindly, checks the file it opened, and reads that same
// descriptor, at most `sizeLimit` bytes. A link is followed only when the user or root owns it, each
// link of a chain alike, so nobody else can choose which file is read. Knows nothing of what the bytes
// mean.
GuardedBytes readOwnFile(const char* path, qsizetype sizeLimit);

// Replaces the file that `name`, a name in the current folder, leads to with `bytes`, through a
// temporary file beside it and a rename, so a failure leaves the earlier file whole. Links are followed
// only to a file readOwnFile() would accept; anything else under the name, another user's link or a
// dangling one, is replaced itself and never followed, so a save never writes where someone else
// pointed. The file's permission bits are kept.
Result replaceOwnFile(const char* name, const QByteArray& bytes);

} // namespace Tolvane
