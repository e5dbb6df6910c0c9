// Renders each window as a user first sees it, and the status bar and jobs window while a stand-in tool
// runs, one PNG each, into the folder given as argument.
#include "Appearance.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "JobsWindow.h"
#include "ScriptedSeams.h"
#include "StandIn.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Tolvane;

namespace {

bool save(QWidget& window, const QDir& out, const char* name)
{
    QTest::qWait(200); // let the window paint what changed
    return window.grab().save(out.filePath(QString::fromLatin1(name)));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyAppearance(app);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    const Seams seams{prompt, messages, jobs, notifier};
    SettingsRecord settings;

    Form1 main(seams, settings);
    Form2 about;
    Form3 setup(seams);
    bool ok = true;
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&about), static_cast<QWidget*>(&setup)})
        window->show();
    QTest::qWait(300);
    ok = main.grab().save(out.filePath(QStringLiteral("main-window.png")))
         && about.grab().save(out.filePath(QStringLiteral("about-window.png")))
         && setup.grab().save(out.filePath(QStringLiteral("setup-window.png")));
    main.Command2_Click();
    ok = ok && main.grab().save(out.filePath(QStringLiteral("main-window-decoder.png")));
    about.hide();
    setup.hide();
    main.Command1_Click();

    // Jobs of a stand-in encoder that prints the progress it is told and then waits.
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    StandIn tool(dir.filePath(QStringLiteral("l3enc.exe")));
    settings.EncoderPath = tool.path();
    const auto encode = [&](const QString& name, const char* mode, int percent) {
        qputenv("TOLVANE_STANDIN_MODE", mode);
        qputenv("TOLVANE_STANDIN_PERCENT", QByteArray::number(percent));
        main.prompts().CommonDialog1.choice = {music + u'/' + name, name};
        prompt.answer(music + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral(".mp3"));
        const qsizetype before = main.jobStatus().jobIds().size();
        main.Command3_Click();
        const int id = main.jobStatus().jobIds().size() > before ? main.jobStatus().jobIds().last() : 0;
        return id && QTest::qWaitFor([&] { return !jobs.job(id) || jobs.job(id)->output.progress(); }, 10000);
    };
    const auto allEnded = [&] { return QTest::qWaitFor([&] { return jobs.runningJobs().isEmpty(); }, 20000); };

    ok = ok && encode(QStringLiteral("take one.wav"), "linger", 42) && save(main, out, "status-one-job.png");
    ok = ok && encode(QStringLiteral("take two.wav"), "linger", 67)
         && encode(QStringLiteral("interview with the band.wav"), "linger", 18)
         && save(main, out, "status-three-jobs.png");
    for (const int id : main.jobStatus().jobIds())
        main.jobStatus().stop(id);
    ok = ok && allEnded() && save(main, out, "status-stopped.png");
    ok = ok && encode(QStringLiteral("notes.wav"), "fail", 0) && allEnded() && save(main, out, "status-failed.png");
    const int failed = main.jobStatus().jobIds().last();
    ok = ok && encode(QStringLiteral("take three.wav"), "linger", 55);
    main.showJobs();
    auto* window = main.findChild<JobsWindow*>();
    window->selectJob(failed);
    ok = ok && window && save(*window, out, "jobs-window.png");
    for (const int id : main.jobStatus().jobIds())
        main.jobStatus().stop(id);
    allEnded();
    return ok ? 0 : 1;
}
