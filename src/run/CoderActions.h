#pragma once

#include "CoderOptions.h"
#include "Seams.h"

namespace Tolvane {

// Everything that blocks or leaves the process, in one bundle the windows pass around.
struct Seams
{
    FilePrompt& prompt;
    MessageBox& messages;
    Launcher& launcher;
};

// A file prompt's fixed setup together with what it remembers.
struct Prompt
{
    PromptSetup setup;
    FileChoice choice;
};

// The main window's five prompts; they live as long as the window does.
struct MainPrompts
{
    Prompt CommonDialog1; // encoder input
    Prompt CommonDialog2; // decoder input
    Prompt CommonDialog3; // batch file, shared by both panels
    Prompt CommonDialog4; // encoder output
    Prompt CommonDialog5; // decoder output

    MainPrompts();
};

// Reads a panel's boxes and value fields at the moment it is asked.
class OptionSource
{
public:
    virtual ~OptionSource() = default;
    virtual EncoderOptions encoderOptions() const = 0;
    virtual DecoderOptions decoderOptions() const = 0;
};

inline constexpr char EncoderStartFailed[] = "The encoder could not be started.";
inline constexpr char DecoderStartFailed[] = "The decoder could not be started.";
inline constexpr char BatchWriteFailed[] = "The batch file could not be written.";

// "Encode It" / "Decode It" and "Make Bat" of both panels. Tool paths come from programSettings().
class CoderActions
{
public:
    CoderActions(MainPrompts& prompts, const OptionSource& options, Seams seams);

    // Output prompt first; cancel ends it. Then compose with the options as they are now, and start.
    void runCoder(CoderKind kind);

    // Composes and stores the line first, then asks for the batch file; cancel writes nothing.
    void exportBatchFile(CoderKind kind);

    // The line Make Bat writes: like a run's, with the three leading elements quoted where needed.
    QString batchLine(CoderKind kind) const;

private:
    MainPrompts& m_prompts;
    const OptionSource& m_options;
    Seams m_seams;
};

// Wraps a path in double quotes when it is empty, or holds a blank or a character cmd.exe or sh treat specially.
QString quoteBatchElement(const QString& element);

} // namespace Tolvane
