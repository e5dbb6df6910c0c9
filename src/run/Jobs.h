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
    QString stagingError; // standard output could not be put in place, and was discarded

    bool succeeded() const { return !running && statusKnown && exited && exitStatus == 0 && stagingError.isEmpty(); }
};

// The sentences the status bar shows.
QString runningText(const QList<const Job*>& running, const QDateTime& now);
QString outcomeText(const Job& job);

} // namespace Tolvane
