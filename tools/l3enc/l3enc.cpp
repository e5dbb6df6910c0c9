// l3enc.exe: WAV, AIFF, AU or headerless 16-bit PCM in, MP3 out, through libsndfile and libmp3lame.

#include "LameEncode.h"
#include "OutputFile.h"
#include "ParallelEncoder.h"
#include "Progress.h"
#include "SoundInput.h"
#include "ToolSupport.h"

#include <lame/lame.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

using l3::fail;
using l3::quoted;

// The ranges and defaults quoted here are typed again as literals in parseSwitches() and Settings,
// so a change to one has to be made in the other.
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
-tfc or -tfs. A header whose data size is a streaming placeholder or more than the
file holds is read to the end of the file, as the summary line says; a file that
ends inside a sample frame is refused. OUTPUT appears only when it is complete.

Progress goes to standard error, one line at a time, at most four a second, in
exactly this form: "l3enc: N%" with N a whole number from 0 to 100. A summary line
ends a run that succeeds; a run that fails ends with its error message.
Exit status: 0 done, 1 bad input or a failed write, 2 bad command line.
)";

// The switches in parsed form. The initial values are what a run without switches uses, and a
// field that parseSwitches() does not touch keeps its default.
struct Settings
{
    // In bit/s as on the command line; nearestKbps() turns it into one of the kbit/s values
    // libmp3lame has.
    long long bitrate = 112000;
    bool downmix = false;
    bool highQuality = false;
    bool crc = false;
    l3::RawLayout raw;
    long long threads = 0;     // 0: every CPU the process may run on
    // Counted in MP3 frames. Any other value makes encode() skip chooseLayout() altogether.
    long long blockFrames = 0; // 0: the parallel encoder's own
    bool stats = false;
};

// Walks the words once from left to right. A repeated switch with a value overwrites the earlier
// one, so "-br 64000 -br 128000" gives 128000, while the flags can only be turned on.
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
            // Unlike -tfs and -tfc, this leaves `asked` alone: a rate by itself does not declare
            // the input headerless.
            settings.raw.rate = reader.number(word, 8000, 192000, "8000-192000 Hz");
        } else if (word == "-tfs") {
            settings.raw.bigEndian = settings.raw.asked = true;
        } else if (word == "-tfc") {
            settings.raw.channels = reader.number(word, 1, 2, "1 or 2 channels");
            settings.raw.asked = true;
        } else if (word == "--threads") {
            // Not in the usage: for tests and benchmarks.
            settings.threads = reader.number(word, 1, 1024, "1-1024 threads");
        } else if (word == "--block-frames") {
            // Not in the usage: short inputs in tests get several blocks.
            settings.blockFrames = reader.number(word, 1, 100, "1-100 times 49 frames") * 49;
        } else if (word == "--stats") {
            // Not in the usage: the parallel encoder's joins on standard error, for the benchmark.
            settings.stats = true;
        } else {
            l3::failUnknownSwitch(word);
        }
    }
    return settings;
}

// MP3 has nine sample rates; other input is resampled to the next one up, so no band is lost below 48 kHz.
int mp3SampleRate(int inputRate)
{
    // The list has to stay in ascending order because the first rate that is high enough wins:
    // 37800 Hz passes over 32000 and gives 44100.
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}) {
        if (rate >= inputRate)
            return rate;
    }
    // Only input above 48000 Hz gets here, and it is resampled down: 96000 gives 48000.
    return 48000;
}

// Nearest bitrate of the table for this sample rate's MPEG version; a tie goes to the lower one.
int nearestKbps(long long bitsPerSecond, int sampleRate)
{
    const int version = sampleRate >= 32000 ? 1 : sampleRate >= 16000 ? 0 : 2; // libmp3lame's numbering
    int best = 0;
    // Index 0 stands for no fixed bitrate, so the search starts at 1; the first entry that is not
    // positive ends the table.
    for (int index = 1; index < 16; ++index) {
        const int kbps = lame_get_bitrate(version, index);
        if (kbps <= 0)
            break;
        // The strict comparison settles ties, since the table ascends: at 44100 Hz a request for
        // 120000 is 8000 away from both 112 and 128, and 112, met first, stays. A request below
        // the table gets its lowest entry, so 8000 at 44100 Hz gives 32.
        if (best == 0 || std::llabs(kbps * 1000LL - bitsPerSecond) < std::llabs(best * 1000LL - bitsPerSecond))
            best = kbps;
    }
    return best;
}

// Picks the sample type for reading: these four encodings hold more than 16 bits can, so reading
// them as short would lose precision. Everything else goes through short. The mask strips the
// container and byte order bits, leaving the sample encoding.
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

// An output that cannot seek (a FIFO, a pipe as /dev/stdout) has sent its start on already: it keeps the
// placeholder Info frame, which players take as counts unknown, as any streamed MP3 does.
void rewriteStart(l3::OutputFile& output, const unsigned char* bytes, std::size_t size)
{
    // pwrite() leaves the descriptor's own offset where it is. A short count is treated as a
    // failure too; ESPIPE alone is let through.
    const ssize_t written = pwrite(output.fd(), bytes, size, 0);
    if (written != static_cast<ssize_t>(size) && !(written < 0 && errno == ESPIPE))
        fail("cannot write " + output.name() + ": " + std::strerror(errno));
}

// Gives the parallel encoder the libsndfile handle, either in sequence through read() or at a
// chosen frame through readAt(). The handle is borrowed and must outlive this object. Its one file
// position is shared by both ways of reading, so read() must not run alongside readAt().
class SoundSource : public l3::PcmSource
{
public:
    // `length` >= 0 where the input is a file libsndfile can seek in.
    SoundSource(SNDFILE* file, bool useFloat, long long length)
        : m_file(file)
        , m_float(useFloat)
        , m_length(length)
    {
    }
    bool isFloat() const override { return m_float; }
    std::size_t read(short* samples, std::size_t frames) override
    {
        // Takes no lock: readAt() calls read() while holding m_mutex, which is not recursive, so
        // locking here would deadlock.
        return counted(sf_readf_short(m_file, samples, static_cast<sf_count_t>(frames)));
    }
    std::size_t read(float* samples, std::size_t frames) override
    {
        return counted(sf_readf_float(m_file, samples, static_cast<sf_count_t>(frames)));
    }
    long long length() const override { return m_length; }
    std::size_t readAt(long long frame, short* samples, std::size_t frames) override
    {
        // The seek and the read must happen under one lock; otherwise another thread's seek could
        // come between them and this one would get samples from the wrong place.
        std::lock_guard lock(m_mutex);
        // A seek that fails or lands elsewhere is reported as 0 frames. The type of `samples`
        // selects the matching read().
        return sf_seek(m_file, frame, SEEK_SET) == frame ? read(samples, frames) : 0;
    }
    std::size_t readAt(long long frame, float* samples, std::size_t frames) override
    {
        std::lock_guard lock(m_mutex);
        return sf_seek(m_file, frame, SEEK_SET) == frame ? read(samples, frames) : 0;
    }

private:
    // Maps a negative count to 0, so a read error looks like the end of the input here; encode()
    // tells them apart afterwards with sf_error().
    static std::size_t counted(sf_count_t got) { return got > 0 ? static_cast<std::size_t>(got) : 0; }
    SNDFILE* m_file;
    bool m_float;
    long long m_length;
    std::mutex m_mutex;
};

class OutputSink : public l3::Mp3Sink
{
public:
    explicit OutputSink(l3::OutputFile& output)
        : m_output(output)
    {
    }
    void write(const std::uint8_t* bytes, std::size_t size) override { m_output.write(bytes, size); }
    // The leading :: is needed because the member of the same name hides the free function.
    void rewriteStart(const std::uint8_t* bytes, std::size_t size) override { ::rewriteStart(m_output, bytes, size); }

private:
    l3::OutputFile& m_output;
};

void encode(const l3::CommandLine& line)
{
    const Settings settings = parseSwitches(line.switches);
    const int fd = l3::openInput(line.input);
    // Declared before `input`, so on every way out `input` is destroyed first and the descriptor
    // is closed after it.
    const l3::FdCloser closer{fd};
    l3::SoundInput input = l3::openSoundInput(line.input, fd, settings.raw);
    const int channels = input.info.channels;
    const int outRate = mp3SampleRate(input.info.samplerate);
    const bool mono = channels == 1 || settings.downmix;
    const int kbps = nearestKbps(settings.bitrate, outRate);

    // One encoder, or one per block when encoding in parallel.
    auto makeLame = [&] {
        // Each call builds a new encoder from the same settings. The blocks of a parallel run
        // depend on that: their frames are compared and joined into one stream, which needs equal
        // frame sizes and side information.
        l3::LameHandle lame(lame_init());
        if (!lame)
            fail("libmp3lame could not start");
        // The input's channel count even when down-mixing: libmp3lame then takes stereo samples
        // and mixes them itself because the mode is MONO.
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
        // Has to follow all the setters above, as it works out the encoder's internal
        // configuration from them.
        if (lame_init_params(lame.get()) < 0)
            fail("libmp3lame refused " + std::to_string(input.info.samplerate) + " Hz, " + std::to_string(channels)
                 + " channels at " + std::to_string(kbps) + " kbit/s");
        return lame;
    };
    // Made even when the input goes in parallel: the frame size is asked of it below, and settings
    // libmp3lame refuses fail before the output is opened.
    l3::LameHandle lame = makeLame();

    l3::OutputFile output = l3::OutputFile::file(line.output, fd);

    // Counted in sample frames, so the buffers hold Chunk * channels values; only the one for the
    // chosen sample type gets any room.
    constexpr int Chunk = 8192;
    const bool useFloat = readsAsFloat(input.info.format);
    std::vector<short> shorts(useFloat ? 0 : Chunk * channels);
    std::vector<float> floats(useFloat ? Chunk * channels : 0);
    std::vector<std::uint8_t> mp3;
    sf_count_t total = 0;
    l3::Progress progress(input.info.frames);
    l3::ParallelOptions parallel;
    parallel.workers =
        settings.threads > 0 ? static_cast<int>(settings.threads) : l3::ParallelEncoder::availableWorkers();
    // Blocks are cut at MP3 frames, so resampled input goes in parallel where a frame takes whole input samples.
    const long long frameSize = lame_get_framesize(lame.get());
    // For example, 96000 Hz to 48000 Hz takes 1152 * 96000 / 48000 = 2304 input samples a frame,
    // which is whole; 37800 Hz to 44100 Hz takes about 987.43, so that input is encoded by the
    // single encoder.
    const bool wholeSamples = frameSize * input.info.samplerate % outRate == 0;
    // Zero or an enormous count is taken as a length not known.
    const bool lengthKnown = input.info.frames > 0 && input.info.frames < std::numeric_limits<sf_count_t>::max() / 2;
    // The estimate passed to chooseLayout() is in MP3 frames: 2646000 samples at 44100 Hz, one
    // minute, give 2646000 / 1152 = 2296; -1 stands for an unknown length.
    if (settings.blockFrames > 0)
        parallel.blockFrames = static_cast<int>(settings.blockFrames);
    else
        l3::ParallelEncoder::chooseLayout(
            parallel, lengthKnown ? input.info.frames * outRate / input.info.samplerate / frameSize : -1);
    const bool inParallel =
        wholeSamples
        && l3::ParallelEncoder::worthwhile(parallel, input.info.frames,
                                           static_cast<int>(frameSize * input.info.samplerate / outRate));
    if (inParallel) {
        // A length of -1 keeps readAt() out of use for input that is relayed, cannot seek or has
        // no known length.
        SoundSource source(input.file.get(), useFloat,
                           !input.relay && input.info.seekable && lengthKnown ? input.info.frames : -1);
        OutputSink sink(output);
        l3::ParallelEncoder encoder(parallel, channels, makeLame);
        encoder.setProgress([&](long long framesDone) { progress.update(framesDone); });
        const l3::ParallelStats stats = encoder.run(source, sink);
        // The checks and the summary below use `total` whichever way the input was encoded.
        total = stats.inputFrames;
        if (settings.stats)
            std::fprintf(stderr,
                         "%s: stats: %d blocks, %d joins in step, %d repacked joins, %d runs gone on over the next "
                         "block, %lld frames encoded for %lld, %lld in the longest run, the parallel part %.0f ms with "
                         "%.0f %% of the cores busy\n",
                         l3::toolName(), stats.blocks, stats.joinsInStep, stats.joinsRepacked, stats.runsContinued,
                         stats.framesEncoded, stats.mp3Frames, stats.longestRun, 1000 * stats.parallelSeconds,
                         stats.parallelSeconds > 0
                             ? 100 * stats.parallelCpuSeconds / (stats.parallelSeconds * parallel.workers)
                             : 0.0);
    } else if (settings.stats) {
        std::fprintf(stderr, "%s: stats: 1 block\n", l3::toolName());
    }
    // Serves as the condition and the loop in one: `inParallel` never changes, so the loop is
    // either skipped or left through the break.
    while (!inParallel) {
        const sf_count_t got = useFloat ? sf_readf_float(input.file.get(), floats.data(), Chunk)
                                        : sf_readf_short(input.file.get(), shorts.data(), Chunk);
        if (got <= 0)
            break;
        total += got;
        progress.update(total);
        mp3.clear();
        if (useFloat)
            l3::encodeSamples(lame.get(), floats.data(), static_cast<std::size_t>(got), channels, mp3);
        else
            l3::encodeSamples(lame.get(), shorts.data(), static_cast<std::size_t>(got), channels, mp3);
        output.write(mp3.data(), mp3.size());
    }
    // Both ways of reading stop on an error as they do at the end of the input, so this check is
    // what keeps a truncated read from passing as a complete file.
    if (sf_error(input.file.get()) != SF_ERR_NO_ERROR)
        fail("cannot read input " + quoted(line.input) + ": " + sf_strerror(input.file.get()));
    l3::finishReading(input, line.input, total);
    if (total == 0)
        fail("input " + quoted(line.input) + " holds no samples");

    if (!inParallel) {
        mp3.clear();
        // Brings out the frames libmp3lame still holds back. It must come before the tag is
        // fetched, whose counts cover the whole stream.
        l3::flushEncoder(lame.get(), mp3);
        output.write(mp3.data(), mp3.size());

        // The placeholder Info frame at the start gets its final counts.
        std::vector<unsigned char> tag(8192);
        // Returns 0 when there is no tag and the size it needs when the buffer is too small, hence
        // both bounds in the check below.
        const std::size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
        if (tagSize > 0 && tagSize <= tag.size())
            rewriteStart(output, tag.data(), tagSize);
    }
    // Comes after every check that can fail the run, so an output is committed only once it is
    // whole.
    output.commit();

    const std::string readToEnd =
        input.lengthNote.empty() ? "" : " (input read to the end of the file: " + input.lengthNote + ")";
    // The duration is that of the input, so it divides by the input's rate and not `outRate`:
    // 960000 frames at 96000 Hz are 10.0 s.
    std::fprintf(stderr, "%s: wrote %s: %d Hz %s, %d kbit/s%s, %.1f s%s\n", l3::toolName(),
                 l3::printable(line.output).c_str(), outRate,
                 mono ? (channels == 2 ? "mono (down-mixed)" : "mono") : "stereo", kbps, settings.crc ? ", CRC" : "",
                 static_cast<double>(total) / input.info.samplerate, readToEnd.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    return l3::runTool("l3enc", Usage, argc, argv, encode);
}
