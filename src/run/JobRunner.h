#pragma once

#include "Jobs.h"
#include "Result.h"

#include <QObject>

#include <map>
#include <memory>

namespace Tolvane {

// Starts coder jobs with an argument vector, no shell, each in a session of its own, and follows them
// to their end without ever waiting: a pidfd tells of the exit, a pipe brings what they print.
// Jobs still running when the runner goes (the program ends) go on by themselves: nothing kills them,
// and they ignore SIGPIPE, so a closed pipe cannot either. Only a job the user stopped gets its SIGKILL then. The
// runner is meant to live as long as the program: one that goes earlier leaves its running jobs unreaped until the
// program ends.
class JobRunner : public QObject
{
    Q_OBJECT

public:
    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override;

    // OutputIsInput: with standard output staged, the output is the input file by another name.
    enum class Failure { Program, Input, Output, OutputIsInput, OutputIsFolder };

    // Starts the job and returns its id; or says what failed, and why where the system said (strerror), and
    // then nothing runs and nothing is left behind.
    std::optional<int> start(const JobRequest& request, Failure* failure = nullptr, QString* reason = nullptr);

    // Asks a running job's tool to stop: SIGTERM to its process group now, and SIGKILL to the group 5 s
    // later, whether or not the tool itself has ended by then, so nothing it started in its group stays.
    // False when no such job runs.
    bool stop(int id);

    const Job* job(int id) const;
    QList<const Job*> runningJobs() const;
    int startedCount() const { return m_nextId - 1; }

Q_SIGNALS:
    void started(int id);
    void progressed(int id); // printed something
    void finished(int id);

private:
    struct Watch;
    void readOutput(Watch& watch);
    void reap(int id);
    void publish(int id);
    void end(int id);

    std::map<int, std::unique_ptr<Watch>> m_watches; // the running jobs, and one that is just ending
    QList<int> m_killing;                            // process groups of stopped jobs that SIGKILL is still to reach

    int m_nextId = 1;
};

} // namespace Tolvane
