#pragma once

#include "JobRunner.h"
#include "Notifier.h"

#include <QString>
#include <QStringList>

namespace Tolvane {

// What one file prompt remembers between openings: the full path and the bare name of the last choice.
struct FileChoice
{
    QString FileName;
    QString FileTitle;
};

enum class PromptMode { Open, Save };

// How a prompt is set up. The filter is "description|pattern|..." pairs; a lone field is both.
struct PromptSetup
{
    QString title;
    QString filter;
    QString defaultExtension; // with its dot, e.g. ".wav"; empty to take names as typed
    PromptMode mode;
    // Where to open while the remembered file names no folder; empty for the program's first folder.
    QString folder = {};
};

// A file prompt's fixed setup together with what it remembers.
struct Prompt
{
    PromptSetup setup;
    FileChoice choice;
};

// Shows a prompt with choice.FileName in its name box. On a choice, replaces both texts and returns true;
// on cancel, leaves them and returns false.
class FilePrompt
{
public:
    virtual ~FilePrompt() = default;
    virtual bool choose(const PromptSetup& setup, FileChoice& choice) = 0;
};

// Shows one fixed sentence titled "Tolvane" with an OK button, and waits until it is closed.
class MessageBox
{
public:
    virtual ~MessageBox() = default;
    virtual void show(const QString& sentence) = 0;
};

// Asks one fixed sentence titled "Tolvane" with Yes and No, and waits for the answer. No is the default,
// so a stray Enter never starts or replaces anything.
class Question
{
public:
    virtual ~Question() = default;
    virtual bool ask(const QString& sentence) = 0;
};

// Everything that blocks or leaves the process, in one bundle the windows pass around. The jobs are
// never faked: tests start a real stand-in tool through them.
struct Seams
{
    FilePrompt& prompt;
    MessageBox& messages;
    JobRunner& jobs;
    Notifier& notifier;
    Question& question;
};

} // namespace Tolvane
