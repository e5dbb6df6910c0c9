#include "SettingsGuard.h"

#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Tolvane {

namespace {

// The kernel's own limit on links in one lookup.
constexpr int MaxLinks = 40;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        reset(other.m_fd);
        other.m_fd = -1;
        return *this;
    }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

    int m_fd;
};

// Splits a path into the names still to be looked up, in front of `rest`. "." names nothing, except at
// the end, where it says (as a final "/" does) that the path must be a folder.
void prependNames(const std::string& path, std::deque<std::string>& rest)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name(path.data() + start, end - start);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        start = end + 1;
    }
    if (path == "." || path.ends_with('/') || path.ends_with("/."))
        names.emplace_back(".");
    rest.insert(rest.begin(), names.begin(), names.end());
}

// A link chooses which file is read, so it must be as trustworthy as the file: the user's own, or root's
// (system links such as /home -> /var/home).
bool mayFollow(const struct stat& link)
{
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

// The tags and the write bit of the "system.posix_acl_access" attribute: a 4-byte version, then one
// 8-byte entry {tag, permissions, id} per line of `getfacl`, all little-endian.
constexpr quint32 AclVersion = 2;
constexpr quint16 AclUser = 0x02, AclGroup = 0x08, AclMask = 0x10;
constexpr quint16 AclWrite = 0x02;

enum class AclFinding { OwnerAlone, Others, Unknown };

// The mode bits say nothing of named users and groups in an ACL; any of them that may write makes the
// file as good as theirs. The owning group's entry is the group bits, which stay allowed.
AclFinding aclWriters(int fd, uid_t owner)
{
    static constexpr char name[] = "system.posix_acl_access";
    QByteArray acl;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP ? AclFinding::OwnerAlone : AclFinding::Unknown;
        acl.resize(size);
        const ssize_t got = ::fgetxattr(fd, name, acl.data(), size_t(acl.size()));
        if (got >= 0) {
            acl.truncate(got);
            break;
        }
        if (errno != ERANGE) // ERANGE: it grew since the size was asked
            return AclFinding::Unknown;
        acl.clear();
    }
    if (acl.size() < 4 || (acl.size() - 4) % 8 != 0 || qFromLittleEndian<quint32>(acl.constData()) != AclVersion)
        return AclFinding::Unknown;

    quint16 mask = 0x7;
    bool namedWriter = false;
    for (qsizetype at = 4; at < acl.size(); at += 8) {
        const quint16 tag = qFromLittleEndian<quint16>(acl.constData() + at);
        const quint16 permissions = qFromLittleEndian<quint16>(acl.constData() + at + 2);
        const quint32 id = qFromLittleEndian<quint32>(acl.constData() + at + 4);
        if (tag == AclMask)
            mask = permissions;
        else if ((tag == AclUser && id != owner) || tag == AclGroup)
            namedWriter = namedWriter || (permissions & AclWrite);
    }
    // The mask caps what every named entry grants, wherever it stands in the list.
    return namedWriter && (mask & AclWrite) ? AclFinding::Others : AclFinding::OwnerAlone;
}

// Whoever may change the file decides which programs "Encode It" starts, so only the user's own file
// counts. Group-writable stays in use: user private groups with umask 002 make that the norm.
FileVerdict checkOpened(int fd, const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return FileVerdict::Unreadable;
    if (st.st_uid != ::geteuid())
        return FileVerdict::OtherUsersFile;
    if (st.st_mode & S_IWOTH)
        return FileVerdict::WritableByAll;
    switch (aclWriters(fd, st.st_uid)) {
    case AclFinding::OwnerAlone:
        return FileVerdict::Passed;
    case AclFinding::Others:
        return FileVerdict::OtherUsersFile;
    case AclFinding::Unknown:
        break;
    }
    return FileVerdict::Unreadable;
}

GuardedBytes readBounded(int fd, qsizetype sizeLimit)
{
    // One byte more than the limit tells a file that grew since fstat() from one that fits.
    QByteArray bytes(sizeLimit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {};
        if (n == 0)
            break;
        got += n;
    }
    if (got > sizeLimit)
        return {};
    bytes.truncate(got);
    return {FileVerdict::Passed, bytes};
}

GuardedBytes refused(FileVerdict verdict)
{
    return {verdict, {}};
}

// A regular file reached by a walk whose every link may be followed, open for reading and proved to be
// the one the walk checked; or the reason there is none.
struct OwnFile
{
    FileVerdict verdict = FileVerdict::Unreadable;
    FileDescriptor dir; // the folder that holds it
    std::string name;   // its name in that folder
    FileDescriptor file;
    struct stat st = {};
};

// Checking a path (lstat) and then opening it can be raced by anyone who may write the folder, and the
// kernel would follow every link of a chain unchecked. So each name is looked up on its own, as an O_PATH
// descriptor that is checked with fstat; links are read from that same descriptor, and the file is opened
// for reading only when it is a regular file, then proved to be the one that was checked.
OwnFile openOwnFile(const char* path)
{
    OwnFile found;
    const std::string start(path);
    if (start.empty())
        return found;
    FileDescriptor dir(::open(start.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::deque<std::string> rest;
    prependNames(start, rest);
    int links = 0;

    while (dir.isOpen() && !rest.empty()) {
        const std::string name = rest.front();
        rest.pop_front();
        if (name == "." && !rest.empty())
            continue;
        FileDescriptor at(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st = {};
        if (!at.isOpen() || ::fstat(at.get(), &st) != 0)
            return found;

        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return found;
            if (!mayFollow(st)) {
                found.verdict = FileVerdict::OtherUsersFile;
                return found;
            }
            char target[PATH_MAX];
            // An empty name reads the link the descriptor holds: the one just checked, whatever the
            // folder holds by now.
            const ssize_t size = ::readlinkat(at.get(), "", target, sizeof target);
            if (size <= 0 || size_t(size) >= sizeof target)
                return found;
            const std::string text(target, size_t(size));
            if (text.front() == '/')
                dir = FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            prependNames(text, rest);
            continue;
        }
        if (!rest.empty()) {
            if (!S_ISDIR(st.st_mode))
                return found;
            dir = std::move(at);
            continue;
        }

        // Devices and FIFOs are never opened for reading, so opening one can have no effect.
        if (!S_ISREG(st.st_mode))
            return found;
        FileDescriptor file(
            ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        struct stat opened = {};
        if (!file.isOpen() && errno != ELOOP)
            return found;
        if (file.isOpen() && ::fstat(file.get(), &opened) != 0)
            return found;
        if (!file.isOpen() || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            // Replaced between the two opens: look the name up again, as often as links may be followed.
            if (++links > MaxLinks)
                return found;
            rest.push_front(name);
            continue;
        }
        found.verdict = checkOpened(file.get(), opened);
        if (found.verdict == FileVerdict::Passed) {
            found.dir = std::move(dir);
            found.name = name;
            found.file = std::move(file);
            found.st = opened;
        }
        return found;
    }
    return found;
}

// A temporary name beside the file; O_EXCL makes a clash, or a link planted there, fail instead of being
// followed.
FileDescriptor createBeside(int dir, const std::string& name, std::string& temporary)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = "." + name.substr(0, 200) + "." + std::to_string(::getpid()) + "."
                    + std::to_string(counter.fetch_add(1)) + ".tmp";
        // 0666 less the umask, as any new file gets.
        FileDescriptor fd(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd.isOpen() || errno != EEXIST)
            return fd;
    }
    return FileDescriptor();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

GuardedBytes readOwnFile(const char* path, qsizetype sizeLimit)
{
    const OwnFile found = openOwnFile(path);
    if (found.verdict != FileVerdict::Passed)
        return refused(found.verdict);
    if (found.st.st_size > sizeLimit)
        return refused(FileVerdict::Unreadable);
    return readBounded(found.file.get(), sizeLimit);
}

Result replaceOwnFile(const char* name, const QByteArray& bytes)
{
    // Through links to a file a read would accept; anything else under the name (no file, a dangling
    // link, another user's link, a link to a folder) is replaced itself, and never followed.
    // A file of any other kind gets the mode of a new file: keeping one a read refuses would be no use.
    OwnFile target = openOwnFile(name);
    int keepMode = -1;
    if (target.verdict == FileVerdict::Passed) {
        keepMode = int(target.st.st_mode & 0777);
    } else {
        target.dir = FileDescriptor(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        target.name = name;
        if (!target.dir.isOpen())
            return Result::failure(systemError());
    }
    target.file = FileDescriptor();

    std::string temporary;
    FileDescriptor out = createBeside(target.dir.get(), target.name, temporary);
    if (!out.isOpen())
        return Result::failure(systemError());
    const auto fail = [&] {
        const QString why = systemError();
        ::unlinkat(target.dir.get(), temporary.c_str(), 0);
        return Result::failure(why);
    };
    if (keepMode >= 0 && ::fchmod(out.get(), mode_t(keepMode)) != 0)
        return fail();
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(out.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return fail();
        }
        done += n;
    }
    // On disk before the name points at it, so a crash leaves the old file or the new one whole.
    if (::fsync(out.get()) != 0)
        return fail();
    // renameat() replaces whatever holds the name by then, a link included, and follows nothing.
    if (::renameat(target.dir.get(), temporary.c_str(), target.dir.get(), target.name.c_str()) != 0)
        return fail();
    return Result::success();
}

} // namespace Tolvane
