#pragma once

#include "CoderOptions.h"
#include "Inputs.h"
#include "Seams.h"
#include "SettingsFile.h"

namespace Tolvane {

// The main window's five prompts; they live as long as the window does.
struct MainPrompts
{
    Prompt CommonDialog1; // encoder input
    Prompt CommonDialog2; // decoder input
    Prompt CommonDialog3; // batch file, shared by both panels
    Prompt CommonDialog4; // encoder output
    Prompt CommonDialog5; // decoder output

    MainPrompts();

    Prompt& input(CoderKind kind) { return kind == CoderKind::Encoder ? CommonDialog1 : CommonDialog2; }
    Prompt& output(CoderKind kind) { return kind == CoderKind::Encoder ? CommonDialog4 : CommonDialog5; }
};

// Reads a panel's boxes and value fields at the moment it is asked.
class OptionSource
{
public:
    virtual ~OptionSource() = default;
    virtual OptionStates options(CoderKind kind) const = 0;
};

// "Encode It" / "Decode It" and "Make Bat" of both panels. The tool paths are read from `settings` at
// each action, so a record read after construction is the one used.
class CoderActions
{
public:
    CoderActions(MainPrompts& prompts, const OptionSource& options, const SettingsRecord& settings, Seams seams);

    // Output prompt first; cancel ends it. Then compose with the options as they are now, and start.
    void runCoder(CoderKind kind);

    // One job for each input, on the output Make Bat would name, after one question that lists them.
    // An output that is there already is replaced only when the user says so.
    void runEach(const QList<Input>& inputs);

    // Composes and stores the line first, then asks for the batch file; cancel writes nothing.
    void exportBatchFile(CoderKind kind);

    // The words Make Bat writes: those a run would start, with an output even before the first run.
    Command batchCommand(CoderKind kind) const;

private:
    const QString& toolPath(CoderKind kind) const;
    QString batchOutput(CoderKind kind) const;
    // Composes and starts one job; says why when it could not be started, and returns what failed.
    std::optional<JobRunner::Failure> start(CoderKind kind, const QString& input, const QString& output);

    MainPrompts& m_prompts;
    const OptionSource& m_options;
    const SettingsRecord& m_settings;
    Seams m_seams;
};

} // namespace Tolvane
