#include "SettingsGuard.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tolvane {

namespace {

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Whoever may change the file decides which programs "Encode It" starts, so only the user's own file
// counts. Group-writable stays in use: user private groups with umask 002 make that the norm.
SettingsRead checkOwner(const struct stat& st)
{
    if (st.st_uid != ::geteuid())
        return SettingsRead::OtherUsersFile;
    if (st.st_mode & S_IWOTH)
        return SettingsRead::WritableByAll;
    return SettingsRead::Complete;
}

} // namespace

SettingsRead readSettingsFile(const char* path, SettingsRecord& record)
{
    // A link planted by someone else chooses which file is read, whoever owns that file.
    struct stat link = {};
    if (::lstat(path, &link) != 0)
        return SettingsRead::Unreadable;
    if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid())
        return SettingsRead::OtherUsersFile;

    // Non-blocking, so a FIFO put there after the existence check cannot stall the load step.
    const FileDescriptor fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st = {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return SettingsRead::Unreadable;
    if (const SettingsRead owner = checkOwner(st); owner != SettingsRead::Complete)
        return owner;
    if (st.st_size > SettingsSizeLimit)
        return SettingsRead::Unreadable;

    // One byte more than the limit tells a file that grew since fstat() from one that fits.
    QByteArray bytes(SettingsSizeLimit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return SettingsRead::Unreadable;
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return parseSettingsBytes(bytes, record);
}

SettingsRead parseSettingsBytes(QByteArrayView bytes, SettingsRecord& record)
{
    // A NUL cuts a path short where the system reads it, so the program would start another one.
    if (bytes.size() > SettingsSizeLimit || bytes.contains('\0'))
        return SettingsRead::Unreadable;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    int fields = 0;
    record = parseSettingsText(bytes, &fields);
    if (fields < 6 || (record.EncoderPath.isEmpty() && record.DecoderPath.isEmpty()))
        return SettingsRead::Incomplete;
    return SettingsRead::Complete;
}

QString settingsSavePath()
{
    const QString name = QString::fromLatin1(SettingsFileName);
    const QFileInfo info(name);
    if (!info.isSymLink())
        return name;
    // isFile() follows the whole chain of links; the canonical path is where it ends.
    if (info.isFile())
        return info.canonicalFilePath();
    // A dangling link, or one to a directory, device or FIFO: the save replaces the link itself.
    return QFile::remove(name) ? name : QString();
}

} // namespace Tolvane
