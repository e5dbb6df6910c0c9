// Starts two probes alternately, many times (Tolvane and a minimal Qt program, or two builds of Tolvane),
// and compares the median time from process start to the first window painted, and the peak resident memory.
//   bench_startup <first probe> <second probe> [runs]
// Run it in a directory with a tolvane.ini, so the main window is what opens.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Sample
{
    double ms;
    long maxRssKiB;
};

bool runOnce(const char* program, Sample& sample)
{
    int out[2];
    if (pipe(out) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    const long long started = nowNs();
    const int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0)
        return false;
    std::string text;
    char buf[64];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        return false;
    sample.ms = (std::atoll(text.c_str()) - started) / 1e6;
    sample.maxRssKiB = usage.ru_maxrss;
    return true;
}

template <typename T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <first probe> <second probe> [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 40;
    std::vector<double> tolvaneMs, minimalMs;
    std::vector<long> tolvaneKiB, minimalKiB;
    for (int i = 0; i < runs + 2; ++i) {
        Sample t{}, m{};
        if (!runOnce(argv[1], t) || !runOnce(argv[2], m)) {
            std::fprintf(stderr, "a probe failed\n");
            return 1;
        }
        if (i < 2)
            continue; // warm the page cache for both
        tolvaneMs.push_back(t.ms);
        minimalMs.push_back(m.ms);
        tolvaneKiB.push_back(t.maxRssKiB);
        minimalKiB.push_back(m.maxRssKiB);
    }
    const double tm = median(tolvaneMs), mm = median(minimalMs);
    const long tk = median(tolvaneKiB), mk = median(minimalKiB);
    std::printf("runs %d\n", runs);
    // Figures side by side, measured in alternating runs on the same machine; no goal is built in, as the
    // absolute times depend on the machine and its load.
    std::printf("time to first paint: first %.1f ms, second %.1f ms, ratio %.3f\n", tm, mm, tm / mm);
    std::printf("peak memory: first %.1f MiB, second %.1f MiB, difference %.2f MiB\n", tk / 1024.0, mk / 1024.0,
                (tk - mk) / 1024.0);
    return 0;
}
