#include "JobRunner.h"

#include "StagedFile.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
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

} // namespace

// A running job and what follows it.
struct JobRunner::Watch
{
    Job job;
    Fd pidfd;
    Fd output; // read end of the pipe that carries standard error (and standard output)
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QSocketNotifier> outputNotifier;
    std::optional<Staging::StagedFile> staged; // standard output, until it is put in place
    pid_t pid = 0;                             // also its process group: each job leads a session of its own
};

JobRunner::JobRunner(QObject* parent)
    : QObject(parent)
{
}

// Running jobs are left to run: their pipes close with us, which they survive (SIGPIPE is ignored). What they
// stage is left under a hidden name beside its output, as nothing is left to put it in place. Only a job the
// user stopped is not waited for any longer: its SIGKILL comes now.
JobRunner::~JobRunner()
{
    for (const int group : std::as_const(m_killing))
        ::kill(-group, SIGKILL);
    for (auto& [id, watch] : m_watches) {
        if (watch->staged)
            watch->staged->abandon();
    }
}

namespace {

// A descriptor the child still needs, moved above the standard three if it is one of them (Tolvane started with
// one of them closed), so that the dup2() onto them cannot clobber it.
int lifted(int fd, int flags)
{
    return fd > STDERR_FILENO ? fd : fcntl(fd, flags, STDERR_FILENO + 1);
}

// glibc keeps two signals for itself (32 and 33) and refuses to change them, yet an ignored one is inherited
// across exec like any other; the kernel is asked directly.
void defaultByKernel(int signal)
{
#if defined(__x86_64__) || defined(__aarch64__)
    struct
    {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } action = {SIG_DFL, 0, nullptr, 0};
    syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
#else
    (void)signal;
#endif
}

} // namespace

std::optional<int> JobRunner::start(const JobRequest& request, Failure* failure, QString* reason)
{
    const auto refuse = [&](Failure what, int error = 0) -> std::optional<int> {
        if (failure)
            *failure = what;
        if (reason)
            *reason = error ? errnoText(error) : QString();
        return std::nullopt;
    };
    // An empty path would run nothing sensible; a relative one is taken from the current folder, as typed.
    if (request.program.isEmpty())
        return refuse(Failure::Program);

    // O_NONBLOCK: on a FIFO, open() would wait for a writer and hold up the window. The tool reads it blocking.
    const QByteArray inputName = request.stdinFromInput ? QFile::encodeName(request.inputPath) : "/dev/null";
    Fd input(::open(inputName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (input.get() < 0)
        return refuse(Failure::Input, errno);
    fcntl(input.get(), F_SETFL, fcntl(input.get(), F_GETFL) & ~O_NONBLOCK);

    std::optional<Staging::StagedFile> staged;
    if (request.stdoutToOutput) {
        Staging::Options options;
        if (request.stdinFromInput)
            options.inputFd = input.get();
        else
            options.inputPath = QFile::encodeName(request.inputPath).toStdString();
        staged = Staging::StagedFile::create(QFile::encodeName(request.outputPath).toStdString(), options);
        switch (staged->error().problem) {
        case Staging::Problem::None:
            break;
        case Staging::Problem::SameAsInput:
            return refuse(Failure::OutputIsInput);
        case Staging::Problem::Folder:
            return refuse(Failure::OutputIsFolder);
        default:
            return refuse(Failure::Output, staged->error().code);
        }
    }

    int outputPipe[2];
    int execPipe[2];
    int goPair[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        return refuse(Failure::Program, errno);
    Fd outputRead(outputPipe[0]), outputWrite(outputPipe[1]);
    if (pipe2(execPipe, O_CLOEXEC) != 0)
        return refuse(Failure::Program, errno);
    Fd execRead(execPipe[0]), execWrite(execPipe[1]);
    // The child waits for a word on this before it runs anything: without a pidfd the start is called off.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, goPair) != 0)
        return refuse(Failure::Program, errno);
    Fd goParent(goPair[0]), goChild(goPair[1]);

    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    const QByteArray program = QFile::encodeName(request.program);
    QList<QByteArray> words{program};
    for (const QString& argument : request.arguments)
        words.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int stdoutFd = staged ? staged->fd() : outputWrite.get();

    const pid_t pid = fork();
    if (pid < 0)
        return refuse(Failure::Program, errno);
    if (pid == 0) {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        // Its own session: no terminal of ours, and no signal meant for our process group.
        setsid();
        const int in = lifted(input.get(), F_DUPFD);
        const int out = lifted(stdoutFd, F_DUPFD);
        const int err = lifted(outputWrite.get(), F_DUPFD);
        const int exec = lifted(execWrite.get(), F_DUPFD_CLOEXEC);
        // Our copy of the other end would keep the word from ever ending.
        close(goParent.get());
        char go = 0;
        ssize_t heard;
        do
            heard = read(goChild.get(), &go, 1);
        while (heard < 0 && errno == EINTR);
        if (heard != 1)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Nothing else of ours: not the descriptors Tolvane was started with, nor another job's. The exec pipe
        // closes itself on exec.
        if (exec > STDERR_FILENO + 1)
            close_range(STDERR_FILENO + 1, unsigned(exec) - 1, 0);
        close_range(unsigned(exec) + 1, ~0U, 0);
        // Every signal as a fresh program expects it, whatever Tolvane inherited; SIGPIPE stays ignored across
        // exec, so that a tool that outlives us gets EPIPE, not death.
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction action = {};
            action.sa_handler = signal == SIGPIPE ? SIG_IGN : SIG_DFL;
            if (sigaction(signal, &action, nullptr) != 0 && errno == EINVAL)
                defaultByKernel(signal);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(program.constData(), argv.data());
        const int error = errno;
        (void)!write(exec, &error, sizeof error);
        _exit(127);
    }

    // Through syscall(): glibc 2.36 declares pidfd_open() without C linkage.
    Fd pidfd(int(syscall(SYS_pidfd_open, pid, 0)));
    execWrite.reset();
    outputWrite.reset();
    goChild.reset();
    if (pidfd.get() < 0) {
        // Without it the job's end could never be told; the child hears no word and leaves at once.
        const int error = errno;
        goParent.reset();
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return refuse(Failure::Program, error);
    }
    const char go = 1;
    // A child that is gone already is told of by the exec pipe and the pidfd; MSG_NOSIGNAL keeps it from
    // costing us a SIGPIPE.
    (void)send(goParent.get(), &go, 1, MSG_NOSIGNAL);
    goParent.reset();

    int execError = 0;
    ssize_t got;
    do
        got = read(execRead.get(), &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    if (got > 0) {
        // exec failed, so the child ends at once; reap it here.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        return refuse(Failure::Program, execError);
    }

    const int id = m_nextId++;
    auto owned = std::make_unique<Watch>();
    Watch& watch = *owned;
    watch.job.id = id;
    watch.job.request = request;
    watch.job.started = QDateTime::currentDateTimeUtc();
    watch.pidfd = std::move(pidfd);
    watch.pid = pid;
    watch.output = std::move(outputRead);
    watch.staged = std::move(staged);
    fcntl(watch.output.get(), F_SETFL, O_NONBLOCK);

    watch.outputNotifier = std::make_unique<QSocketNotifier>(watch.output.get(), QSocketNotifier::Read);
    connect(watch.outputNotifier.get(), &QSocketNotifier::activated, this, [this, &watch, id] {
        readOutput(watch);
        Q_EMIT progressed(id);
    });
    watch.exitNotifier = std::make_unique<QSocketNotifier>(watch.pidfd.get(), QSocketNotifier::Read);
    connect(watch.exitNotifier.get(), &QSocketNotifier::activated, this, [this, id] { reap(id); });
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
    bool known = true;
    if (waitid(P_PIDFD, id_t(watch.pidfd.get()), &info, WEXITED | WNOHANG) != 0) {
        if (errno == EINTR)
            return; // the notifier fires again
        // ECHILD: it was reaped by someone else (the kernel, when SIGCHLD is ignored). It has ended, but how
        // is lost; waiting on would spin.
        known = false;
    } else if (info.si_pid == 0) {
        return; // not yet: the notifier fires again
    }
    watch.exitNotifier.reset();
    // What it printed before it ended is all in the pipe by now.
    readOutput(watch);

    Job& job = watch.job;
    job.statusKnown = known;
    job.exited = known && info.si_code == CLD_EXITED;
    job.exitStatus = known ? info.si_status : 0;
    if (watch.staged) {
        if (job.exited && job.exitStatus == 0)
            return publish(id);
        watch.staged->discard();
    }
    end(id);
}

// Putting the output in place may copy all of it (a file with other names, a file system without linkat), so it
// happens away from the event loop; the job counts as running until it is done.
void JobRunner::publish(int id)
{
    Watch& watch = *m_watches.at(id);
    auto staged = std::make_shared<Staging::StagedFile>(std::move(*watch.staged));
    watch.staged.reset();
    auto error = std::make_shared<Staging::Error>();
    QThread* worker = QThread::create([staged, error] {
        if (!staged->commit())
            *error = staged->error();
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, id, error] {
        const auto it = m_watches.find(id);
        if (it == m_watches.end())
            return;
        if (error->problem != Staging::Problem::None)
            it->second->job.stagingError = errnoText(error->code);
        end(id);
    });
    worker->start();
}

void JobRunner::end(int id)
{
    m_watches.at(id)->job.running = false;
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
