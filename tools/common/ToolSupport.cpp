#include "ToolSupport.h"

#include "OutputFile.h"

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

std::string errnoText()
{
    return std::strerror(errno);
}

// Started with standard error (or input, or output) closed, the output file would take its number, and the
// progress lines would go into the file. /dev/null holds each
// place, opened the wrong way round so that using it fails (EBADF) as the closed one would; the lowest free
// number is the one filled.
void fillStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        const int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", flags | O_NOCTTY) < 0)
            return;
    }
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

std::string printable(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
            continue;
        }
        static const char Hex[] = "0123456789abcdef";
        shown += {'\\', 'x', Hex[byte >> 4], Hex[byte & 0xF]};
    }
    return shown;
}

std::string quoted(std::string_view text)
{
    return "\"" + printable(text) + "\"";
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

int runTool(const char* tool, const char* usage, int argc, char** argv, void (*body)(const CommandLine&))
{
    g_tool = tool;
    fillStandardStreams();
    installStopHandlers();
    // A closed pipe should be an error to report (or, on standard error, to ignore), never a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file size limit (ulimit -f): the write fails with EFBIG, which is reported, and the staging
    // cleans up, where SIGXFSZ would end the run with no word and leave a hidden temporary file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::string> words(argv + 1, argv + argc);
    // Help is asked for alone: anywhere else it is a slip (a value box holding it, say), and answering it
    // with the usage and status 0 would pass for a run that did its work.
    if (words.size() == 1 && words[0] == "--help") {
        std::fputs(usage, stdout);
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "%s: cannot write the usage to standard output: %s\n", tool, errnoText().c_str());
            return BadInput;
        }
        return 0;
    }
    try {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == "--help")
                failCommandLine("--help must be the only argument");
            // Typed for help, "-h" must not become a file name either.
            if (i < 2 && words[i] == "-h")
                failUnknownSwitch(words[i]);
        }
        if (words.size() < 2)
            failCommandLine(words.empty() ? "missing the input and output file names" : "missing the output file name");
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
