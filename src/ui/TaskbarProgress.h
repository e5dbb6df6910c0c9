#pragma once

#include "Jobs.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace Tolvane {

class JobRunner;

// What the taskbar icon shows: how many jobs run, and how far the least advanced of them has got.
struct TaskbarState
{
    int running = 0;
    std::optional<double> progress; // 0 to 1; none while no running job reports its progress

    bool operator==(const TaskbarState&) const = default;
};

// The state for these running jobs. A job that has not yet reported progress counts as at its start.
TaskbarState taskbarStateOf(const QList<const Job*>& running);

// The state on the taskbar icon, as the com.canonical.Unity.LauncherEntry signal that docks and task
// managers read. Changes go out at most every MinimumIntervalMs, the last one always. Nothing is sent
// before the first job (the session bus connection itself is made at start-up, by Qt: see SessionBus.h).
class TaskbarProgress : public QObject
{
    Q_OBJECT

public:
    static constexpr int MinimumIntervalMs = 250;

    explicit TaskbarProgress(QString appUri, QObject* parent = nullptr);
    // An icon still showing progress is cleared: jobs go on after the program ends, unseen.
    ~TaskbarProgress() override;

    void show(const TaskbarState& state);

    // The installed desktop entry, which is how docks find the icon.
    static QString defaultAppUri();

private:
    void send();

    QString m_appUri;
    QTimer m_pause;
    TaskbarState m_wanted;
    TaskbarState m_shown;
};

// Keeps the taskbar icon in step with the runner's jobs.
void followJobs(TaskbarProgress& taskbar, const JobRunner& jobs);

} // namespace Tolvane
