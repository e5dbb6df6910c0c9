// Renders each window as a user first sees it, one PNG each, into the folder given as argument. A second
// argument names a variant, added to each file name: "de" (run under LANG=de_DE.UTF-8: the texts Tolvane and
// Qt translate, with a finished run in the status bar, a message and the file prompt), "dark" (a dark palette,
// as a desktop theme sets one) or "2x" (run under QT_SCALE_FACTOR=2). Without a variant, the status bar with
// jobs of a stand-in tool and the jobs window come too.
#include "Appearance.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "JobsWindow.h"
#include "QtDialogs.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "Translations.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

using namespace Tolvane;

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xe8);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x55));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// Lets the event loop run until `done` holds, or gives up after a few seconds.
bool waitFor(const std::function<bool()>& done, int rounds = 500)
{
    for (int i = 0; i < rounds && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

// Time for the windows to be mapped and painted.
void settle()
{
    waitFor([] { return false; }, 30);
}

bool save(QWidget& window, const QDir& out, const char* name)
{
    settle(); // let the window paint what changed
    return window.grab().save(out.filePath(QString::fromLatin1(name)));
}

// Jobs of a stand-in encoder that prints the progress it is told and then waits: the status bar with one job,
// with three, after a stop and after a failure, and the jobs window.
bool shootJobs(Form1& main, QWidget& about, QWidget& setup, JobRunner& jobs, ScriptedPrompt& prompt,
               SettingsRecord& settings, const QDir& out)
{
    about.hide();
    setup.hide();
    main.Command1_Click();
    QTemporaryDir dir;
    const QString music = dir.filePath(QStringLiteral("Music"));
    QDir().mkpath(music);
    StandIn tool(dir.filePath(QStringLiteral("l3enc.exe")));
    settings.EncoderPath = tool.path();
    const auto encode = [&](const QString& name, const char* mode, int percent) {
        qputenv("TOLVANE_STANDIN_MODE", mode);
        qputenv("TOLVANE_STANDIN_PERCENT", QByteArray::number(percent));
        // Typed into the field, as the field shows what runs.
        main.findChild<QLineEdit*>(QStringLiteral("Text14"))->setText(music + u'/' + name);
        prompt.answer(music + u'/' + QFileInfo(name).completeBaseName() + QStringLiteral(".mp3"));
        const qsizetype before = main.jobStatus().jobIds().size();
        main.Command3_Click();
        const int id = main.jobStatus().jobIds().size() > before ? main.jobStatus().jobIds().last() : 0;
        return id && QTest::qWaitFor([&] { return !jobs.job(id) || jobs.job(id)->output.progress(); }, 10000);
    };
    const auto allEnded = [&] { return QTest::qWaitFor([&] { return jobs.runningJobs().isEmpty(); }, 20000); };
    const auto stopAll = [&] {
        for (const int id : main.jobStatus().jobIds())
            main.jobStatus().stop(id);
    };

    bool ok = encode(QStringLiteral("take one.wav"), "linger", 42) && save(main, out, "status-one-job.png");
    ok = ok && encode(QStringLiteral("take two.wav"), "linger", 67)
         && encode(QStringLiteral("interview with the band.wav"), "linger", 18)
         && save(main, out, "status-three-jobs.png");
    stopAll();
    ok = ok && allEnded() && save(main, out, "status-stopped.png");
    ok = ok && encode(QStringLiteral("notes.wav"), "fail", 0) && allEnded() && save(main, out, "status-failed.png");
    const int failed = main.jobStatus().jobIds().last();
    ok = ok && encode(QStringLiteral("take three.wav"), "linger", 55);
    main.showJobs();
    auto* window = main.findChild<JobsWindow*>();
    if (window)
        window->selectJob(failed);
    ok = ok && window && save(*window, out, "jobs-window.png");
    stopAll();
    allEnded();
    qunsetenv("TOLVANE_STANDIN_PERCENT");
    if (window)
        window->hide();
    about.show();
    setup.show();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    applyAppearance(app);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    const QString variant = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString suffix = variant.isEmpty() ? QString() : QLatin1Char('-') + variant;
    const auto file = [&](const char* name) {
        return out.filePath(QString::fromLatin1(name) + suffix + QStringLiteral(".png"));
    };
    const Translations translations{QLocale()};
    if (variant == u"dark")
        QApplication::setPalette(darkPalette());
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
    for (QWidget* window : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&about), static_cast<QWidget*>(&setup)})
        window->show();
    settle();
    // The windows' captions are fixed, so in German they look as they do in English.
    bool ok = true;
    if (variant != u"de") {
        ok = main.grab().save(file("main-window")) && about.grab().save(file("about-window"))
             && setup.grab().save(file("setup-window"));
        main.Command2_Click();
        ok = ok && main.grab().save(file("main-window-decoder"));
    }
    if (variant.isEmpty())
        ok = ok && shootJobs(main, about, setup, jobs, prompt, settings, out);

    if (variant == u"de" || variant == u"dark") {
        // A finished run in the status bar, through a real stand-in tool.
        QTemporaryDir dir;
        qputenv("TOLVANE_STANDIN_MODE", "progress");
        StandIn tool(dir.filePath(QStringLiteral("l3enc.exe")));
        settings.EncoderPath = tool.path();
        main.Command1_Click();
        main.findChild<QLineEdit*>(QStringLiteral("Text14"))->setText(dir.filePath(QStringLiteral("take one.wav")));
        prompt.answer(dir.filePath(QStringLiteral("take one.mp3")));
        main.Command3_Click();
        ok = ok && waitFor([&] { return jobs.runningJobs().isEmpty(); });
        settle();
        ok = ok && main.grab().save(file("main-window-status"));

        // A message of ours with Qt's button, and Qt's file prompt.
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvane"),
                        QCoreApplication::translate("Tolvane", "You must select a path to l3enc.exe!"),
                        QMessageBox::Ok);
        box.show();
        QFileDialog dialog;
        QtFilePrompt::configure(dialog, main.prompts().CommonDialog4.setup, {});
        dialog.setDirectory(dir.path());
        dialog.resize(560, 360);
        dialog.show();
        settle();
        ok = ok && box.grab().save(file("message")) && dialog.grab().save(file("file-prompt"));
    }
    return ok ? 0 : 1;
}
