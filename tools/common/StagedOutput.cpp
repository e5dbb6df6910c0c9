#include "StagedOutput.h"

#include "ToolSupport.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace l3 {

namespace {

std::string errnoText()
{
    return std::strerror(errno);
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

// The file a named temporary file or a half-written output lives in; a signal handler removes it, so only
// async-signal-safe data here.
char g_tempPath[PATH_MAX];
volatile std::sig_atomic_t g_tempLive = 0;

extern "C" void removeTempAndDie(int signal)
{
    if (g_tempLive)
        unlink(g_tempPath);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void track(const std::string& path)
{
    g_tempLive = 0;
    if (path.size() < sizeof g_tempPath) {
        std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
        g_tempLive = 1;
    }
}

void untrack()
{
    g_tempLive = 0;
}

// The tests make a staging step fail on purpose: L3_TEST_REFUSE lists the steps, e.g. "tmpfile,link".
// A refused step fails as a file system that lacks it would.
bool refused(std::string_view step)
{
    static const std::string list = [] {
        const char* value = std::getenv("L3_TEST_REFUSE");
        return "," + std::string(value ? value : "") + ",";
    }();
    if (list.find("," + std::string(step) + ",") == std::string::npos)
        return false;
    errno = EOPNOTSUPP;
    return true;
}

// Follows a chain of symlinks to the file they name, which need not exist yet.
std::string resolveLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info
        {
        };
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
        const ssize_t size = readlink(current.c_str(), link.data(), link.size());
        if (size < 0 || static_cast<std::size_t>(size) >= link.size())
            return current;
        const std::string target(link.data(), static_cast<std::size_t>(size));
        current = target.front() == '/' ? target : directoryOf(current) + "/" + target;
    }
    fail("output " + quoted(path) + " is a loop of symbolic links");
}

int openUnnamedIn(const std::string& dir, mode_t mode)
{
    if (refused("tmpfile"))
        return -1;
    return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
}

// A hidden file beside the output, so a rename stays on one file system; path receives its name.
int openNamedBeside(const std::string& target, std::string& path)
{
    if (refused("temp"))
        return -1;
    path = directoryOf(target) + "/." + baseOf(target).substr(0, 200) + ".XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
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
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return false;
            done += put;
        }
        at += got;
    }
}

mode_t creationMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

void installStagingCleanup()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action
        {
        };
        action.sa_handler = removeTempAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

StagedOutput StagedOutput::file(const std::string& path, int inputFd)
{
    if (path.empty())
        fail("no output file given");
    StagedOutput out;
    out.m_name = quoted(path);
    out.m_target = resolveLinks(path);
    out.m_mode = creationMode();

    struct stat existing
    {
    };
    const bool exists = stat(out.m_target.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            fail("output " + quoted(path) + " is a folder, not a file");
        struct stat input
        {
        };
        if (fstat(inputFd, &input) == 0 && input.st_dev == existing.st_dev && input.st_ino == existing.st_ino)
            fail("output " + quoted(path) + " is the input file; choose another output name");
        // Staging could replace a file the user may not write; refuse as writing it would.
        if (faccessat(AT_FDCWD, out.m_target.c_str(), W_OK, AT_EACCESS) != 0)
            fail("cannot write " + out.m_name + ": " + errnoText());
        // Replacing a file keeps its permissions.
        out.m_mode = existing.st_mode & 07777;
    }

    const std::string dir = directoryOf(out.m_target);
    out.m_fd = openUnnamedIn(dir, out.m_mode);
    if (out.m_fd >= 0) {
        out.m_stage = Stage::Unnamed;
        return out;
    }
    out.m_fd = openNamedBeside(out.m_target, out.m_tempPath);
    if (out.m_fd >= 0) {
        track(out.m_tempPath);
        out.m_stage = Stage::Named;
        return out;
    }
    out.m_tempPath.clear();

    // Nothing can be made beside the output: open the output itself now, so a refusal shows before any work,
    // but leave its contents alone until commit.
    out.openTarget();
    if (out.m_targetFd < 0)
        fail("cannot create output in " + quoted(dir) + ": " + errnoText());
    StagedOutput elsewhere = standardOutput();
    out.m_fd = elsewhere.m_fd;
    elsewhere.m_fd = -1;
    out.m_stage = Stage::Elsewhere;
    return out;
}

StagedOutput StagedOutput::standardOutput()
{
    StagedOutput out;
    out.m_name = "standard output";
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    out.m_fd = openUnnamedIn(dir, 0600);
    if (out.m_fd < 0) {
        // Unnamed once created, so nothing can be left behind but for an instant.
        std::string temp = dir + "/l3-stage.XXXXXX";
        out.m_fd = mkostemp(temp.data(), O_CLOEXEC);
        if (out.m_fd < 0)
            fail("cannot create a temporary file in " + quoted(dir) + ": " + errnoText());
        unlink(temp.c_str());
    }
    return out;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : m_stage(other.m_stage)
    , m_fd(other.m_fd)
    , m_targetFd(other.m_targetFd)
    , m_created(other.m_created)
    , m_name(std::move(other.m_name))
    , m_target(std::move(other.m_target))
    , m_tempPath(std::move(other.m_tempPath))
    , m_mode(other.m_mode)
{
    other.m_fd = -1;
    other.m_targetFd = -1;
    other.m_created = false;
    other.m_tempPath.clear();
}

StagedOutput::~StagedOutput()
{
    discard();
}

void StagedOutput::discard()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    if (m_targetFd >= 0)
        close(m_targetFd);
    m_targetFd = -1;
    if (!m_tempPath.empty()) {
        untrack();
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
    if (m_created) {
        untrack();
        unlink(m_target.c_str());
        m_created = false;
    }
}

void StagedOutput::write(const void* data, std::size_t size)
{
    writeAll(m_fd, data, size, m_name);
}

void StagedOutput::commit()
{
    if (m_stage == Stage::StandardOutput) {
        if (!copyAll(m_fd, STDOUT_FILENO))
            fail("cannot write standard output: " + errnoText());
        discard();
        return;
    }
    // Some file systems report a failed write only when a descriptor is closed.
    const int copy = dup(m_fd);
    if (copy < 0 || close(copy) != 0)
        fail("cannot write " + m_name + ": " + errnoText());
    // File systems without permissions (vfat) refuse this; the file is still good.
    if (m_stage != Stage::Elsewhere)
        (void)fchmod(m_fd, m_mode);

    if (m_stage == Stage::Unnamed && linkIntoPlace())
        return discard();
    if (m_stage == Stage::Unnamed)
        nameUnnamed();
    if (m_stage == Stage::Named && renameIntoPlace())
        return discard();
    copyInPlace();
    discard();
}

// Gives the unnamed file the output's name. An existing output is replaced by way of a temporary name, which
// leaves the file named and the rename to the next step.
bool StagedOutput::linkIntoPlace()
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    if (refused("link"))
        return false;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    for (int attempt = 0; attempt < 100 && errno == EEXIST; ++attempt) {
        std::string temp;
        const int probe = openNamedBeside(m_target, temp);
        if (probe < 0)
            return false;
        close(probe);
        unlink(temp.c_str());
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = temp;
            track(m_tempPath);
            m_stage = Stage::Named;
            return false;
        }
    }
    return false;
}

// Where linkat is refused: the staged bytes are copied into a named temporary file beside the output.
void StagedOutput::nameUnnamed()
{
    std::string temp;
    const int named = openNamedBeside(m_target, temp);
    if (named < 0)
        return;
    track(temp);
    m_tempPath = temp;
    if (!copyAll(m_fd, named)) {
        const std::string why = errnoText();
        close(named);
        fail("cannot write " + m_name + ": " + why);
    }
    (void)fchmod(named, m_mode);
    close(m_fd);
    m_fd = named;
    m_stage = Stage::Named;
}

bool StagedOutput::renameIntoPlace()
{
    if (refused("rename") || rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        return false;
    untrack();
    m_tempPath.clear();
    return true;
}

// Opens the output itself for writing, remembering whether this run made it.
void StagedOutput::openTarget()
{
    m_targetFd = open(m_target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, m_mode);
    if (m_targetFd >= 0) {
        m_created = true;
        track(m_target);
        return;
    }
    if (errno == EEXIST)
        m_targetFd = open(m_target.c_str(), O_WRONLY | O_CLOEXEC);
}

// The last resort: the output is overwritten with the staged bytes.
void StagedOutput::copyInPlace()
{
    if (m_targetFd < 0)
        openTarget();
    if (m_targetFd < 0)
        fail("cannot write " + m_name + ": " + errnoText());
    const int target = m_targetFd;
    m_targetFd = -1;
    const bool done = ftruncate(target, 0) == 0 && copyAll(m_fd, target);
    const std::string why = errnoText();
    if (close(target) != 0 || !done)
        fail("cannot write " + m_name + ": " + (done ? errnoText() : why));
    untrack();
    m_created = false;
}

} // namespace l3
