#pragma once

#include "DesktopNotifier.h"
#include "JobRunner.h"
#include "QtDialogs.h"
#include "TaskbarProgress.h"
#include "WindowFlow.h"

#include <functional>

namespace Tolvane {

// The whole program on top of a QApplication: the real dialogs, the real job runner, desktop notifications,
// progress on the taskbar icon and the window flow.
class Program
{
public:
    Program();
    // Opens the first window with `files` as inputs; the application's event loop ends once the last
    // window is closed.
    void start(const QStringList& files = {});

private:
    QtFilePrompt m_prompt;
    QtMessageBox m_messages;
    QtQuestion m_question;
    JobRunner m_jobs;
    DesktopNotifier m_notifier;
    TaskbarProgress m_taskbar{TaskbarProgress::defaultAppUri()};
    WindowFlow m_flow;
};

// main(): creates the application, runs the program, returns its exit code. `onStarted` runs once the
// application exists and before any window opens (the start-up benchmark hooks in there).
int runTolvane(int argc, char** argv, const std::function<void()>& onStarted = {});

} // namespace Tolvane
