// l3enc.exe: WAV, AIFF, AU or headerless 16-bit PCM in, MP3 out, through libsndfile and libmp3lame.

#include "ParallelEncoder.h"
#include "ToolSupport.h"

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

using l3::fail;
using l3::quoted;

const char Usage[] = R"(Usage: l3enc.exe INPUT OUTPUT [switches]
Encodes INPUT (WAV, AIFF or AU, or headerless 16-bit PCM) into the MP3 file OUTPUT.

  -br N   total bitrate in bit/s, 8000-256000 (default 112000); the nearest
          bitrate of the stream's MPEG version is used
  -dm     down-mix stereo to mono
  -hq     high quality, slower
  -crc    protect each frame with a CRC
  -sr N   sample rate of headerless input, 8000-192000 (default 44100)
  -tfs    headerless input is big-endian (default: little-endian)
  -tfc N  channels of headerless input, 1 or 2 (default 2)
  --help  print this text

A file with a header keeps its own rate, channels and byte order: -sr, -tfs and
-tfc apply only to headerless input, which is named *.pcm or *.raw or comes with
-tfc or -tfs. OUTPUT appears only when it is complete. Exit status: 0 done,
1 bad input or a failed write, 2 bad command line.
)";

struct Settings
{
    long long bitrate = 112000;
    bool downmix = false;
    bool highQuality = false;
    bool crc = false;
    long long rawRate = 44100;
    long long rawChannels = 2;
    bool rawSwap = false;
    bool rawAsked = false; // -tfc or -tfs given
    long long threads = 0; // 0: every CPU the process may run on
};

Settings parseSwitches(const std::vector<std::string>& switches)
{
    Settings settings;
    l3::SwitchReader reader(switches);
    while (!reader.atEnd()) {
        const std::string& word = reader.next();
        if (word == "-br") {
            settings.bitrate = reader.number(word, 8000, 256000, "8000-256000 bit/s");
        } else if (word == "-dm") {
            settings.downmix = true;
        } else if (word == "-hq") {
            settings.highQuality = true;
        } else if (word == "-crc") {
            settings.crc = true;
        } else if (word == "-sr") {
            settings.rawRate = reader.number(word, 8000, 192000, "8000-192000 Hz");
        } else if (word == "-tfs") {
            settings.rawSwap = settings.rawAsked = true;
        } else if (word == "-tfc") {
            settings.rawChannels = reader.number(word, 1, 2, "1 or 2 channels");
            settings.rawAsked = true;
        } else if (word == "--threads") {
            // Not in the usage: for tests and benchmarks.
            settings.threads = reader.number(word, 1, 1024, "1-1024 threads");
        } else {
            l3::failUnknownSwitch(word);
        }
    }
    return settings;
}

struct SndfileCloser
{
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct Input
{
    Sndfile file;
    SF_INFO info{};
    bool headerless = false;
};

bool hasRawExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "pcm" || ext == "raw";
}

bool acceptedContainer(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
    case SF_FORMAT_AIFF:
    case SF_FORMAT_AU:
        return true;
    default:
        return false;
    }
}

// libsndfile quietly shortens a data chunk that runs past the end of the file; its log says so.
bool headerPromisesMore(SNDFILE* file)
{
    std::array<char, 16384> log{};
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    const std::string text(log.data());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line.erase(0, line.find_first_not_of(" \t"));
        if (line.rfind("data ", 0) != 0 && line.rfind("SSND ", 0) != 0 && line.rfind("Data Size ", 0) != 0)
            continue;
        const auto colon = line.find(':');
        const auto should = line.find("(should be ");
        if (colon == std::string::npos || should == std::string::npos)
            continue;
        const long long claimed = std::strtoll(line.c_str() + colon + 1, nullptr, 10);
        const long long present = std::strtoll(line.c_str() + should + 11, nullptr, 10);
        // All ones (or a negative print of it) means "length unknown", as streaming writers leave it.
        if (claimed > present && claimed < 0xFFFFFF00LL)
            return true;
    }
    return false;
}

// libsndfile may close the descriptor it is given when it fails, so it always gets its own copy.
SNDFILE* openCopy(int fd, int mode, SF_INFO& info)
{
    const int copy = dup(fd);
    if (copy < 0)
        fail(std::string("cannot read input: ") + std::strerror(errno));
    return sf_open_fd(copy, mode, &info, SF_TRUE);
}

Input openSound(const std::string& path, int fd, const Settings& settings)
{
    Input input;
    input.file.reset(openCopy(fd, SFM_READ, input.info));
    if (input.file) {
        if (!acceptedContainer(input.info.format)) {
            SF_FORMAT_INFO kind{};
            kind.format = input.info.format & SF_FORMAT_TYPEMASK;
            const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &kind, sizeof kind) == 0 && kind.name;
            fail("input " + quoted(path) + " is no WAV, AIFF or AU file"
                 + (named ? std::string(" (it holds ") + kind.name + ")" : std::string()));
        }
        if (headerPromisesMore(input.file.get()))
            fail("input " + quoted(path) + " is truncated: its header promises more audio than the file holds");
        if (input.info.channels < 1 || input.info.channels > 2)
            fail("input " + quoted(path) + " has " + std::to_string(input.info.channels)
                 + " channels; an MP3 holds one or two");
        if (input.info.frames <= 0)
            fail("input " + quoted(path) + " holds no samples");
        return input;
    }

    const std::string why = sf_strerror(nullptr);
    if (!settings.rawAsked && !hasRawExtension(path)) {
        std::array<char, 4> magic{};
        const bool headed =
            pread(fd, magic.data(), magic.size(), 0) == 4
            && (std::string_view(magic.data(), 4) == "RIFF" || std::string_view(magic.data(), 4) == "FORM"
                || std::string_view(magic.data(), 4) == ".snd");
        if (headed)
            fail("input " + quoted(path) + " has a damaged or truncated header (libsndfile: " + why + ")");
        fail("input " + quoted(path) + " is no WAV, AIFF or AU file (libsndfile: " + why
             + "); headerless 16-bit PCM must be named *.pcm or *.raw, or come with -tfc or -tfs");
    }

    const off_t size = lseek(fd, 0, SEEK_END);
    const long long frameBytes = 2 * settings.rawChannels;
    if (size <= 0)
        fail("input " + quoted(path) + " holds no samples");
    if (size % frameBytes != 0)
        fail("input " + quoted(path) + " is truncated: it ends inside a " + std::to_string(frameBytes)
             + "-byte sample frame");
    lseek(fd, 0, SEEK_SET);
    input = Input{};
    input.headerless = true;
    input.info.samplerate = static_cast<int>(settings.rawRate);
    input.info.channels = static_cast<int>(settings.rawChannels);
    input.info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | (settings.rawSwap ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    input.file.reset(openCopy(fd, SFM_READ, input.info));
    if (!input.file)
        fail("cannot read input " + quoted(path) + " as headerless PCM: " + sf_strerror(nullptr));
    return input;
}

// MP3 has nine sample rates; other input is resampled to the next one up, so no band is lost below 48 kHz.
int mp3SampleRate(int inputRate)
{
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        if (rate >= inputRate)
            return rate;
    }
    return 48000;
}

// Nearest bitrate of the table for this sample rate's MPEG version; a tie goes to the lower one.
int nearestKbps(long long bitsPerSecond, int sampleRate)
{
    const int version = sampleRate >= 32000 ? 1 : sampleRate >= 16000 ? 0 : 2; // libmp3lame's numbering
    int best = 0;
    for (int index = 1; index < 16; ++index) {
        const int kbps = lame_get_bitrate(version, index);
        if (kbps <= 0)
            break;
        if (best == 0 || std::llabs(kbps * 1000LL - bitsPerSecond) < std::llabs(best * 1000LL - bitsPerSecond))
            best = kbps;
    }
    return best;
}

bool readsAsFloat(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

void rewriteStart(l3::StagedOutput& output, const unsigned char* bytes, std::size_t size)
{
    if (pwrite(output.fd(), bytes, size, 0) != static_cast<ssize_t>(size))
        fail("cannot write " + output.name() + ": " + std::strerror(errno));
}

class SoundSource : public l3::PcmSource
{
public:
    SoundSource(SNDFILE* file, bool useFloat)
        : m_file(file)
        , m_float(useFloat)
    {
    }
    bool isFloat() const override { return m_float; }
    std::size_t read(short* samples, std::size_t frames) override
    {
        return counted(sf_readf_short(m_file, samples, static_cast<sf_count_t>(frames)));
    }
    std::size_t read(float* samples, std::size_t frames) override
    {
        return counted(sf_readf_float(m_file, samples, static_cast<sf_count_t>(frames)));
    }

private:
    static std::size_t counted(sf_count_t got) { return got > 0 ? static_cast<std::size_t>(got) : 0; }
    SNDFILE* m_file;
    bool m_float;
};

class OutputSink : public l3::Mp3Sink
{
public:
    explicit OutputSink(l3::StagedOutput& output)
        : m_output(output)
    {
    }
    void write(const std::uint8_t* bytes, std::size_t size) override { m_output.write(bytes, size); }
    void rewriteStart(const std::uint8_t* bytes, std::size_t size) override { ::rewriteStart(m_output, bytes, size); }

private:
    l3::StagedOutput& m_output;
};

void encode(const l3::CommandLine& line)
{
    const Settings settings = parseSwitches(line.switches);
    const int fd = l3::openInput(line.input);
    struct FdCloser
    {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    Input input = openSound(line.input, fd, settings);
    const int channels = input.info.channels;
    const int outRate = mp3SampleRate(input.info.samplerate);
    const bool mono = channels == 1 || settings.downmix;
    const int kbps = nearestKbps(settings.bitrate, outRate);

    // One encoder, or one per block when encoding in parallel; only the parallel joins ever go without a reservoir.
    auto makeLame = [&](bool withoutReservoir) {
        l3::LameHandle lame(lame_init());
        if (!lame)
            fail("libmp3lame could not start");
        lame_set_num_channels(lame.get(), channels);
        lame_set_in_samplerate(lame.get(), input.info.samplerate);
        lame_set_out_samplerate(lame.get(), outRate);
        lame_set_VBR(lame.get(), vbr_off);
        lame_set_brate(lame.get(), kbps);
        if (mono)
            lame_set_mode(lame.get(), MONO);
        if (settings.highQuality)
            lame_set_quality(lame.get(), 2); // what lame's own -h selects
        lame_set_error_protection(lame.get(), settings.crc ? 1 : 0);
        lame_set_bWriteVbrTag(lame.get(), 1); // the Info frame lets decoders drop the encoder delay
        if (withoutReservoir)
            lame_set_disable_reservoir(lame.get(), 1);
        if (lame_init_params(lame.get()) < 0)
            fail("libmp3lame refused " + std::to_string(input.info.samplerate) + " Hz, " + std::to_string(channels)
                 + " channels at " + std::to_string(kbps) + " kbit/s");
        return lame;
    };
    l3::LameHandle lame = makeLame(false);

    l3::StagedOutput output = l3::StagedOutput::file(line.output, fd);

    constexpr int Chunk = 8192;
    const bool useFloat = readsAsFloat(input.info.format);
    std::vector<short> shorts(useFloat ? 0 : Chunk * channels);
    std::vector<float> floats(useFloat ? Chunk * channels : 0);
    std::vector<unsigned char> mp3(Chunk * 5 / 4 + 7200);
    const int mp3Size = static_cast<int>(mp3.size());
    sf_count_t total = 0;
    l3::ParallelOptions parallel;
    parallel.workers =
        settings.threads > 0 ? static_cast<int>(settings.threads) : l3::ParallelEncoder::availableWorkers();
    // Blocks are cut in output samples, so resampled input stays with one encoder.
    const bool inParallel =
        input.info.samplerate == outRate
        && l3::ParallelEncoder::worthwhile(parallel, input.info.frames, lame_get_framesize(lame.get()));
    if (inParallel) {
        SoundSource source(input.file.get(), useFloat);
        OutputSink sink(output);
        total = l3::ParallelEncoder(parallel, channels, makeLame).run(source, sink).inputFrames;
    }
    while (!inParallel) {
        const sf_count_t got = useFloat ? sf_readf_float(input.file.get(), floats.data(), Chunk)
                                        : sf_readf_short(input.file.get(), shorts.data(), Chunk);
        if (got <= 0)
            break;
        total += got;
        const int n = static_cast<int>(got);
        int bytes = 0;
        if (channels == 2) {
            bytes = useFloat
                        ? lame_encode_buffer_interleaved_ieee_float(lame.get(), floats.data(), n, mp3.data(), mp3Size)
                        : lame_encode_buffer_interleaved(lame.get(), shorts.data(), n, mp3.data(), mp3Size);
        } else {
            bytes = useFloat ? lame_encode_buffer_ieee_float(lame.get(), floats.data(), nullptr, n, mp3.data(), mp3Size)
                             : lame_encode_buffer(lame.get(), shorts.data(), nullptr, n, mp3.data(), mp3Size);
        }
        if (bytes < 0)
            fail("libmp3lame failed while encoding (code " + std::to_string(bytes) + ")");
        output.write(mp3.data(), static_cast<std::size_t>(bytes));
    }
    if (sf_error(input.file.get()) != SF_ERR_NO_ERROR)
        fail("cannot read input " + quoted(line.input) + ": " + sf_strerror(input.file.get()));
    if (total == 0)
        fail("input " + quoted(line.input) + " holds no samples");

    if (!inParallel) {
        const int tail = lame_encode_flush(lame.get(), mp3.data(), mp3Size);
        if (tail < 0)
            fail("libmp3lame failed while finishing (code " + std::to_string(tail) + ")");
        output.write(mp3.data(), static_cast<std::size_t>(tail));

        // The placeholder Info frame at the start gets its final counts.
        std::vector<unsigned char> tag(8192);
        const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
        if (tagSize > 0 && tagSize <= tag.size())
            rewriteStart(output, tag.data(), tagSize);
    }
    output.commit();

    std::fprintf(stderr, "%s: wrote %s: %d Hz %s, %d kbit/s%s, %.1f s\n", l3::toolName(), line.output.c_str(), outRate,
                 mono ? (channels == 2 ? "mono (down-mixed)" : "mono") : "stereo", kbps, settings.crc ? ", CRC" : "",
                 static_cast<double>(total) / input.info.samplerate);
}

} // namespace

int main(int argc, char** argv)
{
    return l3::runTool("l3enc", Usage, argc, argv, encode);
}
