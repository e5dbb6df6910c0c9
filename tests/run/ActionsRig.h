#pragma once

#include "CoderActions.h"
#include "ScriptedSeams.h"
#include "TempCwd.h"

#include <QTest>

// CoderActions on the seams' fakes and a real runner, in a fresh current folder.
struct ActionsRig
{
    TempCwd cwd;
    Tolvane::MainPrompts prompts;
    FixedOptions options;
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    Tolvane::SettingsRecord settings;
    Tolvane::CoderActions actions{prompts, options, settings, {prompt, messages, jobs, notifier, question}};

    // A runner reaps only while it exists: let the jobs end first, so no test leaves a zombie to the next.
    ~ActionsRig()
    {
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 10000))
            qWarning("a job outlived its test");
    }
};
