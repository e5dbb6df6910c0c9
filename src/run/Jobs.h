#pragma once

#include "CoderOptions.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tolvane {

// What to start for one "Encode It" / "Decode It", and where its standard streams go.
struct JobRequest
{
    CoderKind kind = CoderKind::Encoder;
    QString program;
    QStringList arguments;
    QString commandLine;         // the line as the user sees it
    QString inputPath;           // what the job reads; its bare name names the job
    QString outputPath;          // what the job makes
    bool stdinFromInput = false; // standard input is the input file, opened read-only; else the null device
    bool stdoutToOutput = false; // standard output is staged and put in place as the output on success
};

// The last few KiB of what a job printed, and its progress.
class OutputTail
{
public:
    static constexpr qsizetype Capacity = 4096;

    void append(QByteArrayView bytes);
    // The last line with any text in it, finished or not.
    QString lastLine() const;
    // The last progress line's percentage, of the form "name: 42%".
    std::optional<int> progress() const { return m_progress; }
    // Every line with text in it apart from progress lines, oldest first, as shown to a user: controls
    // taken out. The first may have lost its beginning to the capacity.
    QStringList messageLines() const;

private:
    void scanFinishedLines(qsizetype from);

    QByteArray m_bytes;
    std::optional<int> m_progress;
};

// A progress line as the bundled coders print it, "l3enc: 42%"; nothing for any other line.
std::optional<int> progressOf(QByteArrayView line);

// One started job, as long as the program keeps it.
struct Job
{
    int id = 0;
    JobRequest request;
    QDateTime started;
    OutputTail output;
    bool running = true;
    // Once ended: how.
    bool statusKnown = true; // false: it was reaped by another (SIGCHLD ignored), and how it ended is lost
    bool exited = false;     // true: exitStatus holds the exit status; false: the signal that killed it
    int exitStatus = 0;
    QString stagingError;       // standard output could not be put in place, and was discarded
    bool stopRequested = false; // the user asked it to stop

    bool succeeded() const { return !running && statusKnown && exited && exitStatus == 0 && stagingError.isEmpty(); }
};

// Text from outside (a file name, a tool's line) without what a terminal would act on: escape sequences,
// C0 and C1 controls and DEL go, a tab becomes a blank.
QString withoutControls(QStringView text);
// The same, made safe to stand inside a sentence of ours: wrapped in U+2068 FIRST STRONG ISOLATE ...
// U+2069 POP DIRECTIONAL ISOLATE, with its own isolates balanced, so that no bidirectional control in it
// can reorder the words around it.
QString isolated(QStringView text);

// The running job's sentence, `count` jobs running in all. `name` stands in for the input's file name
// where the window shows it shortened.
QString runningText(const Job& job, qsizetype count, const QDateTime& now, const std::optional<QString>& name = {});
// The input's file name of a job as the sentences show it, controls taken out, not yet isolated.
QString inputTitle(const Job& job);

// What a stopped job may have left under the output's name, as far as anyone can tell.
enum class StopLeft {
    Nothing, // the name holds no file, or the tool is one of ours and never leaves one
    Unknown, // a file is there, and the tool is not one of ours
};
QString outcomeText(const Job& job, StopLeft left = StopLeft::Nothing);

} // namespace Tolvane
