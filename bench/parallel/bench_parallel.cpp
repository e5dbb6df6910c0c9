// l3enc.exe on 1, 2, 4, 8 and all cores against Debian's lame at 128 kbit/s, on 60 s and 10 minutes of
// generated music-like stereo at 44.1 kHz. Each round runs every case once, in turn, so all meet the same
// machine load; the table gives medians of wall time. lame runs with --noreplaygain, as l3enc does no
// ReplayGain analysis (one core each gives byte-identical files, which the bench checks).
// The quality columns decode the one-core and all-core files with mpg123 and compare each with the input:
// whole-file SNR, and the worst frame's error energy above the serial encode's same frame.
//
//   bench_parallel L3ENC LAME MPG123 [runs]

#include "BenchRun.h"
#include "EncodeQuality.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int Rate = 44100;

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "bench_parallel: %s\n", message.c_str());
    std::exit(1);
}

// The wall time of one command.
double run(const std::vector<std::string>& command, const std::string& out = "/dev/null",
           const std::string& err = "/dev/null")
{
    return timeCommand("bench_parallel", command, out, err).wall;
}

std::string slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<short> samplesOf(const std::string& bytes)
{
    std::vector<short> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i])
                                        | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return samples;
}

std::string loadAverage()
{
    std::string text = slurp("/proc/loadavg");
    return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

void writeWav(const std::string& path, const std::vector<short>& samples)
{
    SF_INFO info{};
    info.samplerate = Rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<sf_count_t>(samples.size() / 2);
    if (!file || sf_writef_short(file, samples.data(), frames) != frames || sf_close(file) != 0)
        die("cannot write " + path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_parallel L3ENC LAME MPG123 [runs]\n");
        return 2;
    }
    const std::string l3enc = argv[1], lame = argv[2], mpg123 = argv[3];
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    std::vector<int> threads{1, 2, 4, 8};
    threads.erase(std::remove_if(threads.begin(), threads.end(), [&](int n) { return n >= cores; }), threads.end());
    threads.push_back(cores);

    char dirTemplate[] = "/tmp/bench-parallel.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    std::printf("stereo 44.1 kHz at 128 kbit/s, %d cores; median wall time of %d rounds; load average %s at start\n",
                cores, runs, loadAverage().c_str());

    for (double seconds : {60.0, 600.0}) {
        const std::vector<short> sound = musicLike(Rate, 2, seconds);
        const std::string wav = dir + "/in.wav", lameMp3 = dir + "/lame.mp3";
        writeWav(wav, sound);
        auto ours = [&](int n) { return dir + "/l3enc-" + std::to_string(n) + ".mp3"; };
        auto encode = [&](int n) {
            return run({l3enc, wav, ours(n), "-br", "128000", "--threads", std::to_string(n)});
        };
        auto encodeLame = [&] { return run({lame, "--quiet", "--noreplaygain", "-b", "128", wav, lameMp3}); };

        encodeLame(); // the page cache and the loader warm for all
        std::vector<double> lameTimes;
        std::vector<std::vector<double>> times(threads.size());
        for (int round = 0; round < runs; ++round) {
            lameTimes.push_back(encodeLame());
            for (std::size_t i = 0; i < threads.size(); ++i)
                times[i].push_back(encode(threads[i]));
        }
        const double lameTime = median(lameTimes);

        std::printf("\n%.0f s of sound\n", seconds);
        std::printf("%-22s %10s %12s %12s\n", "encoder", "wall (s)", "x real time", "x lame");
        std::printf("%-22s %10.3f %12.1f %12.2f\n", "lame -b 128", lameTime, seconds / lameTime, 1.0);
        for (std::size_t i = 0; i < threads.size(); ++i) {
            const double t = median(times[i]);
            const std::string name =
                "l3enc.exe, " + std::to_string(threads[i]) + (threads[i] == 1 ? " core" : " cores");
            std::printf("%-22s %10.3f %12.1f %12.2f\n", name.c_str(), t, seconds / t, lameTime / t);
        }

        const std::string serial = slurp(ours(1)), parallel = slurp(ours(cores));
        bool sameAcrossCores = true;
        for (int n : threads)
            sameAcrossCores = sameAcrossCores && (n == 1 || slurp(ours(n)) == parallel);
        std::printf("one core %s lame's output; %s\n", serial == slurp(lameMp3) ? "matches" : "DIFFERS FROM",
                    sameAcrossCores ? "every count of cores above one gives the same file"
                                    : "THE FILES DIFFER BETWEEN CORE COUNTS");

        const std::string serialPcm = dir + "/serial.raw", parallelPcm = dir + "/parallel.raw";
        const std::string errors = dir + "/mpg123.err";
        run({mpg123, "-q", "-O", serialPcm, ours(1)});
        run({mpg123, "-q", "-O", parallelPcm, ours(cores)}, "/dev/null", errors);
        const std::string complaints = slurp(errors);
        const std::vector<short> one = samplesOf(slurp(serialPcm)), many = samplesOf(slurp(parallelPcm));
        std::printf("mpg123 on the %d-core file: %s; %zu samples out for %zu in%s\n", cores,
                    complaints.empty() ? "no message" : ("\"" + complaints + "\"").c_str(), many.size() / 2,
                    sound.size() / 2, many.size() == sound.size() ? " (exact)" : " (WRONG LENGTH)");
        const EncodeComparison quality = compareEncodes(sound, one, many, 2);
        std::printf("SNR %.3f dB on one core, %.3f dB on %d (%+.3f dB; bound -0.1); worst frame %zu at %+.2f dB "
                    "above one core's (bound +6)\n",
                    quality.referenceSnrDb, quality.candidateSnrDb, cores,
                    quality.candidateSnrDb - quality.referenceSnrDb, quality.worstFrame, quality.worstFrameExcessDb);
        for (const std::string& path : {wav, lameMp3, serialPcm, parallelPcm, errors})
            unlink(path.c_str());
        for (int n : threads)
            unlink(ours(n).c_str());
    }
    std::printf("\nload average %s at the end\n", loadAverage().c_str());
    rmdir(dir.c_str());
    return 0;
}
