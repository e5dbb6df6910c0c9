// l3dec.exe: MPEG audio in, raw PCM, AU, WAV, AIFF, AIFC or 24-bit hex text out, through libmpg123 and
// libsndfile.

#include "OutputFile.h"
#include "Progress.h"
#include "SoundFiles.h"
#include "ToolSupport.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using l3::fail;
using l3::quoted;

// runTool gets this text from main. The switch names, the extensions and the hex layout promised
// here are implemented by parseSwitches, kindByName and HexSink, so a change there has to be made
// here too.
const char Usage[] = R"(Usage: l3dec.exe INPUT OUTPUT [switches]
Decodes the MPEG audio file INPUT (MP3, or MPEG layer 1 or 2) into OUTPUT.

  -fb N   begin with frame N; the first frame is 0 (default 0)
  -fn N   decode N frames, 1 or more (default: to the end)
  -sa     search again for frames after a loss of synchronisation
  -ff     accept a free-format stream
  -snd    write a Sun AU file
  -wav    write a WAV file
  -aif    write an AIFF file
  -aic    write an AIFC file
  -h24    write 24-bit hex text, one sample per line
  -ign    keep going past errors: write what decodes, exit status 0
  -sti    read the stream from standard input (INPUT is ignored)
  -sto    write to standard output (nothing goes to OUTPUT; its name still
          chooses the header)
  --help  print this text

With no header switch the output's name chooses: .wav, .snd or .au, .aif or .aiff,
.aic or .aifc, .h24; any other name gets raw 16-bit signed PCM, little-endian,
channels interleaved. A header switch always wins. Headers carry 16-bit samples. -h24 writes each sample as six upper-case
hex digits (24-bit two's complement), channels interleaved, left first.
A frame is 1152 samples per channel (576 for MPEG-2 and 2.5 layer 3, 384 for layer 1),
counted in the decoded sound, from which the encoder's delay and padding are removed
where an Info frame gives them.
A stream that changes its sample rate or channel count is refused, naming the frame;
-sa skips the parts in another format, -ign keeps what decoded before the change.
The output appears only when it is complete.

Progress goes to standard error, one line at a time, at most four a second, in
exactly this form: "l3dec: N%" with N a whole number from 0 to 100, the share of the
input read. There is none when the input's size is unknown (a pipe on -sti). A
summary line ends a run that succeeds; a run that fails ends with its error message.
Exit status: 0 done, 1 bad input or a failed write, 2 bad command line.
)";

// Raw and Hex24 are written by this program's own sinks; the other four go through libsndfile in
// SndfileSink.
enum class Kind { Raw, Au, Wav, Aiff, Aifc, Hex24 };

// Filled by parseSwitches, except that decode still sets kind from the output's name when no
// header switch was given. FrameLoop keeps a reference to it.
struct Settings
{
    // Both counts are in frames. FrameLoop::firstFrame turns them into sample positions once the
    // stream's frame size is known.
    long long firstFrame = 0;
    long long frameCount = -1; // to the end
    bool resync = false;
    bool freeFormat = false;
    bool ignoreErrors = false;
    bool fromStdin = false;
    bool toStdout = false;
    Kind kind = Kind::Raw;
    // Also tells the closing summary whether to say that the output's name made the choice.
    bool kindBySwitch = false;
};

// Keeps the sample arithmetic far from overflow: with both switches at this limit, (2^40 + 2^40) *
// 1152 is about 2.5e15, while a long long reaches about 9.2e18.
constexpr long long MaxFrames = 1LL << 40;

// Walks the words once, left to right. A repeated -fb or -fn overwrites the earlier value; an
// unknown word ends the run.
Settings parseSwitches(const std::vector<std::string>& switches)
{
    Settings settings;
    l3::SwitchReader reader(switches);
    std::string kindSwitch;
    // The same header switch may be repeated, so "-wav -wav" passes, but "-wav -aif" fails rather
    // than letting the last one win. kindSwitch remembers the first word for that comparison and
    // for the message.
    auto choose = [&](const std::string& word, Kind kind) {
        if (!kindSwitch.empty() && kindSwitch != word)
            l3::failCommandLine(quoted(kindSwitch) + " and " + quoted(word)
                                + " both choose the output kind; give one of -snd, -wav, -aif, -aic, -h24");
        kindSwitch = word;
        settings.kind = kind;
        settings.kindBySwitch = true;
    };
    while (!reader.atEnd()) {
        const std::string& word = reader.next();
        // number() also takes the word after the switch, so the next turn of the loop starts at
        // the following switch and not at the value.
        if (word == "-fb")
            settings.firstFrame = reader.number(word, 0, MaxFrames, "a frame number, 0 or more");
        else if (word == "-fn")
            settings.frameCount = reader.number(word, 1, MaxFrames, "a frame count, 1 or more");
        else if (word == "-sa")
            settings.resync = true;
        else if (word == "-ff")
            settings.freeFormat = true;
        else if (word == "-snd")
            choose(word, Kind::Au);
        else if (word == "-wav")
            choose(word, Kind::Wav);
        else if (word == "-aif")
            choose(word, Kind::Aiff);
        else if (word == "-aic")
            choose(word, Kind::Aifc);
        else if (word == "-h24")
            choose(word, Kind::Hex24);
        else if (word == "-ign")
            settings.ignoreErrors = true;
        else if (word == "-sti")
            settings.fromStdin = true;
        else if (word == "-sto")
            settings.toStdout = true;
        else
            l3::failUnknownSwitch(word);
    }
    return settings;
}

// With no header switch the output's name chooses; a name it does not know gets raw PCM.
Kind kindByName(const std::string& path)
{
    // A dot before the last slash belongs to a directory: in "out.d/song" the dot is at 3 and the
    // slash at 5, so the name has no extension and gets raw PCM.
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return Kind::Raw;
    std::string ext = path.substr(dot + 1);
    // Case does not matter, so "SONG.WAV" is a WAV file. The parameter is unsigned char because
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // become.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "wav")
        return Kind::Wav;
    if (ext == "snd" || ext == "au")
        return Kind::Au;
    if (ext == "aif" || ext == "aiff")
        return Kind::Aiff;
    if (ext == "aic" || ext == "aifc")
        return Kind::Aifc;
    if (ext == "h24")
        return Kind::Hex24;
    return Kind::Raw;
}

const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Raw:
        return "raw 16-bit PCM";
    case Kind::Au:
        return "Sun AU";
    case Kind::Wav:
        return "WAV";
    case Kind::Aiff:
        return "AIFF";
    case Kind::Aifc:
        return "AIFC";
    case Kind::Hex24:
        return "24-bit hex text";
    }
    // Reached by no enumerator; it gives the function a result for a value outside the enum.
    return "";
}

// Receives decoded samples, all channels interleaved, in the decoder's native byte order.
class Sink
{
public:
    virtual ~Sink() = default;
    // `count` is the number of samples over all channels, neither bytes nor samples per channel: a
    // stereo frame of 1152 samples per channel arrives as 2304.
    virtual void write(const unsigned char* samples, std::size_t count) = 0;
    // Has to be called after the last write. The destructors do not write out what is still
    // buffered, so a run that fails before this point drops it.
    virtual void finish() = 0;
};

// Collects bytes so that the output gets pieces of 256 KiB or more instead of one small write per
// MPEG frame. Derived sinks append to m_buffer and then call flushIfFull.
class BufferedSink : public Sink
{
public:
    explicit BufferedSink(l3::OutputFile& output)
        : m_output(output)
    {
        // The size is checked after a write has been appended, so the buffer may run past
        // BufferSize by one frame. The extra 65536 bytes hold that: 1152 stereo samples as hex
        // text take 2304 * 7 = 16128 bytes.
        m_buffer.reserve(BufferSize + 65536);
    }
    void finish() override { flush(); }

protected:
    void flushIfFull()
    {
        if (m_buffer.size() >= BufferSize)
            flush();
    }
    void flush()
    {
        m_output.write(m_buffer.data(), m_buffer.size());
        // clear() keeps the capacity, so the reserved memory serves the next round.
        m_buffer.clear();
    }

    static constexpr std::size_t BufferSize = 1 << 18;
    l3::OutputFile& m_output;
    std::vector<unsigned char> m_buffer;
};

// Takes two bytes per sample, which holds because startDecoder asks for 16-bit samples for every
// kind but Hex24.
class RawSink : public BufferedSink
{
public:
    using BufferedSink::BufferedSink;
    void write(const unsigned char* samples, std::size_t count) override
    {
        const std::size_t start = m_buffer.size();
        m_buffer.insert(m_buffer.end(), samples, samples + 2 * count);
        // The documented order is little-endian whatever the machine.
        if constexpr (std::endian::native == std::endian::big) {
            // Starts at the bytes just appended; those before `start` were swapped by earlier
            // calls and would be turned back.
            for (std::size_t i = start; i < m_buffer.size(); i += 2)
                std::swap(m_buffer[i], m_buffer[i + 1]);
        }
        flushIfFull();
    }
};

// Turns each sample into seven bytes of text, six digits and a line end. The input samples are 3
// or 4 bytes wide, depending on which encoding startDecoder obtained.
class HexSink : public BufferedSink
{
public:
    HexSink(l3::OutputFile& output, int bytesPerSample)
        : BufferedSink(output)
        , m_width(bytesPerSample)
    {
    }
    void write(const unsigned char* samples, std::size_t count) override
    {
        static constexpr char Digits[] = "0123456789ABCDEF";
        const std::size_t start = m_buffer.size();
        m_buffer.resize(start + 7 * count);
        // Taken after the resize, which may move the buffer.
        unsigned char* text = m_buffer.data() + start;
        for (std::size_t i = 0; i < count; ++i, samples += m_width, text += 7) {
            // The top three bytes of a 24- or 32-bit sample, most significant first.
            unsigned value = 0;
            // On a little-endian machine the most significant byte is the last, so the index
            // counts back from m_width: bytes 3, 2, 1 of a 32-bit sample, or 2, 1, 0 of a 24-bit
            // one. The lowest byte of a 32-bit sample is cut off without rounding: 0x12345678
            // becomes 123456.
            if constexpr (std::endian::native == std::endian::little)
                value = samples[m_width - 1] << 16 | samples[m_width - 2] << 8 | samples[m_width - 3];
            else
                value = samples[0] << 16 | samples[1] << 8 | samples[2];
            // Fills the digits from right to left, taking the low four bits each time. Leading
            // zeros come out by themselves, so 0xABCD gives "00ABCD", and a sample of -1 gives
            // "FFFFFF".
            for (int digit = 5; digit >= 0; --digit, value >>= 4)
                text[digit] = static_cast<unsigned char>(Digits[value & 15]);
            text[6] = '\n';
        }
        flushIfFull();
    }

private:
    int m_width;
};

// Passes 16-bit samples to libsndfile, which writes the header and the byte order of the chosen
// kind. It keeps its own buffer of shorts because the library takes samples, not bytes.
class SndfileSink : public Sink
{
public:
    SndfileSink(l3::OutputFile& output, Kind kind, long rate, int channels)
        : m_name(output.name())
    {
        SF_INFO info{};
        info.samplerate = static_cast<int>(rate);
        info.channels = channels;
        switch (kind) {
        case Kind::Au:
            info.format = SF_FORMAT_AU | SF_FORMAT_PCM_16;
            break;
        case Kind::Aiff:
            info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
            break;
        case Kind::Aifc:
            // An explicit byte order makes libsndfile write AIFC, compression type "twos".
            info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
            break;
        // WAV. Raw and Hex24 do not come here, since makeSink handles them first.
        default:
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            break;
        }
        // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
        m_file = l3::openSndfileCopy(output.fd(), SFM_WRITE, info);
        if (!m_file)
            fail(std::string("libsndfile cannot write ") + kindName(kind) + " to " + m_name + ": "
                 + sf_strerror(nullptr));
        m_buffer.reserve(BufferSamples + 4608);
    }
    void write(const unsigned char* samples, std::size_t count) override
    {
        // libsndfile writes through to the file on every call; one frame at a time is a system call each.
        const auto* first = reinterpret_cast<const short*>(samples);
        m_buffer.insert(m_buffer.end(), first, first + count);
        if (m_buffer.size() >= BufferSamples)
            flush();
    }
    // The order matters. The remaining samples go out first, then the error state and its text are
    // read while the handle still exists, and last the file is closed. Closing can fail too,
    // because libsndfile completes the header then, so its result is checked. release() keeps the
    // smart pointer from closing a second time.
    void finish() override
    {
        flush();
        const int error = sf_error(m_file.get());
        const std::string why = sf_strerror(m_file.get());
        if (sf_close(m_file.release()) != 0 || error != SF_ERR_NO_ERROR)
            fail("cannot write " + m_name + ": " + why);
    }

private:
    void flush()
    {
        const auto count = static_cast<sf_count_t>(m_buffer.size());
        // A count short of the request is a failure, so a full disk ends the run here.
        if (sf_write_short(m_file.get(), m_buffer.data(), count) != count)
            fail("cannot write " + m_name + ": " + sf_strerror(m_file.get()));
        m_buffer.clear();
    }

    static constexpr std::size_t BufferSamples = 1 << 17;
    std::string m_name;
    l3::Sndfile m_file;
    std::vector<short> m_buffer;
};

// Hands the decoder the input in large pieces and remembers the last bytes, to tell a cut frame from junk.
class Feeder
{
public:
    // The progress total is measured before the first read, from the descriptor's current
    // position. m_total also counts from there, so the two can be compared.
    explicit Feeder(int fd)
        : m_fd(fd)
        , m_chunk(1 << 16)
        , m_progress(bytesAhead(fd))
    {
    }

    // False at the end of the input.
    bool feed(mpg123_handle* decoder, const std::string& name)
    {
        ssize_t got = 0;
        // A read interrupted by a signal is repeated; it is neither an error nor the end of the
        // input.
        do
            got = read(m_fd, m_chunk.data(), m_chunk.size());
        while (got < 0 && errno == EINTR);
        if (got < 0)
            fail("cannot read " + name + ": " + std::strerror(errno));
        if (got == 0)
            return false;
        const auto size = static_cast<std::size_t>(got);
        m_total += size;
        m_progress.update(static_cast<long long>(m_total));
        // Keeps the last 16384 bytes across reads of any size. After two reads of 10000 bytes the
        // tail has 20000, and the oldest 3616 are dropped.
        m_tail.insert(m_tail.end(), m_chunk.data(), m_chunk.data() + size);
        if (m_tail.size() > TailSize)
            m_tail.erase(m_tail.begin(), m_tail.end() - TailSize);
        if (mpg123_feed(decoder, m_chunk.data(), size) != MPG123_OK)
            fail(std::string("libmpg123 refused input: ") + mpg123_strerror(decoder));
        return true;
    }

    // Whether the bytes the decoder still holds begin like a frame header, that is, a frame was cut off.
    bool endsInsideFrame(mpg123_handle* decoder) const
    {
        // MPG123_BUFFERFILL is the number of bytes fed but not yet used. They are the last ones
        // read, so they are found by counting back from the end of m_tail: with 300 held and 16384
        // kept they begin at 16084. If more is held than the tail keeps, the start is gone and the
        // answer is no.
        long held = 0;
        double unused = 0;
        if (mpg123_getstate(decoder, MPG123_BUFFERFILL, &held, &unused) != MPG123_OK || held <= 0
            || static_cast<std::size_t>(held) > m_tail.size())
            return false;
        const unsigned char* rest = m_tail.data() + (m_tail.size() - static_cast<std::size_t>(held));
        // A frame header begins with eleven set bits: 0xFF, then a byte whose top three bits are
        // set. FF FB passes; an ID3v1 tag, which begins with "TAG", does not. If a single byte is
        // left, 0xFF alone is enough.
        return rest[0] == 0xFF && (held < 2 || (rest[1] & 0xE0) == 0xE0);
    }

    // Lets decode tell an empty input from one without MPEG audio.
    std::size_t total() const { return m_total; }

private:
    // What is left to read of a regular file, from where it stands (standard input may be one); 0 for a pipe.
    static long long bytesAhead(int fd)
    {
        struct stat info
        {
        };
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return 0;
        // Standard input may be a file that was partly read before: with a size of 1000 and a
        // position of 200, 800 bytes are left. A failed lseek returns -1 and counts as position 0.
        const off_t at = lseek(fd, 0, SEEK_CUR);
        return static_cast<long long>(info.st_size) - (at > 0 ? at : 0);
    }

    static constexpr std::size_t TailSize = 1 << 14;
    int m_fd;
    std::vector<unsigned char> m_chunk;
    l3::Progress m_progress;
    std::vector<unsigned char> m_tail;
    std::size_t m_total = 0;
};

struct DecoderDeleter
{
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Decoder = std::unique_ptr<mpg123_handle, DecoderDeleter>;

std::string frameText(long long frames)
{
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

// A feed decoder that takes every rate and channel count in one encoding: 16-bit, or 24-bit (else 32-bit)
// for hex text.
Decoder startDecoder(const Settings& settings)
{
    if (mpg123_init() != MPG123_OK)
        fail("libmpg123 could not start");
    int error = MPG123_OK;
    Decoder decoder(mpg123_new(nullptr, &error));
    if (!decoder)
        fail(std::string("libmpg123 could not start: ") + mpg123_plain_strerror(error));
    mpg123_handle* mh = decoder.get();
    // Without -sa the decoder reports a loss of synchronisation instead of searching on, and
    // FrameLoop::onError decides what it means. MPG123_GAPLESS removes the encoder's delay and
    // padding, so decoded positions count real sound. MPG123_QUIET keeps the library's own
    // messages out of standard error, where the progress lines go.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | (settings.resync ? 0 : MPG123_NO_RESYNC), 0);
    // A limit of -1 lets the search run to the end of the input instead of giving up after some
    // distance.
    if (settings.resync)
        mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);

    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Clears the format table, then allows the one encoding at each rate in mono and stereo, so
    // the library cannot pick another. False means this build of the library lacks the encoding.
    // As each attempt clears the table first, a failed one leaves nothing behind for the next.
    auto allowOnly = [&](int encoding) {
        mpg123_format_none(mh);
        for (std::size_t i = 0; i < rateCount; ++i) {
            if (mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, encoding) != MPG123_OK)
                return false;
        }
        return true;
    };
    if (settings.kind == Kind::Hex24) {
        // 32-bit is tried when 24-bit is refused. HexSink copes with both, as it uses the top
        // three bytes.
        if (!allowOnly(MPG123_ENC_SIGNED_24) && !allowOnly(MPG123_ENC_SIGNED_32))
            fail("libmpg123 offers no 24- or 32-bit output");
    } else if (!allowOnly(MPG123_ENC_SIGNED_16)) {
        fail("libmpg123 offers no 16-bit output");
    }
    // Comes after the flags and formats, so that they hold from the first frame on.
    if (mpg123_open_feed(mh) != MPG123_OK)
        fail(std::string("libmpg123 could not start: ") + mpg123_strerror(mh));
    return decoder;
}

struct Format
{
    long rate = 0;
    int channels = 0;
    int sampleBytes = 0;
};

// SndfileSink needs the rate and channel count and HexSink the sample width, so no sink can be
// made before the decoder has reported a format.
std::unique_ptr<Sink> makeSink(Kind kind, l3::OutputFile& output, const Format& format)
{
    if (kind == Kind::Raw)
        return std::make_unique<RawSink>(output);
    if (kind == Kind::Hex24)
        return std::make_unique<HexSink>(output, format.sampleBytes);
    return std::make_unique<SndfileSink>(output, kind, format.rate, format.channels);
}

// Why the frame loop ended. damageOf turns each value into a message or, for a normal end, into
// nothing.
enum class Stop { EndOfInput, EndOfStream, Enough, LostSync, StreamError, FormatChange };

std::string formatText(const Format& format)
{
    return std::to_string(format.rate) + " Hz " + (format.channels == 1 ? "mono" : "stereo");
}

// What the frame loop found.
struct Tally
{
    Format format;                  // the stream's, from its first frame
    // Still 0 after the run when no MPEG audio was found; decode then fails before anything
    // divides by samplesPerFrame.
    long long frames = 0;           // decoded in the stream's format
    long long samplesPerFrame = 0;  // per channel
    long long announcedSamples = 0; // per channel, from an Info frame; a lower bound otherwise
    // Also counts samples that -fb leaves out, so it is a place in the decoded sound and not the
    // length of the output.
    long long position = 0;         // samples per channel decoded so far
    long long written = 0;          // of those, the ones -fb and -fn keep
    Stop stop = Stop::EndOfInput;
    std::string streamError;
    bool probing = false;        // after a sync loss: is there more stream, or only junk?
    Format changedTo;            // the other format, when the stream changes
    long long skippedFrames = 0; // in another format, with -sa
    double skippedSeconds = 0;
};

// Decodes frame by frame into a sink made at the first frame, keeping the part -fb and -fn select.
class FrameLoop
{
public:
    // The arguments are kept by reference or pointer and must outlive the loop; in decode they are
    // locals declared before it.
    FrameLoop(mpg123_handle* decoder, const Settings& settings, const std::string& inputName, Feeder& feeder,
              l3::OutputFile& output)
        : m_mh(decoder)
        , m_settings(settings)
        , m_inputName(inputName)
        , m_feeder(feeder)
        , m_output(output)
    {
    }

    // Asks the decoder for one frame at a time and acts on its answer: it feeds input when the
    // decoder runs dry, notes a new format, and passes audio to keep(), to skip() or, after a loss
    // of synchronisation, to streamGoesOn(). The reason for stopping is returned in the tally; a
    // failed read or write leaves by exception. The sink is not finished here, so the caller can
    // still reject the result.
    Tally run()
    {
        for (;;) {
            off_t frameNumber = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            // `audio` points into the decoder's own memory and is good until the next decoding
            // call, so keep() has to use it at once.
            const int result = mpg123_decode_frame(m_mh, &frameNumber, &audio, &bytes);
            if (result == MPG123_NEED_MORE) {
                if (!m_feeder.feed(m_mh, m_inputName))
                    return finish(Stop::EndOfInput);
            } else if (result == MPG123_NEW_FORMAT) {
                // The library reports the format ahead of the first audio, so the sink exists by
                // the time keep() writes to it.
                if (!newFormat())
                    return finish(Stop::FormatChange);
            } else if (result == MPG123_DONE) {
                return finish(Stop::EndOfStream);
            } else if (result == MPG123_OK) {
                // While probing, decoded audio is thrown away; it serves to find out whether real
                // frames follow the damage.
                if (m_tally.probing) {
                    if (streamGoesOn())
                        return finish(Stop::LostSync);
                } else if (!m_formatMatches) {
                    skip();
                } else if (!keep(audio, bytes)) {
                    return finish(Stop::Enough);
                }
            } else if (const std::optional<Stop> stop = onError()) {
                return finish(*stop);
            }
        }
    }

    // Valid once a format has been reported. decode calls it after checking that frames were
    // decoded.
    Sink& sink() { return *m_sink; }

private:
    Tally finish(Stop stop)
    {
        m_tally.stop = stop;
        return m_tally;
    }

    // False when the stream changes its rate or channel count and nothing asked to skip such parts.
    bool newFormat()
    {
        int encoding = 0;
        mpg123_getformat(m_mh, &m_current.rate, &m_current.channels, &encoding);
        m_current.sampleBytes = mpg123_encsize(encoding);
        // The first format becomes the stream's, and later ones are compared with it.
        if (!m_sink) {
            m_tally.format = m_current;
            m_sink = makeSink(m_settings.kind, m_output, m_current);
        }
        // The sample width is left out of the comparison because startDecoder allows a single
        // encoding.
        m_formatMatches = m_current.rate == m_tally.format.rate && m_current.channels == m_tally.format.channels;
        // A format report breaks a run of probe frames, so the count starts again.
        m_probeRun = 0;
        // While probing, another format is no reason to stop: junk can look like a header with a
        // different rate. streamGoesOn() does not count such frames.
        if (m_formatMatches || m_settings.resync || m_tally.probing)
            return true;
        m_tally.changedTo = m_current;
        return false;
    }

    // With -sa, frames in another format are left out, and counted for the warning.
    void skip()
    {
        const long long samples = mpg123_spf(m_mh);
        ++m_tally.skippedFrames;
        // Added up frame by frame, since the skipped parts may differ in rate: 1152 samples at
        // 44100 Hz add about 0.026 s.
        if (samples > 0 && m_current.rate > 0)
            m_tally.skippedSeconds += static_cast<double>(samples) / static_cast<double>(m_current.rate);
    }

    // Called by keep() for the first frame it gets, since the frame size, the bitrate and the
    // announced length are not known earlier.
    void firstFrame()
    {
        mpg123_frameinfo2 info{};
        mpg123_info(m_mh, &info);
        // A bitrate of 0 marks a free-format stream. This fails at once, so -ign does not get past
        // it; -ff does.
        if (info.bitrate == 0 && !m_settings.freeFormat)
            fail(m_inputName + " is a free-format stream; -ff decodes it");
        m_tally.samplesPerFrame = mpg123_spf(m_mh);
        // A positive value is needed because damageOf and decode divide by it.
        if (m_tally.samplesPerFrame <= 0)
            m_tally.samplesPerFrame = 1152;
        // mpg123_length returns a negative code when it has no answer; 0 then stands for an
        // unknown length.
        m_tally.announcedSamples = std::max<long long>(0, mpg123_length(m_mh));
        // Turns frames into a half-open range of samples per channel: -fb 10 -fn 5 with 1152
        // samples per frame gives 11520 up to but not including 17280. An end of -1 means no
        // limit.
        m_begin = m_settings.firstFrame * m_tally.samplesPerFrame;
        m_end =
            m_settings.frameCount < 0 ? -1 : (m_settings.firstFrame + m_settings.frameCount) * m_tally.samplesPerFrame;
    }

    // Writes the selected part of a frame; false once -fn has all it asked for.
    bool keep(const unsigned char* audio, std::size_t bytes)
    {
        if (m_tally.frames == 0)
            firstFrame();
        ++m_tally.frames;
        const int channels = m_tally.format.channels;
        const auto frameBytes = static_cast<std::size_t>(channels * m_tally.format.sampleBytes);
        const long long position = m_tally.position;
        const long long count = static_cast<long long>(bytes / frameBytes);
        // Cuts the frame to the selected range by sample position, not by frame, because gapless
        // decoding can shorten the first frame. If that gave 600 samples, the second frame covers
        // 600 to 1752; with -fb 1 the range begins at 1152, so 552 samples are passed over and 600
        // written.
        const long long from = std::max(position, m_begin);
        const long long to = m_end < 0 ? position + count : std::min(position + count, m_end);
        if (from < to) {
            m_sink->write(audio + (from - position) * frameBytes, static_cast<std::size_t>((to - from) * channels));
            m_tally.written += to - from;
        }
        m_tally.position += count;
        // Ends the loop as soon as the range is complete, without another read. Damage further on
        // is then not noticed.
        return m_end < 0 || m_tally.position < m_end;
    }

    // Three frames back to back in the stream's format: the stream goes on past the damage.
    bool streamGoesOn()
    {
        mpg123_frameinfo2 info{};
        mpg123_info(m_mh, &info);
        const off_t at = mpg123_framepos(m_mh);
        // A frame counts if it has the stream's format and either starts a run or begins where the
        // one before ended. Frames of 417 bytes at 5000, 5417 and 5834 make a run of three; one at
        // 5900 instead of 5834 sets the count back to 0. Junk may hold one false header, but
        // hardly three in a row that fit together.
        m_probeRun = m_formatMatches && (m_probeRun == 0 || at == m_probeNext) ? m_probeRun + 1 : 0;
        // Set after the comparison above, which needs the value from the previous frame.
        m_probeNext = at + info.framesize;
        return m_probeRun >= 3;
    }

    // How the loop ends on an error, or nothing when it goes on looking.
    std::optional<Stop> onError()
    {
        // The first loss of synchronisation after decoded audio is not yet an error, because tags
        // and padding at the end of a file cause it too.
        if (!m_tally.probing && m_tally.frames > 0 && mpg123_errcode(m_mh) == MPG123_OUT_OF_SYNC) {
            // All announced samples are in: what follows is a tag or junk.
            if (m_tally.announcedSamples > 0 && m_tally.position >= m_tally.announcedSamples)
                return Stop::EndOfStream;
            m_tally.probing = true;
            // Lets the decoder search the rest of the input, which startDecoder had ruled out.
            // From here on the loop probes instead of writing.
            mpg123_param(m_mh, MPG123_REMOVE_FLAGS, MPG123_NO_RESYNC, 0);
            mpg123_param(m_mh, MPG123_RESYNC_LIMIT, -1, 0);
            return std::nullopt;
        }
        // An error during the search means no run of three frames was found before it, so the rest
        // is taken for junk and the stream for complete.
        if (m_tally.probing)
            return Stop::EndOfStream;
        m_tally.streamError = mpg123_strerror(m_mh);
        return Stop::StreamError;
    }

    mpg123_handle* m_mh;
    const Settings& m_settings;
    const std::string& m_inputName;
    Feeder& m_feeder;
    l3::OutputFile& m_output;
    std::unique_ptr<Sink> m_sink;
    Tally m_tally;
    // The format of the frames now arriving; m_tally.format stays that of the first frame.
    Format m_current;
    bool m_formatMatches = true;
    // First sample to keep and the one after the last, both per channel.
    long long m_begin = 0;
    long long m_end = -1;
    int m_probeRun = 0;
    off_t m_probeNext = -1;
};

// What went wrong with the stream, in words, or nothing.
std::string damageOf(const Tally& tally, const Feeder& feeder, mpg123_handle* decoder, const Settings& settings)
{
    // Frames are counted from 0, so the last of 10 is frame 9. decode calls this after ruling out
    // a count of 0.
    const std::string last = std::to_string(tally.frames - 1);
    switch (tally.stop) {
    case Stop::LostSync:
        return "lost synchronisation after frame " + last + "; -sa searches again";
    case Stop::StreamError:
        return "the stream is damaged after frame " + last + " (libmpg123: " + tally.streamError + ")";
    // The frame number comes from the sample position, rounded up to whole frames, so that it
    // matches what -fb and -fn count: with 1152 samples per frame, position 11520 gives 10 frames,
    // the last being frame 9.
    case Stop::FormatChange:
        return "the stream changes from " + formatText(tally.format) + " to " + formatText(tally.changedTo)
               + " after frame "
               + std::to_string((tally.position + tally.samplesPerFrame - 1) / tally.samplesPerFrame - 1)
               + "; -sa skips the parts in another format";
    case Stop::EndOfInput:
        // Synchronisation was lost and the input ended before three fitting frames turned up, so
        // what followed was junk and nothing is missing.
        if (tally.probing)
            return {};
        if (feeder.endsInsideFrame(decoder))
            return "the stream is truncated: it ends inside the frame after frame " + last;
        // With -sa, parts may have been skipped on purpose, so a total below the announced one
        // proves nothing. Both lengths are in samples per channel; the announced one is rounded up
        // to frames for the message.
        if (!settings.resync && tally.announcedSamples > tally.position)
            return "the stream is truncated: it ends after " + frameText(tally.frames)
                   + ", and its Info frame announces "
                   + frameText((tally.announcedSamples + tally.samplesPerFrame - 1) / tally.samplesPerFrame);
        return {};
    default:
        return {};
    }
}

// The result goes to an FdCloser, which closes an opened file but leaves standard input open.
int openStreamInput(const Settings& settings, const std::string& path)
{
    if (!settings.fromStdin)
        return l3::openInput(path);
    if (isatty(STDIN_FILENO))
        fail("-sti reads standard input, which is a terminal; pipe an MP3 into it");
    return STDIN_FILENO;
}

// The body that runTool calls. Each check that fails throws and so skips finish() and commit() at
// the end; a return without an exception means the output was written and committed.
void decode(const l3::CommandLine& line)
{
    Settings settings = parseSwitches(line.switches);
    if (!settings.kindBySwitch)
        settings.kind = kindByName(line.output);
    const std::string inputName = settings.fromStdin ? "standard input" : "input " + quoted(line.input);
    const int fd = openStreamInput(settings, line.input);
    const l3::FdCloser closer{fd};
    // Hex text is readable, so it may go to a terminal.
    if (settings.toStdout && settings.kind != Kind::Hex24 && isatty(STDOUT_FILENO))
        fail("-sto writes binary audio to standard output, which is a terminal; redirect it");

    // Created before the output, so a library that cannot start leaves the output untouched.
    const Decoder decoder = startDecoder(settings);
    l3::OutputFile output =
        settings.toStdout ? l3::OutputFile::standardOutput() : l3::OutputFile::file(line.output, fd);
    Feeder feeder(fd);
    FrameLoop loop(decoder.get(), settings, inputName, feeder, output);
    const Tally tally = loop.run();

    // Checked ahead of damageOf, whose messages need at least one frame. -ign does not help here,
    // as there is nothing to write.
    if (tally.frames == 0) {
        const bool fileEmpty = feeder.total() == 0;
        fail(inputName + (fileEmpty ? " is empty" : " is no MP3 file: it holds no MPEG audio frames"));
    }
    const std::string damage = damageOf(tally, feeder, decoder.get(), settings);
    if (!damage.empty()) {
        // Without -ign the run ends here, before the commit. With it the same text becomes a
        // warning and what was decoded is kept.
        if (!settings.ignoreErrors)
            fail(inputName + ": " + damage + "; -ign writes what decodes");
        l3::warn(inputName + ": " + damage + "; writing what decoded");
    }
    if (tally.skippedFrames > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", tally.skippedSeconds);
        l3::warn(inputName + ": skipped " + frameText(tally.skippedFrames) + " (" + seconds
                 + ") in another sample rate or channel count than the stream's " + formatText(tally.format));
    }
    // Nothing fell into the selected range. The length is rounded up to frames: 115200 samples at
    // 1152 per frame are 100 frames, so -fb 100 is past the end and -fb 99 is the last that works.
    if (tally.written == 0) {
        const long long available = (tally.position + tally.samplesPerFrame - 1) / tally.samplesPerFrame;
        fail("-fb " + std::to_string(settings.firstFrame) + " is past the end: " + inputName + " decodes to "
             + frameText(available) + " (the first is frame 0)");
    }

    // The sink has to hand over its buffered samples, and libsndfile its header, before the output
    // is committed.
    loop.sink().finish();
    output.commit();
    const Format& format = tally.format;
    // Goes to standard error because standard output may be carrying the audio. The duration
    // covers the samples written, not the whole stream.
    std::fprintf(stderr, "%s: wrote %s: %s%s, %s, %.1f s\n", l3::toolName(),
                 settings.toStdout ? "standard output" : l3::printable(line.output).c_str(), kindName(settings.kind),
                 settings.kindBySwitch || settings.kind == Kind::Raw ? "" : " (chosen by the output's name)",
                 formatText(format).c_str(), static_cast<double>(tally.written) / static_cast<double>(format.rate));
}

} // namespace

// runTool handles --help and turns a Failure thrown anywhere in decode into the message and the
// exit status.
int main(int argc, char** argv)
{
    return l3::runTool("l3dec", Usage, argc, argv, decode);
}
