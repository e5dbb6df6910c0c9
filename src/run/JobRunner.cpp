#include "JobRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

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

std::optional<Staging> stageBeside(const QString& output, QString& why)
{
    const QFileInfo target(output);
    QByteArray pattern =
        QFile::encodeName(target.absolutePath() + QLatin1String("/.") + target.fileName() + QLatin1String(".XXXXXX"));
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        why = errnoText(errno);
        return std::nullopt;
    }
    // mkostemp makes it 0600; the output gets what any new file of the user's would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return Staging{Fd(fd), pattern};
}

} // namespace

struct JobRunner::Watch
{
    pid_t pid = -1;
    Fd pidfd;
    Fd output; // read end of the pipe that carries standard error (and standard output)
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QSocketNotifier> outputNotifier;
    QByteArray stagingPath; // empty unless standard output is staged
    QString outputPath;
};

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
{
}

// Running jobs are left to run: their pipes close with us, which they survive (SIGPIPE is ignored).
JobRunner::~JobRunner() = default;

std::optional<int> JobRunner::start(const JobRequest& request, Failure* failure)
{
    QString reason;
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
        staging = stageBeside(request.outputPath, reason);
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

    auto watch = std::make_unique<Watch>();
    watch->pid = pid;
    // Through syscall(): glibc 2.36 declares pidfd_open() without C linkage.
    watch->pidfd = Fd(int(syscall(SYS_pidfd_open, pid, 0)));
    watch->output = std::move(outputRead);
    watch->outputPath = request.outputPath;
    if (staging)
        watch->stagingPath = staging->path;
    fcntl(watch->output.get(), F_SETFL, O_NONBLOCK);

    const int id = m_nextId++;
    Job& job = m_jobs[id];
    job.id = id;
    job.request = request;
    job.started = QDateTime::currentDateTimeUtc();

    Watch& w = *watch;
    w.outputNotifier = std::make_unique<QSocketNotifier>(w.output.get(), QSocketNotifier::Read);
    connect(w.outputNotifier.get(), &QSocketNotifier::activated, this, [this, id] {
        if (auto it = m_watches.find(id); it != m_watches.end())
            readOutput(id, *it->second);
        Q_EMIT progressed(id);
    });
    if (w.pidfd.get() >= 0) {
        w.exitNotifier = std::make_unique<QSocketNotifier>(w.pidfd.get(), QSocketNotifier::Read);
        connect(w.exitNotifier.get(), &QSocketNotifier::activated, this, [this, id] { reap(id); });
    }
    m_watches[id] = std::move(watch);
    Q_EMIT started(id);
    return id;
}

void JobRunner::readOutput(int id, Watch& watch)
{
    Job& job = m_jobs[id];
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
    readOutput(id, watch);

    Job& job = m_jobs[id];
    job.running = false;
    job.exited = info.si_code == CLD_EXITED;
    job.exitStatus = info.si_status;
    if (!watch.stagingPath.isEmpty()) {
        if (job.exited && job.exitStatus == 0) {
            if (::rename(watch.stagingPath.constData(), QFile::encodeName(watch.outputPath).constData()) != 0) {
                job.stagingError = errnoText(errno);
                unlink(watch.stagingPath.constData());
            }
        } else {
            unlink(watch.stagingPath.constData());
        }
    }
    m_watches.erase(it);
    Q_EMIT finished(id);
    // Kept only until everyone has heard of its end.
    m_jobs.erase(id);
}

const Job* JobRunner::job(int id) const
{
    const auto it = m_jobs.find(id);
    return it == m_jobs.end() ? nullptr : &it->second;
}

QList<const Job*> JobRunner::runningJobs() const
{
    QList<const Job*> running;
    for (const auto& [id, job] : m_jobs) {
        if (job.running)
            running.append(&job);
    }
    return running;
}

} // namespace Tolvane
