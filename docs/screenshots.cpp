// Renders each window as a user first sees it, one PNG each, into the folder given as argument.
#include "Appearance.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "ScriptedSeams.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

using namespace Tolvane;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyAppearance(app);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    const Seams seams{prompt, messages, jobs, notifier, question};
    SettingsRecord settings;

    Form1 main(seams, settings);
    Form2 about;
    Form3 setup(seams);
    bool ok = true;
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&about), static_cast<QWidget*>(&setup)})
        window->show();
    QTimer::singleShot(300, [&] {
        ok = main.grab().save(out.filePath(QStringLiteral("main-window.png")))
             && about.grab().save(out.filePath(QStringLiteral("about-window.png")))
             && setup.grab().save(out.filePath(QStringLiteral("setup-window.png")));
        main.Command2_Click();
        ok = ok && main.grab().save(out.filePath(QStringLiteral("main-window-decoder.png")));
        QCoreApplication::exit(0);
    });
    app.exec();
    return ok ? 0 : 1;
}
