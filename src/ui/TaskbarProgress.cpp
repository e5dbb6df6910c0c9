/*
 * Reduces the running jobs to a count and one fraction and broadcasts both on the session bus.
 * Each job signal goes through followJobs to taskbarStateOf and on to show, which sends at once
 * or, during a pause, leaves the state in m_wanted for the timer. m_shown is the last state given
 * to send, so comparing the two tells whether anything is due.
 */
#include "TaskbarProgress.h"

#include "JobRunner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <algorithm>

namespace Tolvane {

TaskbarState taskbarStateOf(const QList<const Job*>& running)
{
    TaskbarState state;
    state.running = int(running.size());
    const bool anyReports =
        std::any_of(running.begin(), running.end(), [](const Job* job) { return job->output.progress().has_value(); });
    if (!anyReports)
        return state;
    int least = 100;
    for (const Job* job : running)
        least = std::min(least, job->output.progress().value_or(0));
    // Jobs at 40 and 70 percent give 0.4; a third that has not reported yet brings it to 0.
    state.progress = std::clamp(least, 0, 100) / 100.0;
    return state;
}

TaskbarProgress::TaskbarProgress(QString appUri, QObject* parent)
    : QObject(parent)
    , m_appUri(std::move(appUri))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(MinimumIntervalMs);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        // A state that changed and changed back during the pause sends nothing.
        if (m_wanted != m_shown)
            send();
    });
}

TaskbarProgress::~TaskbarProgress()
{
    // Sent without waiting for the pause, since the timer goes with this object.
    if (m_shown != TaskbarState{}) {
        m_wanted = {};
        send();
    }
}

QString TaskbarProgress::defaultAppUri()
{
    return QStringLiteral("application://org.tolvane.Tolvane.desktop");
}

void TaskbarProgress::show(const TaskbarState& state)
{
    m_wanted = state;
    if (m_wanted == m_shown || m_pause.isActive())
        return; // nothing new, or it goes out when the pause ends
    send();
}

void TaskbarProgress::send()
{
    // Set before the connection is tested, so without a bus the state counts as shown and is not
    // tried again.
    m_shown = m_wanted;
    m_pause.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update =
        QDBusMessage::createSignal(QStringLiteral("/org/tolvane/Tolvane/LauncherEntry"),
                                   QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const bool running = m_shown.running > 0;
    const QVariantMap properties{
        {QStringLiteral("progress"), m_shown.progress.value_or(0.0)},
        {QStringLiteral("progress-visible"), running && m_shown.progress.has_value()},
        {QStringLiteral("count"), qint64(m_shown.running)},
        {QStringLiteral("count-visible"), running},
    };
    update << m_appUri << properties;
    bus.send(update);
}

void followJobs(TaskbarProgress& taskbar, const JobRunner& jobs)
{
    // With the taskbar as context object, the connections end when either side is destroyed, and
    // the captured references are not used after that.
    const auto update = [&taskbar, &jobs] { taskbar.show(taskbarStateOf(jobs.runningJobs())); };
    QObject::connect(&jobs, &JobRunner::started, &taskbar, update);
    QObject::connect(&jobs, &JobRunner::progressed, &taskbar, update);
    QObject::connect(&jobs, &JobRunner::finished, &taskbar, update);
}

} // namespace Tolvane
