#include "Program.h"

#include "Appearance.h"
#include "CommandLine.h"
#include "FontWarmUp.h"
#include "Messages.h"
#include "SessionBus.h"
#include "Translations.h"

#include <QApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Tolvane {

Program::Program()
    : m_flow({m_prompt, m_messages, m_jobs, m_notifier, m_question}, programSettings())
{
    // The window flow decides when the program ends: a hidden main window still counts as open.
    QApplication::setQuitOnLastWindowClosed(false);
    // exit(), not quit(): quit() would first ask every window to close, and ours leave that to the flow.
    QObject::connect(
        &m_flow, &WindowFlow::finished, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    followJobs(m_taskbar, m_jobs);
}

void Program::start(const QStringList& files)
{
    m_flow.start(files);
}

namespace {

// Prints what the command line asked for and gives the exit status, or nothing when the program is to run.
std::optional<int> finish(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Print:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "%s\n", line.text.toLocal8Bit().constData());
        return 2;
    default:
        return std::nullopt;
    }
}

} // namespace

namespace {

// Started with standard input, output or error closed, the next file we open would take its number, and every
// warning Qt prints would go into it: the display's socket, as was seen, or a user's file. /dev/null holds
// each place instead, opened the wrong way round so that using it fails (EBADF) as the closed one would;
// the lowest free number is the one being filled.
void fillStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        const int flags = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", flags | O_NOCTTY) < 0)
            return;
    }
}

} // namespace

int runTolvane(int argc, char** argv, const std::function<void()>& onStarted)
{
    fillStandardStreams();
    // Started with SIGCHLD ignored (some launchers and shells do that), the kernel would reap our jobs itself, and
    // their exit status would be lost to us.
    std::signal(SIGCHLD, SIG_DFL);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Before the application exists: --help, --version and a wrong argument need no display.
    CommandLine line = parseCommandLine(arguments, true);
    if (const std::optional<int> status = finish(line))
        return *status;

    FontWarmUp fonts;
    // The menu bar belongs inside the window: the fixed layout sits right below it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Before the application: Qt reads the bus address when it first connects, which the first window does.
    SessionBusGuard bus;
    QApplication app(argc, argv);
    bus.settle();
    // Qt has taken its own options out of the arguments by now.
    if (line.action == CommandLine::Action::Defer) {
        line = parseCommandLine(QCoreApplication::arguments(), false);
        if (const std::optional<int> status = finish(line))
            return *status;
    }
    fonts.wait();
    applyAppearance(app);
    // Before any window: the windows take their accessible names from the catalogue as they are built.
    const Translations translations{QLocale()};
    // Only the menu launcher passes this: it found no home folder, and a menu user sees no terminal.
    if (line.action == CommandLine::Action::NoHome) {
        QtMessageBox().show(Messages::NoHomeFolder.text());
        return 1;
    }
    if (onStarted)
        onStarted();
    Program program;
    program.start(line.files);
    return app.exec();
}

} // namespace Tolvane
