#include "ToolSupport.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace l3 {

namespace {

const char* g_tool = "l3";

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

void installCleanupHandlers()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction action
        {
        };
        action.sa_handler = removeTempAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    // A closed pipe on -sto should be a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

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

} // namespace

const char* toolName()
{
    return g_tool;
}

void fail(const std::string& message)
{
    throw Failure(message, BadInput);
}

void failCommandLine(const std::string& message)
{
    throw Failure(message + " (see " + g_tool + ".exe --help)", BadCommandLine);
}

void warn(const std::string& message)
{
    std::fprintf(stderr, "%s: warning: %s\n", g_tool, message.c_str());
}

std::string quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

long long SwitchReader::number(const std::string& name, long long low, long long high, const std::string& range)
{
    if (atEnd())
        failCommandLine(name + " needs a number after it (" + range + ")");
    const std::string& word = m_words[m_next];
    long long value = 0;
    const char* end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value);
    if (word.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        // An empty value field makes the switch arrive alone, so the next word may be another switch.
        if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])))
            failCommandLine(name + " needs a number after it (" + range + "), not the switch " + quoted(word));
        failCommandLine(name + " needs a whole number (" + range + "), not " + quoted(word));
    }
    ++m_next;
    if (error == std::errc::result_out_of_range || value < low || value > high)
        failCommandLine(name + " " + word + " is out of range (" + range + ")");
    return value;
}

void failUnknownSwitch(const std::string& word)
{
    if (word.empty() || word[0] != '-')
        failCommandLine("unexpected argument " + quoted(word) + " after the two file names");
    failCommandLine("unknown switch " + quoted(word));
}

int openInput(const std::string& path)
{
    if (path.empty())
        fail("no input file given");
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const std::string why = errnoText();
        // Tolvane passes its filter text when no input was picked.
        const bool pattern = path.find_first_of("*?") != std::string::npos;
        fail("cannot open input " + quoted(path) + ": " + why + (pattern ? " (no input file was picked)" : ""));
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        fail("input " + quoted(path) + " is a folder, not a file");
    }
    return fd;
}

void writeAll(int fd, const void* data, std::size_t size, const std::string& what)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write " + what + ": " + errnoText());
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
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

int runTool(const char* tool, const char* usage, int argc, char** argv, void (*body)(const CommandLine&))
{
    g_tool = tool;
    installCleanupHandlers();
    std::vector<std::string> words(argv + 1, argv + argc);
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    try {
        if (words.size() < 2) {
            std::fputs(usage, stderr);
            failCommandLine(words.empty() ? "missing the input and output file names" : "missing the output file name");
        }
        CommandLine line{words[0], words[1], {words.begin() + 2, words.end()}};
        body(line);
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", tool, failure.what());
        return failure.status;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", tool);
        return BadInput;
    }
}

} // namespace l3
