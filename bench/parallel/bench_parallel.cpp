// l3enc.exe on all cores and on two against Debian's lame, on outside material: white noise and pink noise
// with a slow tremolo, each the same on both channels, pink noise with independent channels, a fluidsynth
// render of a MIDI file from a Debian package, speech from espeak-ng, two sine tones, and silence with
// bursts. Each material is made once (sox, fluidsynth with fluid-soundfont-gm, espeak-ng: install them by
// hand; a material whose tools are missing is left out, saying so), then brought to each setting's sample
// rate with sox, and every case runs side by side: l3enc.exe on one core, then three rounds of lame
// --noreplaygain, l3enc.exe on all cores and under taskset on cores 0 and 1, of which the median counts.
// Per material and setting it prints: the speed-up against lame on all cores and on two, the two-core run's
// against l3enc.exe on one core (below 1: slower than one core), the CPU use of the
// all-core run (and the share of the cores it kept busy, over the whole run and, from --stats, from the
// workers' start to the last block's end), ΔSNR and the worst frame against the one-core
// file (decoded by mpg123), the share of frame slots byte-identical to the one-core file (a slot: the bytes
// from one frame header to the next) and of frames with the same content (main data and side information,
// main_data_begin aside), the counts of runs gone on over the next block and of repacked joins from
// --stats, and whether the lengths are exact, mpg123 silent, the one-core file lame's and the two-core
// file the all-core one.
//
//   bench_parallel L3ENC LAME MPG123 [seconds] [material...] [@setting...]

#include "BenchRun.h"
#include "EncodeQuality.h"
#include "Mp3Frames.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& message)
{
    std::fprintf(stderr, "bench_parallel: %s\n", message.c_str());
    std::exit(1);
}

std::string slurp(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string findProgram(const std::string& name)
{
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
        const std::string path = dir + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Runs a helper that makes material; false when it is missing or fails (the bench goes on without it).
bool make(const std::vector<std::string>& command)
{
    std::vector<std::string> full = command;
    full[0] = findProgram(command[0]);
    if (full[0].empty())
        return false;
    std::string line;
    for (const std::string& word : full)
        line += (line.empty() ? "" : " ") + word;
    // Through timeCommand's spawn, without a shell; a failure ends the bench with the command's name.
    timeCommand("bench_parallel", full);
    return true;
}

std::vector<short> readWav(const std::string& path, int& rate)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        die("cannot read " + path);
    std::vector<short> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    return samples;
}

std::vector<short> samplesOf(const std::string& bytes)
{
    std::vector<short> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Frame slots: the bytes from one header to the next.
std::vector<std::string> slots(const std::string& mp3)
{
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 4 <= mp3.size()) {
        const auto header = l3::parseHeader(reinterpret_cast<const std::uint8_t*>(mp3.data()) + at);
        if (!header || at + static_cast<std::size_t>(header->frameBytes) > mp3.size())
            break;
        out.push_back(mp3.substr(at, static_cast<std::size_t>(header->frameBytes)));
        at += static_cast<std::size_t>(header->frameBytes);
    }
    return out;
}

bool sameContent(const l3::Mp3Frame& a, const l3::Mp3Frame& b)
{
    if (a.mainDataBits != b.mainDataBits || a.prefix.size() != b.prefix.size())
        return false;
    const auto whole = static_cast<std::size_t>(a.mainDataBits / 8);
    if (!std::equal(a.mainData.begin(), a.mainData.begin() + static_cast<std::ptrdiff_t>(whole), b.mainData.begin()))
        return false;
    const int rest = static_cast<int>(a.mainDataBits % 8);
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    if (rest > 0 && (a.mainData[whole] & mask) != (b.mainData[whole] & mask))
        return false;
    std::vector<std::uint8_t> pa = a.prefix, pb = b.prefix;
    l3::writeMainDataBegin(pa.data(), a.header, 0);
    l3::writeMainDataBegin(pb.data(), b.header, 0);
    return pa == pb;
}

int statsCount(const std::string& err, const std::string& word)
{
    const std::size_t line = err.find("stats: ");
    const std::size_t at = err.find(word, line);
    if (line == std::string::npos || at == std::string::npos)
        return -1;
    std::size_t start = at - 1;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(err[start - 1])))
        --start;
    return std::atoi(err.substr(start, at - 1 - start).c_str());
}

constexpr int Rounds = 3;

// The round whose wall time is the median.
std::size_t medianRound(const std::vector<Timing>& times)
{
    std::vector<std::size_t> order(times.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return times[a].wall < times[b].wall; });
    return order[order.size() / 2];
}

struct Setting
{
    int rate;    // of the input
    int outRate; // of the MP3
    int kbps;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_parallel L3ENC LAME MPG123 [seconds] [material...] [@setting...]\n");
        return 2;
    }
    const std::string l3enc = argv[1], lame = argv[2], mpg123 = argv[3];
    const int seconds = argc > 4 ? std::max(10, std::atoi(argv[4])) : 600;
    // Words name materials by a part of their name; words starting with @ settings, as "@44.1 kHz 128k".
    std::vector<std::string> only, onlySettings;
    for (int i = 5; i < argc; ++i)
        (argv[i][0] == '@' ? onlySettings : only).push_back(argv[i][0] == '@' ? argv[i] + 1 : argv[i]);
    const std::string taskset = findProgram("taskset");
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;

    char dirTemplate[] = "/tmp/bench-parallel.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string n = std::to_string(seconds);
    const std::string base = dir + "/base.wav";
    const std::string fmt = "-b16";
    const std::string midi = "/usr/share/planetblupi/music/music000.mid";
    const std::string font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

    // Each material as 44.1 kHz stereo of `seconds`, in base.wav.
    struct Material
    {
        const char* name;
        std::vector<std::vector<std::string>> steps;
    };
    const std::string a = dir + "/a.wav", b = dir + "/b.wav";
    const std::string text = "The morning train was late again, so the two of them walked along the river, counting "
                             "boats and talking about the concert they had heard the night before.";
    const std::vector<Material> materials{
        {"white noise, same on both",
         {{"sox", "-n", "-r", "44100", "-c", "2", fmt, base, "synth", n, "whitenoise", "vol", "0.5"}}},
        {"pink noise, tremolo, same on both",
         {{"sox", "-n", "-r", "44100", "-c", "2", fmt, base, "synth", n, "pinknoise", "tremolo", "0.2", "60"}}},
        {"pink noise, independent",
         {{"sox", "-n", "-r", "44100", "-c", "1", fmt, a, "synth", n, "pinknoise"},
          {"sox", "-n", "-r", "44100", "-c", "1", fmt, b, "synth", n, "pinknoise"},
          {"sox", "-M", a, b, base}}},
        {"music (fluidsynth, MIDI from planetblupi-music-midi)",
         {{"fluidsynth", "-ni", "-q", "-F", a, "-r", "44100", font, midi},
          {"sox", a, fmt, base, "repeat", "9", "trim", "0", n}}},
        {"speech, two voices (espeak-ng)",
         {{"espeak-ng", "-v", "en-us", "-w", a, text},
          {"espeak-ng", "-v", "en+f3", "-w", b, text},
          {"sox", a, b, "-r", "44100", "-c", "2", fmt, base, "repeat", "60", "trim", "0", n}}},
        {"two sine tones",
         {{"sox", "-n", "-r", "44100", "-c", "2", fmt, base, "synth", n, "sine", "440", "sine", "660"}}},
        {"silence with bursts",
         {{"sox", "-n", "-r", "44100", "-c", "2", fmt, a, "synth", "0.4", "pinknoise", "pad", "0", "4.6"},
          {"sox", a, base, "repeat", std::to_string(seconds / 5 + 1), "trim", "0", n}}},
    };
    const std::vector<Setting> settings{{44100, 44100, 32},  {44100, 44100, 128}, {44100, 44100, 256},
                                        {48000, 48000, 256}, {32000, 32000, 256}, {22050, 22050, 32},
                                        {22050, 22050, 64},  {96000, 48000, 128}};

    std::printf("%d s of each material, %d cores; speed-up = lame's wall time / l3enc.exe's, medians of %d rounds\n\n",
                seconds, cores, Rounds);
    std::printf("%-34s %-15s %7s %7s %7s %6s %6s %6s %8s %8s %7s %7s %5s %5s %s\n", "material", "setting", "all x",
                "two x", "2c/1c", "CPU%", "busy%", "par.%", "dSNR dB", "worst dB", "slots%", "same%", "cont.", "repk.",
                "checks");
    for (const Material& material : materials) {
        if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& word) {
                return std::strstr(material.name, word.c_str()) != nullptr;
            }))
            continue;
        bool made = true;
        for (const auto& step : material.steps)
            made = made && make(step);
        if (!made) {
            std::printf("%-34s left out: sox, fluidsynth, fluid-soundfont-gm, planetblupi-music-midi or espeak-ng "
                        "is missing\n",
                        material.name);
            continue;
        }
        for (const Setting& setting : settings) {
            char khz[16];
            std::snprintf(khz, sizeof khz, "%g", setting.rate / 1000.0);
            const std::string name = std::string(khz) + (setting.rate != setting.outRate ? "->48" : "") + " kHz "
                                     + std::to_string(setting.kbps) + "k";
            if (!onlySettings.empty()
                && std::find(onlySettings.begin(), onlySettings.end(), name) == onlySettings.end())
                continue;
            const std::string in = dir + "/in.wav", reference = dir + "/reference.wav";
            make({"sox", base, "-r", std::to_string(setting.rate), in});
            make({"sox", base, "-r", std::to_string(setting.outRate), reference});
            const std::string br = std::to_string(setting.kbps * 1000);
            const std::string lameMp3 = dir + "/lame.mp3", one = dir + "/one.mp3", all = dir + "/all.mp3",
                              two = dir + "/two.mp3", err = dir + "/err.txt";
            // lame at l3enc's output rate: left to itself it picks a lower one for low bitrates.
            const std::string outKhz = std::to_string(setting.outRate / 1000.0);
            const Timing oneTime = timeCommand("bench_parallel", {l3enc, in, one, "-br", br, "--threads", "1"});
            // One run's time on this machine can be off by a tenth and more: lame, all cores and two take
            // turns for a few rounds, and each one's median round counts.
            std::vector<Timing> lameTimes, allTimes, twoTimes;
            std::vector<std::string> allStats;
            for (int round = 0; round < Rounds; ++round) {
                lameTimes.push_back(timeCommand("bench_parallel", {lame, "--quiet", "--noreplaygain", "--resample",
                                                                   outKhz, "-b", std::to_string(setting.kbps), in,
                                                                   lameMp3}));
                allTimes.push_back(
                    timeCommand("bench_parallel", {l3enc, in, all, "-br", br, "--stats"}, "/dev/null", err));
                allStats.push_back(slurp(err));
                if (!taskset.empty())
                    twoTimes.push_back(
                        timeCommand("bench_parallel", {taskset, "-c", "0,1", l3enc, in, two, "-br", br}));
            }
            const Timing lameTime = lameTimes[medianRound(lameTimes)];
            const std::size_t allRound = medianRound(allTimes);
            const Timing allTime = allTimes[allRound];
            const std::string stats = allStats[allRound];
            const Timing twoTime = twoTimes.empty() ? Timing{} : twoTimes[medianRound(twoTimes)];

            const std::string oneBytes = slurp(one), allBytes = slurp(all);
            const std::vector<std::string> oneSlots = slots(oneBytes), allSlots = slots(allBytes);
            std::size_t sameSlots = 0;
            for (std::size_t i = 0; i < std::min(oneSlots.size(), allSlots.size()); ++i)
                sameSlots += oneSlots[i] == allSlots[i];
            const auto parsedOne =
                l3::splitFrames(reinterpret_cast<const std::uint8_t*>(oneBytes.data()), oneBytes.size());
            const auto parsedAll =
                l3::splitFrames(reinterpret_cast<const std::uint8_t*>(allBytes.data()), allBytes.size());
            std::size_t sameFrames = 0;
            for (std::size_t i = 0; i < std::min(parsedOne.frames.size(), parsedAll.frames.size()); ++i)
                sameFrames += sameContent(parsedOne.frames[i], parsedAll.frames[i]);

            const std::string onePcm = dir + "/one.raw", allPcm = dir + "/all.raw", complaints = dir + "/mpg123.err";
            timeCommand("bench_parallel", {mpg123, "-q", "-O", onePcm, one});
            timeCommand("bench_parallel", {mpg123, "-q", "-O", allPcm, all}, "/dev/null", complaints);
            int rate = 0;
            const std::vector<short> original = readWav(reference, rate);
            const std::vector<short> decodedOne = samplesOf(slurp(onePcm)), decodedAll = samplesOf(slurp(allPcm));
            // Without an Info frame (frames too small for one) decoders return the encoder delay and padding too.
            const bool tagged =
                l3::isInfoFrame(reinterpret_cast<const std::uint8_t*>(oneBytes.data()), oneBytes.size());
            const bool sameLength = decodedAll.size() == decodedOne.size();
            const bool exact = sameLength && (!tagged || decodedOne.size() == original.size());
            EncodeComparison quality;
            if (sameLength) {
                // Untagged, both carry the same delay: the original is compared from where the sound starts.
                std::vector<short> heard = original;
                if (!tagged) {
                    const std::size_t delay = 2 * (setting.outRate >= 32000 ? 1105 : 1105);
                    heard.insert(heard.begin(), delay, 0);
                    heard.resize(decodedOne.size(), 0);
                }
                quality = compareEncodes(heard, decodedOne, decodedAll, 2, setting.outRate >= 32000 ? 1152 : 576);
            }

            std::string checks;
            checks += exact ? (tagged ? "length exact" : "no Info frame, lengths equal") : "LENGTH WRONG";
            checks += slurp(complaints).empty() ? ", mpg123 silent" : ", MPG123 COMPLAINS";
            if (setting.rate == setting.outRate)
                checks += oneBytes == slurp(lameMp3) ? ", 1 core = lame" : ", 1 CORE DIFFERS FROM LAME";
            if (!taskset.empty())
                checks += slurp(two) == allBytes ? ", 2 cores = all" : ", 2 CORES DIFFER FROM ALL";
            const double cpu = allTime.wall > 0 ? 100.0 * allTime.cpu / allTime.wall : 0;
            std::printf(
                "%-34.34s %-15s %7.1f %7.2f %7.2f %6.0f %6.0f %6d %+8.3f %+8.2f %7.2f %7.2f %5d %5d %s\n",
                material.name, name.c_str(), lameTime.wall / allTime.wall,
                twoTime.wall > 0 ? lameTime.wall / twoTime.wall : 0, twoTime.wall > 0 ? oneTime.wall / twoTime.wall : 0,
                cpu, cpu / cores, statsCount(stats, "% of the cores busy"),
                quality.candidateSnrDb - quality.referenceSnrDb, quality.worstFrameExcessDb,
                100.0 * static_cast<double>(sameSlots) / static_cast<double>(std::max<std::size_t>(1, oneSlots.size())),
                100.0 * static_cast<double>(sameFrames)
                    / static_cast<double>(std::max<std::size_t>(1, parsedOne.frames.size())),
                statsCount(stats, "runs gone on"), statsCount(stats, "repacked joins"), checks.c_str());
            std::fflush(stdout);
            for (const std::string& path : {in, reference, lameMp3, one, all, two, err, onePcm, allPcm, complaints})
                unlink(path.c_str());
        }
        for (const std::string& path : {base, a, b})
            unlink(path.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
