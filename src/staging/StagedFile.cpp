#include "StagedFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Tolvane::Staging {

namespace {

// The tracked staging's file to remove when a signal ends the run; only async-signal-safe data here.
char g_trackedPath[PATH_MAX];
volatile std::sig_atomic_t g_trackedLive = 0;
volatile std::sig_atomic_t g_writingOut = 0;

void track(bool enabled, const std::string& path)
{
    if (!enabled)
        return;
    g_trackedLive = 0;
    if (path.size() < sizeof g_trackedPath) {
        std::memcpy(g_trackedPath, path.c_str(), path.size() + 1);
        g_trackedLive = 1;
    }
}

void untrack(bool enabled)
{
    if (enabled)
        g_trackedLive = 0;
}

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isRefused(unsigned refused, unsigned step)
{
    if ((refused & step) == 0)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

// In a shared folder with the sticky bit (/tmp), the kernel follows a link only for its owner or the folder's
// (fs.protected_symlinks); anyone else may have planted it to aim our write at their choice of file. We follow
// links ourselves, so the rule must be ours too.
bool mayFollow(const std::string& link, const struct stat& info)
{
    struct stat folder
    {
    };
    if (stat(directoryOf(link).c_str(), &folder) != 0)
        return false;
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || info.st_uid == geteuid() || info.st_uid == folder.st_uid;
}

// Follows a chain of symbolic links to the file it names, which need not exist yet. A relative link is
// relative to its own folder; the kernel resolves any ".." in what we pass it, as it would for the writer.
// False with errno set: ELOOP, or EACCES for a link that may not be followed.
bool resolveLinks(const std::string& path, std::string& resolved)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info
        {
        };
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = current;
            return true;
        }
        if (!mayFollow(current, info)) {
            errno = EACCES;
            return false;
        }
        std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t size = readlink(current.c_str(), link.data(), link.size());
        if (size <= 0 || static_cast<std::size_t>(size) >= link.size()) {
            resolved = current;
            return true;
        }
        const std::string target(link.data(), static_cast<std::size_t>(size));
        current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// ".name.XXXXXX" beside the output. A name near NAME_MAX is cut (at a character boundary) so that the
// temporary name fits; only the final name has to be whole.
std::string hiddenName(const std::string& target)
{
    constexpr std::size_t Room = NAME_MAX - 8; // "." before, ".XXXXXX" after
    std::string base = baseOf(target);
    if (base.size() > Room) {
        std::size_t cut = Room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.resize(cut);
    }
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        const auto seed = static_cast<unsigned long>(std::time(nullptr)) ^ static_cast<unsigned long>(getpid())
                          ^ reinterpret_cast<unsigned long>(&base);
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string suffix(6, 'x');
    for (std::size_t i = 0; i < suffix.size(); ++i)
        suffix[i] = Letters[random[i] % (sizeof Letters - 1)];
    return directoryOf(target) + "/." + base + "." + suffix;
}

// A new file under a fresh hidden name beside the output; its mode is what any new file of the user's gets.
int createHidden(const std::string& target, std::string& path, unsigned refused)
{
    if (isRefused(refused, RefuseTemp))
        return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = hiddenName(target);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int openUnnamed(const std::string& dir, unsigned refused)
{
    if (isRefused(refused, RefuseTmpfile))
        return -1;
    return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// An unnamed file in $TMPDIR: O_TMPFILE, or a file removed as soon as it is made.
int openAnonymous(unsigned refused)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    int fd = openUnnamed(dir, refused);
    if (fd >= 0)
        return fd;
    std::string path;
    fd = createHidden(dir + "/l3-stage", path, 0);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

// Copies all of `from` into `to` from their starts; false with errno set on failure.
bool copyAll(int from, int to)
{
    std::vector<char> buffer(1 << 18);
    for (off_t at = 0;;) {
        const ssize_t got = pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
        at += got;
    }
}

// Some file systems (NFS) report a failed write only when a descriptor is closed.
bool flushed(int fd)
{
    const int copy = dup(fd);
    return copy >= 0 && close(copy) == 0;
}

} // namespace

unsigned refusedSteps(const char* list)
{
    const std::string text = "," + std::string(list ? list : "") + ",";
    unsigned steps = 0;
    for (const auto& [name, step] : {std::pair{",tmpfile,", RefuseTmpfile}, std::pair{",temp,", RefuseTemp},
                                     std::pair{",link,", RefuseLink}, std::pair{",rename,", RefuseRename}}) {
        if (text.find(name) != std::string::npos)
            steps |= step;
    }
    return steps;
}

void removeTrackedLeftovers() noexcept
{
    if (g_trackedLive)
        unlink(g_trackedPath);
}

bool trackedIsWritingOut() noexcept
{
    return g_writingOut != 0;
}

StagedFile StagedFile::create(const std::string& path, const Options& options)
{
    StagedFile out;
    out.m_refused = options.refused;
    out.m_track = options.trackForSignals;
    if (path.empty()) {
        out.fail(Problem::Create, ENOENT);
        return out;
    }
    if (!resolveLinks(path, out.m_target)) {
        out.fail(errno == ELOOP ? Problem::LinkLoop : Problem::Create, errno);
        return out;
    }

    struct stat existing
    {
    };
    if (stat(out.m_target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            out.fail(Problem::Folder, EISDIR);
            return out;
        }
        struct stat input
        {
        };
        const bool inputKnown = options.inputFd >= 0
                                    ? fstat(options.inputFd, &input) == 0
                                    : !options.inputPath.empty() && stat(options.inputPath.c_str(), &input) == 0;
        if (inputKnown && input.st_dev == existing.st_dev && input.st_ino == existing.st_ino) {
            out.fail(Problem::SameAsInput, 0);
            return out;
        }
        if (!S_ISREG(existing.st_mode)) {
            // A device or a FIFO is the writer's to write, as a shell redirection would; replacing it with a
            // regular file (/dev/null, as root) would be a disaster. O_NONBLOCK: a FIFO without a reader
            // must not hold us up in open().
            out.m_fd = open(out.m_target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            if (out.m_fd < 0) {
                out.fail(Problem::Create, errno);
                return out;
            }
            fcntl(out.m_fd, F_SETFL, fcntl(out.m_fd, F_GETFL) & ~O_NONBLOCK);
            out.m_stage = Stage::Direct;
            return out;
        }
        // Staging could replace a file the user may not write; refuse as writing it would.
        if (faccessat(AT_FDCWD, out.m_target.c_str(), W_OK, AT_EACCESS) != 0) {
            out.fail(Problem::NotWritable, errno);
            return out;
        }
        out.m_existing = true;
        out.m_mode = existing.st_mode & 0777;
        out.m_uid = existing.st_uid;
        out.m_gid = existing.st_gid;
        // Other names of the file keep seeing it only if its bytes are replaced in place.
        if (existing.st_nlink > 1) {
            out.stageInPlace(true);
            return out;
        }
    } else if (errno != ENOENT) {
        out.fail(Problem::Create, errno);
        return out;
    }

    const std::string dir = directoryOf(out.m_target);
    out.m_fd = openUnnamed(dir, out.m_refused);
    if (out.m_fd >= 0) {
        out.keepMode(out.m_fd);
        out.m_stage = Stage::Unnamed;
        return out;
    }
    out.m_fd = createHidden(out.m_target, out.m_tempPath, out.m_refused);
    if (out.m_fd >= 0) {
        track(out.m_track, out.m_tempPath);
        out.keepMode(out.m_fd);
        out.m_stage = Stage::Named;
        return out;
    }
    out.m_tempPath.clear();
    // Nothing can be made beside the output.
    out.stageInPlace(false);
    return out;
}

StagedFile StagedFile::anonymous(const Options& options)
{
    StagedFile out;
    out.m_refused = options.refused;
    out.m_track = options.trackForSignals;
    out.m_fd = openAnonymous(out.m_refused);
    if (out.m_fd < 0)
        out.fail(Problem::Create, errno);
    else
        out.m_stage = Stage::Anonymous;
    return out;
}

// The output itself is opened now, so that a refusal shows before any work, but its bytes are left alone until
// commit; the new bytes wait in an unnamed file beside it or in $TMPDIR.
bool StagedFile::stageInPlace(bool besideFirst)
{
    if (!openTarget())
        return fail(Problem::Create, errno);
    m_fd = besideFirst ? openUnnamed(directoryOf(m_target), m_refused) : -1;
    if (m_fd < 0)
        m_fd = openAnonymous(m_refused);
    if (m_fd < 0)
        return fail(Problem::Create, errno);
    m_stage = Stage::InPlace;
    return true;
}

// Opens the output for writing, remembering whether we made it.
bool StagedFile::openTarget()
{
    m_targetFd = open(m_target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (m_targetFd >= 0) {
        m_created = true;
        track(m_track, m_target);
        return true;
    }
    if (errno == EEXIST)
        m_targetFd = open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return m_targetFd >= 0;
}

// A replacement gets the old file's mode (fchmod, never umask(): other threads may be creating files), and its
// owner where we may give it. File systems without permissions (vfat) refuse both; the file is still good.
void StagedFile::keepMode(int fd) const
{
    if (!m_existing)
        return;
    if (m_uid != geteuid() || m_gid != getegid())
        (void)!fchown(fd, m_uid, m_gid);
    (void)fchmod(fd, m_mode);
}

bool StagedFile::fail(Problem problem, int code)
{
    discard();
    m_error = {problem, code};
    return false;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
{
    *this = std::move(other);
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept
{
    if (this == &other)
        return *this;
    discard();
    m_stage = std::exchange(other.m_stage, Stage::None);
    m_error = other.m_error;
    m_fd = std::exchange(other.m_fd, -1);
    m_targetFd = std::exchange(other.m_targetFd, -1);
    m_created = std::exchange(other.m_created, false);
    m_track = other.m_track;
    m_refused = other.m_refused;
    m_existing = other.m_existing;
    m_mode = other.m_mode;
    m_uid = other.m_uid;
    m_gid = other.m_gid;
    m_target = std::move(other.m_target);
    m_tempPath = std::exchange(other.m_tempPath, {});
    return *this;
}

StagedFile::~StagedFile()
{
    discard();
}

void StagedFile::reset()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_targetFd >= 0)
        close(m_targetFd);
    m_targetFd = -1;
    m_tempPath.clear();
    m_created = false;
    m_stage = Stage::None;
}

void StagedFile::discard()
{
    if (!m_tempPath.empty()) {
        untrack(m_track);
        unlink(m_tempPath.c_str());
    }
    if (m_created) {
        untrack(m_track);
        unlink(m_target.c_str());
    }
    reset();
}

std::string StagedFile::abandon()
{
    std::string name;
    if (m_stage == Stage::Unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
            const std::string candidate = hiddenName(m_target);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                name = candidate;
            else if (errno != EEXIST)
                break;
        }
    } else if (m_stage == Stage::Named) {
        name = m_tempPath;
    }
    if (name.empty()) {
        discard();
        return name;
    }
    untrack(m_track);
    m_tempPath.clear();
    reset();
    return name;
}

bool StagedFile::copyTo(int fd)
{
    if (!ok())
        return false;
    if (m_track)
        g_writingOut = 1;
    const bool done = copyAll(m_fd, fd);
    const int why = errno;
    if (m_track)
        g_writingOut = 0;
    if (!done)
        return fail(Problem::Write, why);
    discard();
    return true;
}

bool StagedFile::commit()
{
    if (!ok())
        return false;
    if (!flushed(m_fd))
        return fail(Problem::Write, errno);
    switch (m_stage) {
    case Stage::Direct:
    case Stage::Anonymous: {
        const int fd = std::exchange(m_fd, -1);
        if (close(fd) != 0)
            return fail(Problem::Write, errno);
        reset();
        return true;
    }
    case Stage::Unnamed:
        if (linkIntoPlace()) {
            reset();
            return true;
        }
        if (m_stage == Stage::Unnamed) {
            const int named = nameUnnamed();
            if (named < 0)
                return fail(Problem::Write, -named);
        }
        break;
    default:
        break;
    }
    if (m_stage == Stage::Named) {
        if (!isRefused(m_refused, RefuseRename) && rename(m_tempPath.c_str(), m_target.c_str()) == 0) {
            untrack(m_track);
            m_tempPath.clear();
            reset();
            return true;
        }
    }
    // The last resort, and the way for a file with other names: the new bytes go into the output itself.
    return copyInPlace();
}

// Gives the unnamed file the output's name. An existing output is replaced by way of a hidden name, which
// leaves the file named and the rename to the next step.
bool StagedFile::linkIntoPlace()
{
    if (isRefused(m_refused, RefuseLink))
        return false;
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    for (int attempt = 0; attempt < 100 && errno == EEXIST; ++attempt) {
        const std::string temp = hiddenName(m_target);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = temp;
            track(m_track, m_tempPath);
            m_stage = Stage::Named;
            return false;
        }
    }
    return false;
}

// Where linkat is refused: the staged bytes are copied into a hidden file beside the output. Returns 0, 1
// where no such file can be made (the bytes then go in place), or -errno on a failed copy.
int StagedFile::nameUnnamed()
{
    std::string temp;
    const int named = createHidden(m_target, temp, m_refused);
    if (named < 0)
        return 1;
    track(m_track, temp);
    m_tempPath = temp;
    if (!copyAll(m_fd, named)) {
        const int why = errno;
        close(named);
        return -why;
    }
    keepMode(named);
    close(m_fd);
    m_fd = named;
    m_stage = Stage::Named;
    return 0;
}

bool StagedFile::copyInPlace()
{
    if (m_targetFd < 0 && !openTarget())
        return fail(Problem::Publish, errno);
    // A stop from here on leaves an existing output incomplete; one we made is removed.
    if (m_track)
        g_writingOut = !m_created;
    const bool done = ftruncate(m_targetFd, 0) == 0 && copyAll(m_fd, m_targetFd);
    int why = errno;
    const int target = std::exchange(m_targetFd, -1);
    const bool closed = close(target) == 0;
    if (done && !closed)
        why = errno;
    if (m_track)
        g_writingOut = 0;
    if (!done || !closed)
        return fail(Problem::Publish, why);
    if (m_created)
        untrack(m_track);
    m_created = false;
    discard();
    return true;
}

} // namespace Tolvane::Staging
