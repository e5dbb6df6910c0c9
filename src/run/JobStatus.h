#pragma once

#include "JobRunner.h"
#include "Notifier.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace Tolvane {

// What the user is told about the jobs of this run: the status bar's text and the job it reports, each
// job's sentence and what its tool printed, and a desktop notification for an end
// nobody saw. The runner forgets a job once it has ended; this keeps every one until the program ends.
class JobStatus : public QObject
{
    Q_OBJECT

public:
    JobStatus(JobRunner& jobs, Notifier& notifier, QObject* parent = nullptr);

    // The main window was shown or hidden. Outcomes that came while it was hidden are all told once it is
    // back, not only the last.
    void setShown(bool shown);
    // Asked when a job ends: true while the user looks at one of Tolvane's windows. Nobody looks until told.
    void setWatched(std::function<bool()> watched);
    // The tools known to leave nothing under the output's name when stopped. By default, the coders
    // installed beside this program.
    void setBundledTools(const QStringList& programs);

    // The status bar: how the last job ended, then what runs; the whole text, nothing shortened.
    QString text() const;
    QString outcome() const { return m_outcome; }
    // The sentence of the job the bar reports, with `name` for its input's file name where the window
    // shortens that; empty when nothing runs.
    QString runningText(const std::optional<QString>& name = {}) const;
    // The input's file name of the reported job, as runningText() shows it when given no name.
    QString reportedName() const;
    // The job the bar reports: the least advanced running job (one without a percentage counts as least
    // advanced, and of equals the one reported already, else the oldest); 0 when nothing runs.
    int reportedJob() const { return m_reported; }
    // The reported job's percentage; nothing when it prints none (or nothing runs).
    std::optional<int> percent() const;
    int runningCount() const { return int(m_jobs.runningJobs().size()); }
    // The command line of the job the bar is about: the reported one, else the one that ended last.
    QString commandLine() const;

    // Every job of this run, oldest first, running or ended.
    QList<int> jobIds() const;
    const Job* job(int id) const;
    bool isRunning(int id) const;
    // What runs ("Encoding take one.wav: 42 %"), or how it ended.
    QString jobText(int id) const;
    // The last lines the tool printed, progress lines left out, one per line.
    QString outputText(int id) const;

    // Stops a running job (see JobRunner::stop); false when it does not run.
    bool stop(int id);

Q_SIGNALS:
    void changed();          // the bar's text, the reported job or its progress changed
    void jobAdded(int id);   // a job started
    void jobChanged(int id); // its progress, output or state changed

private:
    struct Entry
    {
        int id = 0;
        std::optional<Job> ended; // the job as it was at its end
        QString outcome;
    };
    const Entry* entry(int id) const;
    void jobStarted(int id);
    void jobProgressed(int id);
    void jobFinished(int id);
    void tick();
    void update();
    bool isBundled(const QString& program) const;

    JobRunner& m_jobs;
    Notifier& m_notifier;
    std::vector<Entry> m_entries;
    std::function<bool()> m_watched;
    QStringList m_bundled; // canonical paths
    QTimer m_clock;        // ticks the running time of tools that print no progress
    bool m_shown = false;
    int m_reported = 0;
    int m_lastEnded = 0;
    QString m_outcome;    // how the last job ended, until the next one starts
    QStringList m_unseen; // outcomes that came while the window was hidden
};

} // namespace Tolvane
