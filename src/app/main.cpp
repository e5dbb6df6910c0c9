#include "Appearance.h"
#include "QtDialogs.h"
#include "WindowFlow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Tolvane::applyAppearance(app);
    // The window flow decides when the program ends: a hidden main window still counts as open.
    QApplication::setQuitOnLastWindowClosed(false);

    Tolvane::QtFilePrompt prompt;
    Tolvane::QtMessageBox messages;
    Tolvane::DetachedLauncher launcher;
    Tolvane::WindowFlow flow({prompt, messages, launcher});
    // exit(), not quit(): quit() would first ask every window to close, and ours leave that to the flow.
    QObject::connect(
        &flow, &Tolvane::WindowFlow::finished, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    flow.start();
    return app.exec();
}
