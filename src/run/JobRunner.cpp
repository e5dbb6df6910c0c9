#include "JobRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Tolvane {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file descriptor closed when it goes out of scope, unless released.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A temporary file beside the output, hidden, made to become the output by a rename.
struct Staging
{
    Fd fd;
    QByteArray path;
};

std::optional<Staging> stageBeside(const QString& output)
{
    const QFileInfo target(output);
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName() + QLatin1String(".XXXXXX"));
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // mkostemp makes it 0600; the output gets what any new file of the user's would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return Staging{Fd(fd), pattern};
}

} // namespace

// A running job and what follows it.
struct JobRunner::Watch
{
    Job job;
    Fd pidfd;
    Fd output; // read end of the pipe that carries standard error (and standard output)
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QSocketNotifier> outputNotifier;
    QByteArray stagingPath; // empty unless standard output is staged
    pid_t pid = 0;          // also its process group: each job leads a session of its own
};

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
{
}

// Running jobs are left to run: their pipes close with us, which they survive (SIGPIPE is ignored).
// Only a job the user stopped is not waited for any longer: its SIGKILL comes now.
JobRunner::~JobRunner()
{
    for (const int group : std::as_const(m_killing))
        ::kill(-group, SIGKILL);
}

std::optional<int> JobRunner::start(const JobRequest& request, Failure* failure)
{
    const auto refuse = [&](Failure what) -> std::optional<int> {
        if (failure)
            *failure = what;
        return std::nullopt;
    };
    // An empty path would run nothing sensible; a relative one is taken from the current folder, as typed.
    if (request.program.isEmpty())
        return refuse(Failure::Program);

    Fd input(::open(request.stdinFromInput ? QFile::encodeName(request.inputPath).constData() : "/dev/null",
                    O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        return refuse(Failure::Input);

    std::optional<Staging> staging;
    if (request.stdoutToOutput) {
        staging = stageBeside(request.outputPath);
        if (!staging)
            return refuse(Failure::Output);
    }

    int outputPipe[2];
    int execPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        return refuse(Failure::Program);
    Fd outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        return refuse(Failure::Program);
    Fd execRead(execPipe[0]), execWrite(execPipe[1]);

    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    const QByteArray program = QFile::encodeName(request.program);
    QList<QByteArray> words{program};
    for (const QString& argument : request.arguments)
        words.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int stdoutFd = staging ? staging->fd.get() : outputWrite.get();

    const pid_t pid = fork();
    if (pid < 0)
        return refuse(Failure::Program);
    if (pid == 0) {
        // Its own session: no terminal of ours, and no signal meant for our process group.
        setsid();
        dup2(input.get(), STDIN_FILENO);
        dup2(stdoutFd, STDOUT_FILENO);
        dup2(outputWrite.get(), STDERR_FILENO);
        // Ignored signals stay ignored across exec: a tool that outlives us gets EPIPE, not death.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.constData(), argv.data());
        const int error = errno;
        (void)!write(execWrite.get(), &error, sizeof error);
        _exit(127);
    }

    execWrite.reset();
    outputWrite.reset();
    int execError = 0;
    ssize_t got;
    do
        got = read(execRead.get(), &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        // exec failed, so the child ends at once; reap it here.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        if (staging)
            unlink(staging->path.constData());
        return refuse(Failure::Program);
    }

    const int id = m_nextId++;
    auto owned = std::make_unique<Watch>();
    Watch& watch = *owned;
    watch.job.id = id;
    watch.job.request = request;
    watch.job.started = QDateTime::currentDateTimeUtc();
    watch.pid = pid;
    // Through syscall(): glibc 2.36 declares pidfd_open() without C linkage.
    watch.pidfd = Fd(int(syscall(SYS_pidfd_open, pid, 0)));
    watch.output = std::move(outputRead);
    if (staging)
        watch.stagingPath = staging->path;
    fcntl(watch.output.get(), F_SETFL, O_NONBLOCK);

    watch.outputNotifier = std::make_unique<QSocketNotifier>(watch.output.get(), QSocketNotifier::Read);
    connect(watch.outputNotifier.get(), &QSocketNotifier::activated, this, [this, &watch, id] {
        readOutput(watch);
        Q_EMIT progressed(id);
    });
    if (watch.pidfd.get() >= 0) {
        watch.exitNotifier = std::make_unique<QSocketNotifier>(watch.pidfd.get(), QSocketNotifier::Read);
        connect(watch.exitNotifier.get(), &QSocketNotifier::activated, this, [this, id] { reap(id); });
    }
    m_watches[id] = std::move(owned);
    Q_EMIT started(id);
    return id;
}

void JobRunner::readOutput(Watch& watch)
{
    Job& job = watch.job;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(watch.output.get(), buffer, sizeof buffer);
        if (n > 0) {
            job.output.append(QByteArrayView(buffer, n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && watch.outputNotifier) // end of output: every writer is gone
            watch.outputNotifier->setEnabled(false);
        return;
    }
}

void JobRunner::reap(int id)
{
    const auto it = m_watches.find(id);
    if (it == m_watches.end())
        return;
    Watch& watch = *it->second;
    siginfo_t info = {};
    if (waitid(P_PIDFD, id_t(watch.pidfd.get()), &info, WEXITED | WNOHANG) != 0 || info.si_pid == 0)
        return; // not yet: the notifier fires again
    watch.exitNotifier.reset();
    // What it printed before it ended is all in the pipe by now.
    readOutput(watch);

    Job& job = watch.job;
    job.running = false;
    job.exited = info.si_code == CLD_EXITED;
    job.exitStatus = info.si_status;
    if (!watch.stagingPath.isEmpty()) {
        if (job.exited && job.exitStatus == 0) {
            if (::rename(watch.stagingPath.constData(), QFile::encodeName(job.request.outputPath).constData()) != 0) {
                job.stagingError = errnoText(errno);
                unlink(watch.stagingPath.constData());
            }
        } else {
            unlink(watch.stagingPath.constData());
        }
    }
    Q_EMIT finished(id);
    // Kept only until everyone has heard of its end.
    m_watches.erase(id);
}

bool JobRunner::stop(int id)
{
    const auto it = m_watches.find(id);
    if (it == m_watches.end() || !it->second->job.running)
        return false;
    Watch& watch = *it->second;
    // The group's number cannot go to another process while the unreaped leader or any member holds it.
    const pid_t group = watch.pid;
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT); // a stopped tool would otherwise never see the SIGTERM
    if (!watch.job.stopRequested) {
        watch.job.stopRequested = true;
        m_killing.append(group);
        // Precise: a coarse timer may fire up to 5 % early, and the grace is a promise. Should the group be
        // empty by then, its number may be free again; another process would have to have taken it and led
        // a group of its own within the 5 s, the same risk a shell's job control takes.
        QTimer::singleShot(5000, Qt::PreciseTimer, this, [this, group] {
            if (m_killing.removeOne(group))
                ::kill(-group, SIGKILL);
        });
    }
    return true;
}

const Job* JobRunner::job(int id) const
{
    const auto it = m_watches.find(id);
    return it == m_watches.end() ? nullptr : &it->second->job;
}

QList<const Job*> JobRunner::runningJobs() const
{
    QList<const Job*> running;
    for (const auto& [id, watch] : m_watches) {
        if (watch->job.running)
            running.append(&watch->job);
    }
    return running;
}

} // namespace Tolvane
