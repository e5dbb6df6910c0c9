/*
 * Follows the runner's signals and turns them into the text, percentage and notifications the user
 * gets. A start adds an entry, progress only triggers a refresh, and an end copies the job into
 * its entry before the runner drops it. Each of these finishes in update(), which picks the job to
 * report and decides whether the one-second clock must run. Queries read a running job from the
 * runner and an ended one from its entry, so ids stay usable after the end.
 */
#include "JobStatus.h"

#include "Messages.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Tolvane {

JobStatus::JobStatus(JobRunner& jobs, Notifier& notifier, QObject* parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_notifier(notifier)
{
    const QString here = QCoreApplication::applicationDirPath();
    // Paths are resolved at this moment, so a tool that is not there yet is left out of the list.
    setBundledTools({here + QLatin1String("/l3enc.exe"), here + QLatin1String("/l3dec.exe")});
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &JobStatus::tick);
    connect(&m_jobs, &JobRunner::started, this, &JobStatus::jobStarted);
    connect(&m_jobs, &JobRunner::progressed, this, &JobStatus::jobProgressed);
    connect(&m_jobs, &JobRunner::finished, this, &JobStatus::jobFinished);
}

void JobStatus::setShown(bool shown)
{
    m_shown = shown;
    if (!shown)
        return;
    if (m_unseen.size() > 1)
        m_outcome = m_unseen.join(u' ');
    // Emptied on each showing, so that the next one does not tell the same outcomes again.
    m_unseen.clear();
    Q_EMIT changed();
}

void JobStatus::setWatched(std::function<bool()> watched)
{
    m_watched = std::move(watched);
}

void JobStatus::setBundledTools(const QStringList& programs)
{
    m_bundled.clear();
    for (const QString& program : programs) {
        const QString canonical = QFileInfo(program).canonicalFilePath();
        if (!canonical.isEmpty())
            m_bundled.append(canonical);
    }
}

bool JobStatus::isBundled(const QString& program) const
{
    // Comparing canonical paths lets a symbolic link to a bundled tool count as that tool.
    const QString canonical = QFileInfo(program).canonicalFilePath();
    return !canonical.isEmpty() && m_bundled.contains(canonical);
}

// The pointer goes into m_entries, so it holds only until the next job is added.
const JobStatus::Entry* JobStatus::entry(int id) const
{
    for (const Entry& e : m_entries) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

QList<int> JobStatus::jobIds() const
{
    QList<int> ids;
    for (const Entry& e : m_entries)
        ids.append(e.id);
    return ids;
}

const Job* JobStatus::job(int id) const
{
    const Entry* e = entry(id);
    if (!e)
        return nullptr;
    // The runner erases its job once finished() has been delivered; from then on only the copy in
    // the entry can answer.
    return e->ended ? &*e->ended : m_jobs.job(id);
}

bool JobStatus::isRunning(int id) const
{
    const Job* j = job(id);
    return j && j->running;
}

QString JobStatus::jobText(int id) const
{
    const Entry* e = entry(id);
    if (!e)
        return {};
    if (e->ended)
        return e->outcome;
    // The count passed below is 1 whatever else runs, as this sentence is about one job; the bar
    // passes the real count.
    const Job* running = m_jobs.job(id);
    return running ? Tolvane::runningText(*running, 1, QDateTime::currentDateTimeUtc()) : QString();
}

QString JobStatus::outputText(int id) const
{
    const Job* j = job(id);
    return j ? j->output.messageLines().join(u'\n') : QString();
}

QString JobStatus::runningText(const std::optional<QString>& name) const
{
    // With nothing to report m_reported is 0, which the runner never gives out as an id, so the
    // lookup yields null.
    const Job* reported = m_jobs.job(m_reported);
    if (!reported || !reported->running)
        return {};
    return Tolvane::runningText(*reported, runningCount(), QDateTime::currentDateTimeUtc(), name);
}

QString JobStatus::reportedName() const
{
    const Job* reported = m_jobs.job(m_reported);
    return reported ? inputTitle(*reported) : QString();
}

std::optional<int> JobStatus::percent() const
{
    const Job* reported = m_jobs.job(m_reported);
    return reported && reported->running ? reported->output.progress() : std::nullopt;
}

QString JobStatus::text() const
{
    QStringList parts;
    if (!m_outcome.isEmpty())
        parts.append(m_outcome);
    const QString running = runningText();
    if (!running.isEmpty())
        parts.append(running);
    return parts.join(QStringLiteral("  ·  "));
}

QString JobStatus::commandLine() const
{
    // The last ended job is looked up through job(), as the runner no longer has it.
    const Job* about = m_reported ? job(m_reported) : job(m_lastEnded);
    return about ? about->request.commandLine : QString();
}

bool JobStatus::stop(int id)
{
    if (!m_jobs.stop(id))
        return false;
    // The runner sends no signal for a stop request, so listeners are told here. The job still
    // counts as running until its finished() arrives.
    Q_EMIT jobChanged(id);
    update();
    return true;
}

void JobStatus::jobStarted(int id)
{
    // The entry must exist before jobAdded() goes out, or a listener asking for this id would find
    // nothing.
    m_entries.push_back({id, std::nullopt, {}});
    m_outcome.clear();
    Q_EMIT jobAdded(id);
    update();
}

void JobStatus::jobProgressed(int id)
{
    Q_EMIT jobChanged(id);
    update();
}

void JobStatus::jobFinished(int id)
{
    // While finished() is being delivered the runner still holds the job, with running already
    // false, so update() below no longer counts it.
    const Job* ended = m_jobs.job(id);
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
    if (!ended || it == m_entries.end())
        return;
    const Job& job = *ended;
    // Only a tool of ours is known to leave nothing; of any other, a file under the name may be a part.
    StopLeft left = StopLeft::Nothing;
    if (job.stopRequested && !isBundled(job.request.program)) {
        // exists() follows links and is false for a dangling one; isSymLink() catches that case.
        const QFileInfo output(job.request.outputPath);
        if (output.exists() || output.isSymLink())
            left = StopLeft::Unknown;
    }
    it->ended = job;
    it->outcome = outcomeText(job, left);
    m_lastEnded = id;
    m_outcome = it->outcome;
    if (!m_shown)
        m_unseen.append(it->outcome);
    // A stop the user asked for needs no telling.
    if (!job.stopRequested && !(m_watched && m_watched())) {
        // Reached for a failure as well as a success, and also when no m_watched function has been
        // set.
        const bool encoder = job.request.kind == CoderKind::Encoder;
        const Messages::Sentence summary = job.succeeded()
                                               ? (encoder ? Messages::EncoderFinished : Messages::DecoderFinished)
                                               : (encoder ? Messages::EncoderFailed : Messages::DecoderFailed);
        // Only a file that was made is worth showing in its folder.
        m_notifier.notifyAboutFile(summary.text(), it->outcome, job.succeeded() ? job.request.outputPath : QString());
    }
    Q_EMIT jobChanged(id);
    update();
}

void JobStatus::tick()
{
    // Jobs with a percentage are passed over: their text changes when they print, not with the
    // time.
    for (const Job* running : m_jobs.runningJobs()) {
        if (!running->output.progress())
            Q_EMIT jobChanged(running->id);
    }
    Q_EMIT changed();
}

void JobStatus::update()
{
    const QList<const Job*> running = m_jobs.runningJobs();
    // Least advanced first; a job without a figure is behind every job with one.
    const auto behind = [](const Job* a, const Job* b) {
        // A missing figure becomes -1 and so ranks below 0 %.
        return a->output.progress().value_or(-1) < b->output.progress().value_or(-1);
    };
    const Job* current = nullptr;
    const Job* least = nullptr;
    for (const Job* j : running) {
        if (j->id == m_reported)
            current = j;
        // The comparison is strict and the runner lists jobs by rising id, so of equals the oldest
        // is kept. If job 2 is reported at 40 % and job 1 is also at 40 %, job 1 is the least but
        // not behind, and the bar stays on 2; with job 1 at 39 % it moves to 1. When the reported
        // job has ended, current is null and the least takes over.
        if (!least || behind(j, least))
            least = j;
    }
    // The bar moves to another job only when that one is truly further behind, so that the job under
    // the user's pointer does not swap at every progress line.
    m_reported = current && !behind(least, current) ? current->id : (least ? least->id : 0);

    const bool anyWithoutProgress =
        std::any_of(running.begin(), running.end(), [](const Job* j) { return !j->output.progress(); });
    // Starting an active timer again would restart its second, and progress lines arriving faster
    // than that would keep it from ever ticking.
    if (anyWithoutProgress && !m_clock.isActive())
        m_clock.start();
    else if (!anyWithoutProgress)
        m_clock.stop();

    Q_EMIT changed();
}

} // namespace Tolvane
