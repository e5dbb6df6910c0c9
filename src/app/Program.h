#pragma once

#include "DetachedLauncher.h"
#include "QtDialogs.h"
#include "WindowFlow.h"

#include <functional>

namespace Tolvane {

// The whole program on top of a QApplication: the real dialogs, the real launcher and the window flow.
class Program
{
public:
    Program();
    // Opens the first window; the application's event loop ends once the last one is closed.
    void start();

private:
    QtFilePrompt m_prompt;
    QtMessageBox m_messages;
    DetachedLauncher m_launcher;
    WindowFlow m_flow;
};

// main(): creates the application, runs the program, returns its exit code. `onStarted` runs once the
// application exists and before any window opens (the start-up benchmark hooks in there).
int runTolvane(int argc, char** argv, const std::function<void()>& onStarted = {});

} // namespace Tolvane
