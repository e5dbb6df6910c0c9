// A stand-in coder for launch tests: it writes down how it was started, next to itself.
//   <argv[0]>.args  one argument per line
//   <argv[0]>.proc  pid, session id, what its standard input and output are, the descriptors it has open, and its
//                   ignored and blocked signals (as /proc/self/status gives them, in hex)
// Each file is written under a temporary name and renamed, so a test that sees it sees it whole.
// TOLVANE_STANDIN_MODE makes it act as a coder would afterwards:
//   progress  progress lines "standin: N%", then exit 0
//   fail      one message on standard error, then exit 1
//   kill      dies of SIGKILL
//   slow      prints for 2 s, then writes "done\n" into its second argument, then exit 0
//   flood     100 MB on standard output and error, then a last line, then exit 0
//   stamp     prints the monotonic clock in ns as its last line, then exit 0
//   linger    prints "standin: P%" (P from TOLVANE_STANDIN_PERCENT; no such line without it), then waits
//             60 s for a signal
//   partial   writes "part" into its second argument, then lingers
//   stubborn  ignores SIGTERM, starts a child in its process group that ignores it too and writes the
//             child's pid into <argv[0]>.child, then both linger
//   orphan    the same, but it takes SIGTERM itself; only its child ignores it
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

static bool writeAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".part" + std::to_string(getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

static std::string fdTarget(int fd)
{
    char target[4096] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return std::string(target, n > 0 ? size_t(n) : 0);
}

static std::string openFds()
{
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    while (dir) {
        const dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
            fds.push_back(std::atoi(entry->d_name));
    }
    if (dir)
        closedir(dir);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds)
        text += (text.empty() ? "" : ",") + std::to_string(fd);
    return text;
}

static std::string statusField(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", key.size() + 1));
    }
    return {};
}

static void sleepMs(long ms)
{
    const timespec pause{ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

int main(int argc, char** argv)
{
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";
    // Taken first, before this program opens anything of its own.
    const std::string fds = openFds();
    const std::string proc = "pid=" + std::to_string(getpid()) + "\nsid=" + std::to_string(getsid(0))
                             + "\nstdin=" + fdTarget(0) + "\nstdout=" + fdTarget(1) + "\nfds=" + fds
                             + "\nstdinblocking=" + ((fcntl(0, F_GETFL) & O_NONBLOCK) ? "0" : "1")
                             + "\nsigign=" + statusField("SigIgn") + "\nsigblk=" + statusField("SigBlk") + "\n";
    const std::string self = argv[0];
    // .proc first: a test that waits for .args then finds both.
    if (!writeAtomically(self + ".proc", proc) || !writeAtomically(self + ".args", args))
        return 1;

    const char* mode = std::getenv("TOLVANE_STANDIN_MODE");
    const std::string how = mode ? mode : "";
    if (how == "progress") {
        for (int percent = 0; percent <= 100; percent += 25) {
            std::fprintf(stderr, "standin: %d%%\n", percent);
            sleepMs(20);
        }
        std::fprintf(stderr, "standin: wrote everything\n");
    } else if (how == "fail") {
        std::fprintf(stderr, "standin: %s is not a sound file this stand-in reads\n", argc > 1 ? argv[1] : "");
        return 1;
    } else if (how == "kill") {
        raise(SIGKILL);
    } else if (how == "slow") {
        for (int i = 0; i < 20; ++i) {
            std::fprintf(stderr, "standin: still working\n");
            sleepMs(100);
        }
        return argc > 2 && writeAtomically(argv[2], "done\n") ? 0 : 1;
    } else if (how == "flood") {
        static char block[1 << 20];
        std::memset(block, 'x', sizeof block);
        for (int i = 0; i < 50; ++i) {
            std::fwrite(block, 1, sizeof block, stdout);
            std::fwrite(block, 1, sizeof block, stderr);
        }
        std::fflush(stdout);
        std::fprintf(stderr, "\nstandin: flooded\n");
    } else if (how == "linger" || how == "partial" || how == "stubborn" || how == "orphan") {
        if (how == "partial" && (argc < 3 || !writeAtomically(argv[2], "part")))
            return 1;
        if (how == "stubborn" || how == "orphan") {
            std::signal(SIGTERM, SIG_IGN); // the child keeps it across fork
            const pid_t child = fork();
            if (child == 0) {
                sleepMs(60000);
                _exit(0);
            }
            if (child < 0 || !writeAtomically(self + ".child", std::to_string(child)))
                return 1;
            if (how == "orphan")
                std::signal(SIGTERM, SIG_DFL);
        }
        if (const char* percent = std::getenv("TOLVANE_STANDIN_PERCENT"))
            std::fprintf(stderr, "standin: %s%%\n", percent);
        sleepMs(60000);
    } else if (how == "stamp") {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    }
    return 0;
}
