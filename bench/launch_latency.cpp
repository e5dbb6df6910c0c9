// Median time from "Encode It" being handled to the tool process existing, over many runs.
// QProcess::startDetached returns only once the tool has been exec'd, so the moment it returns
// is the moment the process exists.
#include "CoderActions.h"
#include "ScriptedSeams.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Tolvane;

namespace {

// The real launcher, noting when it returned.
struct TimingLauncher : CountingLauncher
{
    QElapsedTimer* clock = nullptr;
    qint64 startedNs = -1;
    bool start(const QString& program, const QStringList& arguments) override
    {
        const bool ok = CountingLauncher::start(program, arguments);
        startedNs = ok ? clock->nsecsElapsed() : -1;
        return ok;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    SettingsRecord settings;
    settings.EncoderPath = QStandardPaths::findExecutable(QStringLiteral("true"));

    MainPrompts prompts;
    FixedOptions options;
    ScriptedPrompt prompt;
    prompt.answerAlways(QStringLiteral("/dev/null"));
    RecordingMessages messages;
    TimingLauncher launcher;
    CoderActions actions(prompts, options, settings, {prompt, messages, launcher});

    std::vector<double> micros;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        launcher.clock = &clock;
        clock.start();
        actions.runCoder(CoderKind::Encoder);
        if (launcher.startedNs < 0)
            return 1;
        micros.push_back(launcher.startedNs / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("runs %d  median %.0f us  p10 %.0f us  p90 %.0f us\n", runs, micros[micros.size() / 2],
                micros[micros.size() / 10], micros[micros.size() * 9 / 10]);
    return 0;
}
