// Two figures of a run, over many runs with a stand-in tool:
//   start:  from "Encode It" being handled to the tool having been exec'd (start() returns only then);
//   status: from the tool's last moment before exit to the main window's status text having changed.
// Run: build/bench/bench_launch_latency [runs]   (offscreen; default 200 runs)
#include "Form1.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Tolvane;

namespace {

qint64 monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void report(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    std::printf("%-7s runs %zu  median %.0f us  p10 %.0f us  p90 %.0f us\n", what, micros.size(),
                micros[micros.size() / 2], micros[micros.size() / 10], micros[micros.size() * 9 / 10]);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TOLVANE_STANDIN_MODE", "stamp");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    TempCwd cwd;
    StandIn tool(cwd.filePath(QStringLiteral("l3enc.exe")));
    ScriptedPrompt prompt;
    prompt.answerAlways(cwd.filePath(QStringLiteral("out.mp3")));
    RecordingMessages messages;
    JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    settings.EncoderPath = tool.path();
    Form1 window({prompt, messages, jobs, notifier, question}, settings);
    window.show();

    std::vector<double> starts, statuses;
    qint64 shownNs = 0;
    QString stampLine;
    // Connected after the window's own handler, so the status text has changed when this runs.
    QEventLoop waiting;
    QObject::connect(&jobs, &JobRunner::finished, [&](int id) {
        shownNs = monotonicNs();
        stampLine = jobs.job(id)->output.lastLine();
        waiting.quit();
    });
    for (int i = 0; i < runs; ++i) {
        shownNs = 0;
        QElapsedTimer clock;
        clock.start();
        window.Command3_Click();
        starts.push_back(clock.nsecsElapsed() / 1000.0);
        const QString before = window.statusText(); // the running text
        // An event loop, not a polling wait: the figure is the program's, not the benchmark's.
        QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
        waiting.exec();
        if (shownNs == 0 || window.statusText() == before || stampLine.isEmpty()) {
            std::fprintf(stderr, "run %d: no status change\n", i);
            return 1;
        }
        statuses.push_back((shownNs - stampLine.toLongLong()) / 1000.0);
    }
    report("start", starts);
    report("status", statuses);
    return 0;
}
