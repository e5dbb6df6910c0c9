#include "Program.h"

#include "Appearance.h"
#include "FontWarmUp.h"
#include "Messages.h"
#include "SessionBus.h"

#include <QApplication>

#include <cstring>

namespace Tolvane {

Program::Program()
    : m_flow({m_prompt, m_messages, m_jobs, m_notifier}, programSettings())
{
    // The window flow decides when the program ends: a hidden main window still counts as open.
    QApplication::setQuitOnLastWindowClosed(false);
    // exit(), not quit(): quit() would first ask every window to close, and ours leave that to the flow.
    QObject::connect(
        &m_flow, &WindowFlow::finished, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    followJobs(m_taskbar, m_jobs);
}

void Program::start()
{
    m_flow.start();
}

int runTolvane(int argc, char** argv, const std::function<void()>& onStarted)
{
    FontWarmUp fonts;
    // The menu bar belongs inside the window: the fixed layout sits right below it.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    // Before the application: Qt reads the bus address when it first connects, which the first window does.
    SessionBusGuard bus;
    QApplication app(argc, argv);
    bus.settle();
    fonts.wait();
    applyAppearance(app);
    // Only the menu launcher passes this: it found no home folder, and a menu user sees no terminal.
    if (argc == 2 && std::strcmp(argv[1], "--no-home") == 0) {
        QtMessageBox().show(Messages::NoHomeFolder.text());
        return 1;
    }
    if (onStarted)
        onStarted();
    Program program;
    program.start();
    return app.exec();
}

} // namespace Tolvane
