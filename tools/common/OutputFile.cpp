/*
 * Stages a tool's output through StagedFile and turns a staging failure into a message that ends
 * the run. file() and standardOutput() both start from options() and hand back an OutputFile only
 * when staging succeeded; write() then fills it, and commit() publishes it, by the staged file's
 * own commit or by a copy to standard output. Signals take another route: once
 * installStopHandlers() has run, stopRun() reaches the staged file through the tracking that
 * options() turns on, not through an OutputFile.
 */
#include "OutputFile.h"

#include "ToolSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace l3 {

using Tolvane::Staging::Problem;
using Tolvane::Staging::StagedFile;

namespace {

Tolvane::Staging::Options options()
{
    Tolvane::Staging::Options options;
    // The tests take each fallback step on a file system that has them all; nothing else reads this.
    options.refused = Tolvane::Staging::refusedSteps(std::getenv("L3_TEST_REFUSE"));
    options.trackForSignals = true;
    return options;
}

// Gives the folder to name in a message: "out.mp3" gives ".", "/out.mp3" gives "/" and
// "a/b/out.mp3" gives "a/b".
std::string directoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

[[noreturn]] void failWith(const Tolvane::Staging::Error& error, const std::string& path, const std::string& name)
{
    const std::string why = error.code ? std::strerror(error.code) : "";
    switch (error.problem) {
    case Problem::SameAsInput:
        fail("output " + name + " is the input file; choose another output name");
    case Problem::Folder:
        fail("output " + name + " is a folder, not a file");
    case Problem::LinkLoop:
        fail("output " + name + " is a loop of symbolic links");
    case Problem::Create:
        fail(path.empty() ? "no output file given"
                          : "cannot create output in " + quoted(directoryOf(path)) + ": " + why);
    // These share the general message after the switch; with no default, a compiler can warn when
    // a new Problem has no case.
    case Problem::None:
    case Problem::NotWritable:
    case Problem::Write:
    case Problem::Publish:
        break;
    }
    fail("cannot write " + name + ": " + why);
}

void writeText(const char* text)
{
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

extern "C" void stopRun(int signal)
{
    // Asked before the clean-up, so that the last line describes the output as the signal found
    // it.
    const bool incomplete = Tolvane::Staging::trackedIsWritingOut();
    Tolvane::Staging::removeTrackedLeftovers();
    // The last line a front end shows: never a progress line.
    writeText(toolName());
    writeText(signal == SIGINT    ? ": stopped by SIGINT"
              : signal == SIGTERM ? ": stopped by SIGTERM"
              : signal == SIGHUP  ? ": stopped by SIGHUP"
                                  : ": stopped by SIGQUIT");
    writeText(incomplete ? "; the output is incomplete\n" : "; nothing was written\n");
    // The default action must be back before the signal is raised again. A signal is blocked while
    // its handler runs, so the raised one stays pending until stopRun() returns; it then ends the
    // process, and the parent sees a death by signal.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

void installStopHandlers()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old
        {
        };
        // With a null action sigaction() only queries, so an ignored signal is found without being
        // changed.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = stopRun;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

OutputFile::OutputFile(StagedFile staged, std::string name, bool toStandardOutput)
    : m_staged(std::move(staged))
    , m_name(std::move(name))
    , m_toStandardOutput(toStandardOutput)
{
}

OutputFile OutputFile::file(const std::string& path, int inputFd)
{
    Tolvane::Staging::Options settings = options();
    settings.inputFd = inputFd;
    StagedFile staged = StagedFile::create(path, settings);
    if (!staged.ok())
        failWith(staged.error(), path, quoted(path));
    return OutputFile(std::move(staged), quoted(path), false);
}

OutputFile OutputFile::standardOutput()
{
    StagedFile staged = StagedFile::anonymous(options());
    if (!staged.ok())
        fail(std::string("cannot create a temporary file: ") + std::strerror(staged.error().code));
    return OutputFile(std::move(staged), "standard output", true);
}

void OutputFile::write(const void* data, std::size_t size)
{
    writeAll(m_staged.fd(), data, size, m_name);
}

void OutputFile::commit()
{
    const bool done = m_toStandardOutput ? m_staged.copyTo(STDOUT_FILENO) : m_staged.commit();
    if (!done)
        failWith(m_staged.error(), {}, m_name);
}

} // namespace l3
