// Throughput of l3enc.exe and l3dec.exe against Debian's lame and mpg123 at the same settings, on a
// minute of generated 44.1 kHz stereo sound. Runs alternate between the two sides; the median wall time
// of each side gives the ratio (ours as a share of theirs: 1.0 is as fast, above is faster).
// lame runs with --noreplaygain, as l3enc does no ReplayGain analysis; the same settings show in
// byte-identical MP3 files, and the decoders' raw output is compared the same way. Every run is pinned
// to the CPU the benchmark starts on, so both sides meet the same core, clock and neighbours.
//
//   bench_coders L3ENC L3DEC LAME MPG123 [runs]

#include "BenchRun.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <numbers>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Rate = 44100;
constexpr double Seconds = 60.0;

// Chords with vibrato and a little noise, different on each side: enough for the psychoacoustics to work.
void writeMinute(const std::string& path)
{
    const int frames = static_cast<int>(Rate * Seconds);
    std::vector<short> samples(static_cast<std::size_t>(frames) * 2);
    unsigned noise = 12345;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double bar = std::floor(t / 2.0);
        for (int c = 0; c < 2; ++c) {
            double value = 0;
            for (int k = 0; k < 4; ++k) {
                const double hz = 110.0 * std::pow(2.0, (k * 4 + static_cast<int>(bar) % 7 + c * 3) / 12.0);
                value += 0.15 * std::sin(2 * std::numbers::pi * hz * t + 0.3 * std::sin(2 * std::numbers::pi * 5 * t));
            }
            noise = noise * 1103515245u + 12345u;
            value += 0.02 * ((static_cast<int>(noise >> 16 & 0x7FFF) - 16384) / 16384.0);
            samples[static_cast<std::size_t>(i) * 2 + c] = static_cast<short>(std::clamp(value, -1.0, 1.0) * 32000);
        }
    }
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file || sf_writef_short(file, samples.data(), frames) != frames || sf_close(file) != 0) {
        std::fprintf(stderr, "bench_coders: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

Timing run(const std::vector<std::string>& command)
{
    return timeCommand("bench_coders", command);
}

struct Case
{
    const char* name;
    std::vector<std::string> ours;
    std::vector<std::string> theirs;
    std::string oursOutput; // compared byte for byte when set
    std::string theirsOutput;
};

bool sameBytes(const std::string& a, const std::string& b)
{
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    bool same = fa && fb;
    while (same) {
        const int ca = std::fgetc(fa), cb = std::fgetc(fb);
        same = ca == cb;
        if (ca == EOF || cb == EOF)
            break;
    }
    if (fa)
        std::fclose(fa);
    if (fb)
        std::fclose(fb);
    return same;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench_coders L3ENC L3DEC LAME MPG123 [runs]\n");
        return 2;
    }
    const std::string l3enc = argv[1], l3dec = argv[2], lame = argv[3], mpg123 = argv[4];
    const int runs = argc > 5 ? std::max(1, std::atoi(argv[5])) : 7;
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const bool pinned = cpu >= 0 && sched_setaffinity(0, sizeof one, &one) == 0; // children inherit it

    char dirTemplate[] = "/tmp/bench-coders.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string wav = dir + "/minute.wav", mp3 = dir + "/minute.mp3";
    writeMinute(wav);
    run({lame, "--quiet", "-b", "128", wav, mp3}); // one input for both decoders

    const std::string oursMp3 = dir + "/ours.mp3", theirsMp3 = dir + "/theirs.mp3";
    const std::string oursPcm = dir + "/ours.pcm", theirsPcm = dir + "/theirs.pcm";
    const std::string lameQuiet = "--quiet", noGain = "--noreplaygain";
    const std::vector<Case> cases{
        {"encode, 128 kbit/s",
         {l3enc, wav, oursMp3, "-br", "128000", "-sr", "44100"},
         {lame, lameQuiet, noGain, "-b", "128", wav, theirsMp3},
         oursMp3,
         theirsMp3},
        {"encode, 128 kbit/s, -hq / -h",
         {l3enc, wav, oursMp3, "-br", "128000", "-hq"},
         {lame, lameQuiet, noGain, "-h", "-b", "128", wav, theirsMp3},
         oursMp3,
         theirsMp3},
        {"encode, 64 kbit/s mono, -dm / -m m",
         {l3enc, wav, oursMp3, "-br", "64000", "-dm"},
         {lame, lameQuiet, noGain, "-m", "m", "-b", "64", wav, theirsMp3},
         oursMp3,
         theirsMp3},
        {"decode to WAV",
         {l3dec, mp3, dir + "/ours.wav", "-wav"},
         {mpg123, "-q", "-w", dir + "/theirs.wav", mp3},
         {},
         {}},
        {"decode to raw PCM", {l3dec, mp3, oursPcm}, {mpg123, "-q", "-O", theirsPcm, mp3}, oursPcm, theirsPcm},
    };

    std::printf("%.0f s of %d Hz stereo; median of %d runs, alternating%s\n\n", Seconds, Rate, runs,
                pinned ? (", all on CPU " + std::to_string(cpu)).c_str() : "");
    std::printf("%-36s %10s %10s %9s %9s %7s\n", "case", "ours (s)", "theirs (s)", "ours x", "theirs x", "ratio");
    double worst = 1e9;
    for (const Case& c : cases) {
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        run(c.ours); // warm the page cache and the dynamic loader for both
        run(c.theirs);
        for (int i = 0; i < runs; ++i) {
            const Timing a = run(c.ours);
            const Timing b = run(c.theirs);
            ours.push_back(a.wall);
            theirs.push_back(b.wall);
            oursCpu.push_back(a.cpu);
            theirsCpu.push_back(b.cpu);
        }
        const double o = median(ours), t = median(theirs);
        const double ratio = t / o;
        worst = std::min(worst, ratio);
        const char* same = c.oursOutput.empty()                      ? ""
                           : sameBytes(c.oursOutput, c.theirsOutput) ? ", same output"
                                                                     : ", OUTPUT DIFFERS";
        std::printf("%-36s %10.3f %10.3f %8.0fx %8.0fx %7.3f   (cpu %.3f / %.3f s%s)\n", c.name, o, t, Seconds / o,
                    Seconds / t, ratio, median(oursCpu), median(theirsCpu), same);
    }
    std::printf("\nlowest ratio: %.3f (goal: at least 0.95)\n", worst);
    for (const char* name :
         {"minute.wav", "minute.mp3", "ours.mp3", "theirs.mp3", "ours.wav", "theirs.wav", "ours.pcm", "theirs.pcm"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
