#include "WholeFile.h"

#include "StagedFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Tolvane {

namespace {

Result failure(const Staging::Error& error)
{
    return Result::failure(QString::fromLocal8Bit(std::strerror(error.code ? error.code : EIO)));
}

} // namespace

// The staging the coders use for their output files, so the rules are the same: whole or not at all, links
// written through (but never another user's in a shared folder), an old file's mode kept.
Result writeWholeFile(const QString& path, const QByteArray& bytes)
{
    Staging::StagedFile file = Staging::StagedFile::create(QFile::encodeName(path).toStdString());
    if (!file.ok())
        return failure(file.error());
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(file.fd(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Result::failure(QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO)));
        done += n;
    }
    if (!file.commit())
        return failure(file.error());
    return Result::success();
}

} // namespace Tolvane
