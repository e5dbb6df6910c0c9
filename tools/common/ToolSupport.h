#pragma once

// Shared plumbing of l3enc and l3dec: the command line, messages and descriptors.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace l3 {

inline constexpr int BadInput = 1;
inline constexpr int BadCommandLine = 2;

// Ends the run: main prints "<tool>: <message>" and exits with the status.
struct Failure : std::runtime_error
{
    Failure(const std::string& message, int exitStatus)
        : std::runtime_error(message)
        , status(exitStatus)
    {
    }
    int status;
};

[[noreturn]] void fail(const std::string& message);
[[noreturn]] void failCommandLine(const std::string& message);
void warn(const std::string& message);

// A name as a message shows it: a control character (a line end above all) as \xNN, so that every message
// stays one line and a name cannot pass for a line of its own; quoted() adds the quotes.
std::string printable(std::string_view text);
std::string quoted(std::string_view text);

// The program's name for messages, set once by runTool.
const char* toolName();

// The command line as Tolvane composes it: input, output, then switches. Only "--help" alone asks for the usage.
struct CommandLine
{
    std::string input;
    std::string output;
    std::vector<std::string> switches;
};

// Reads the switches one at a time; a value must follow its switch as the next word.
class SwitchReader
{
public:
    explicit SwitchReader(const std::vector<std::string>& switches)
        : m_words(switches)
    {
    }
    bool atEnd() const { return m_next >= m_words.size(); }
    const std::string& next() { return m_words[m_next++]; }
    // Fails unless the next word is a whole number in [low, high]; `accepted` describes the range to the user.
    long long number(const std::string& name, long long low, long long high, const std::string& accepted);

private:
    const std::vector<std::string>& m_words;
    std::size_t m_next = 0;
};

[[noreturn]] void failUnknownSwitch(const std::string& word);

// Opens an input file for reading, or fails with a message that names it.
int openInput(const std::string& path);

// Closes a descriptor at the end of its scope; the standard streams are left open.
struct FdCloser
{
    explicit FdCloser(int descriptor)
        : fd(descriptor)
    {
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    ~FdCloser()
    {
        if (fd > STDERR_FILENO)
            close(fd);
    }
    int fd;
};

// Writes all bytes or fails naming `what`.
void writeAll(int fd, const void* data, std::size_t size, const std::string& what);

// Runs body with the parsed command line; prints the usage on standard output for "--help" alone, and turns a
// Failure into its one line on standard error and its exit status.
int runTool(const char* tool, const char* usage, int argc, char** argv, void (*body)(const CommandLine&));

} // namespace l3
