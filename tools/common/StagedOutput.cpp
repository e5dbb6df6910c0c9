#include "StagedOutput.h"

#include "ToolSupport.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace l3 {

namespace {

std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText()
{
    return std::strerror(errno);
}

// The temporary file a signal handler removes; only async-signal-safe data here.
char g_tempPath[PATH_MAX];
volatile std::sig_atomic_t g_tempLive = 0;

extern "C" void removeTempAndDie(int signal)
{
    if (g_tempLive)
        unlink(g_tempPath);
    std::signal(signal, SIG_DFL);
    raise(signal);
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
    out.m_target = path;

    const mode_t mask = umask(0);
    umask(mask);
    out.m_mode = 0666 & ~mask;
    struct stat existing
    {
    };
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode))
            fail("output " + quoted(path) + " is a folder, not a file");
        struct stat input
        {
        };
        if (fstat(inputFd, &input) == 0 && input.st_dev == existing.st_dev && input.st_ino == existing.st_ino)
            fail("output " + quoted(path) + " is the input file; choose another output name");
        // Replacing a file keeps its permissions.
        out.m_mode = existing.st_mode & 07777;
    }

    // Hidden, beside the target, so the final rename stays on one file system.
    const std::string dir = directoryOf(path);
    const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::string temp = dir + "/." + base.substr(0, 200) + ".XXXXXX";
    if (temp.size() >= sizeof g_tempPath)
        fail("output name " + quoted(path) + " is too long");
    std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
    out.m_fd = mkostemp(g_tempPath, O_CLOEXEC);
    if (out.m_fd < 0)
        fail("cannot create output in " + quoted(dir) + ": " + errnoText());
    g_tempLive = 1;
    out.m_tempPath = g_tempPath;
    return out;
}

StagedOutput StagedOutput::standardOutput()
{
    StagedOutput out;
    out.m_name = "standard output";
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    // Unnamed once created, so nothing can be left behind.
    std::string temp = dir + "/l3-stdout.XXXXXX";
    out.m_fd = mkostemp(temp.data(), O_CLOEXEC);
    if (out.m_fd < 0)
        fail("cannot create a temporary file in " + quoted(dir) + ": " + errnoText());
    unlink(temp.c_str());
    return out;
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : m_fd(other.m_fd)
    , m_name(std::move(other.m_name))
    , m_target(std::move(other.m_target))
    , m_tempPath(std::move(other.m_tempPath))
    , m_mode(other.m_mode)
{
    other.m_fd = -1;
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
    if (!m_tempPath.empty()) {
        g_tempLive = 0;
        unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

void StagedOutput::write(const void* data, std::size_t size)
{
    writeAll(m_fd, data, size, m_name);
}

void StagedOutput::commit()
{
    if (m_target.empty()) {
        if (lseek(m_fd, 0, SEEK_SET) < 0)
            fail("cannot read back the staged output: " + errnoText());
        std::vector<char> buffer(1 << 18);
        for (;;) {
            const ssize_t got = read(m_fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                fail("cannot read back the staged output: " + errnoText());
            if (got == 0)
                break;
            writeAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got), m_name);
        }
        discard();
        return;
    }
    if (fchmod(m_fd, m_mode) != 0 || close(m_fd) != 0) {
        m_fd = -1;
        fail("cannot finish " + m_name + ": " + errnoText());
    }
    m_fd = -1;
    if (rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        fail("cannot write " + m_name + ": " + errnoText());
    g_tempLive = 0;
    m_tempPath.clear();
}

} // namespace l3
