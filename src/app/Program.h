#pragma once

#include "JobRunner.h"
#include "Notifier.h"
#include "QtDialogs.h"
#include "WindowFlow.h"

#include <functional>

namespace Tolvane {

// Stands in until the desktop notifications are wired.
class QuietNotifier : public Notifier
{
public:
    void notify(const QString&, const QString&) override { }
};

// The whole program on top of a QApplication: the real dialogs, the real job runner and the window flow.
class Program
{
public:
    Program();
    // Opens the first window; the application's event loop ends once the last one is closed.
    void start();

private:
    QtFilePrompt m_prompt;
    QtMessageBox m_messages;
    JobRunner m_jobs;
    QuietNotifier m_notifier;
    WindowFlow m_flow;
};

// main(): creates the application, runs the program, returns its exit code. `onStarted` runs once the
// application exists and before any window opens (the start-up benchmark hooks in there).
int runTolvane(int argc, char** argv, const std::function<void()>& onStarted = {});

} // namespace Tolvane
