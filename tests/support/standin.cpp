// A stand-in coder for launch tests: it writes down how it was started, next to itself.
//   <argv[0]>.args  one argument per line
//   <argv[0]>.proc  pid, session id and what its standard input is
// Each file is written under a temporary name and renamed, so a test that sees it sees it whole.
#include <cstdio>
#include <string>
#include <unistd.h>

static bool writeAtomically(const std::string& path, const std::string& text)
{
    const std::string tmp = path + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

int main(int argc, char** argv)
{
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(argv[i]) + "\n";

    char stdinTarget[4096] = {};
    const ssize_t n = readlink("/proc/self/fd/0", stdinTarget, sizeof stdinTarget - 1);
    const std::string proc = "pid=" + std::to_string(getpid()) + "\nsid=" + std::to_string(getsid(0))
                             + "\nstdin=" + std::string(stdinTarget, n > 0 ? size_t(n) : 0) + "\n";

    const std::string self = argv[0];
    // .proc first: a test that waits for .args then finds both.
    return writeAtomically(self + ".proc", proc) && writeAtomically(self + ".args", args) ? 0 : 1;
}
