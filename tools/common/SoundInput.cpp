#include "SoundInput.h"

#include "SoundHeader.h"
#include "ToolSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace l3 {

namespace {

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

void failTruncated(const std::string& path, long long frameBytes)
{
    fail("input " + quoted(path) + " is truncated: it ends inside a " + std::to_string(frameBytes)
         + "-byte sample frame");
}

// A streaming writer cannot go back to fill in the data size, so it leaves a placeholder, and a file cut
// at a frame boundary announces more than it holds. libsndfile reads both to the end of the file, as is
// right; only a cut inside a sample frame means samples are missing. The header itself says which case
// this is, so it is asked directly. `present` is how many bytes follow the data chunk's start.
std::string lengthNoteOf(const std::string& path, const DataChunk& chunk, long long present)
{
    if (chunk.size && *chunk.size <= present)
        return {};
    if (chunk.frameBytes > 0 && present % chunk.frameBytes != 0)
        failTruncated(path, chunk.frameBytes);
    return chunk.size ? "its header announces more than the file holds" : "its header leaves the length open";
}

std::string checkDataLength(const std::string& path, int fd)
{
    const std::optional<DataChunk> chunk = readDataChunk(fd);
    struct stat info
    {
    };
    if (!chunk || fstat(fd, &info) != 0)
        return {};
    return lengthNoteOf(path, *chunk, static_cast<long long>(info.st_size) - chunk->offset);
}

// Where libsndfile reads from: the file itself, or a stream from its first byte.
int readFromStart(const std::string& path, int fd, SoundInput& input)
{
    if (!input.relay)
        return fd;
    const int start = input.relay->fromStart();
    if (start < 0)
        fail("cannot read input " + quoted(path) + " again from its start: more than "
             + std::to_string(StreamRelay::KeptBytes) + " bytes went by before its kind was known");
    return start;
}

void openHeaderless(const std::string& path, int fd, const RawLayout& raw, SoundInput& input)
{
    const long long frameBytes = 2 * raw.channels;
    if (!input.relay) {
        const off_t size = lseek(fd, 0, SEEK_END);
        if (size <= 0)
            fail("input " + quoted(path) + " holds no samples");
        if (size % frameBytes != 0)
            failTruncated(path, frameBytes);
        lseek(fd, 0, SEEK_SET);
    }
    input.headerless = true;
    input.info = SF_INFO{};
    input.info.samplerate = static_cast<int>(raw.rate);
    input.info.channels = static_cast<int>(raw.channels);
    input.info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | (raw.bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    input.file = openSndfileCopy(readFromStart(path, fd, input), SFM_READ, input.info);
    if (!input.file)
        fail("cannot read input " + quoted(path) + " as headerless PCM: " + sf_strerror(nullptr));
    // A stream is read to its end, which is checked then.
    if (input.relay)
        input.info.frames = -1;
}

} // namespace

SoundInput openSoundInput(const std::string& path, int fd, const RawLayout& raw)
{
    SoundInput input;
    struct stat status
    {
    };
    // A pipe or a FIFO can be read only once, and has no size to check the header against.
    if (fstat(fd, &status) == 0 && !S_ISREG(status.st_mode))
        input.relay = std::make_unique<StreamRelay>(fd);
    input.file = openSndfileCopy(readFromStart(path, fd, input), SFM_READ, input.info);
    if (input.file) {
        if (!acceptedContainer(input.info.format)) {
            SF_FORMAT_INFO kind{};
            kind.format = input.info.format & SF_FORMAT_TYPEMASK;
            const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &kind, sizeof kind) == 0 && kind.name;
            fail("input " + quoted(path) + " is no WAV, AIFF or AU file"
                 + (named ? std::string(" (it holds ") + kind.name + ")" : std::string()));
        }
        if (!input.relay) {
            input.lengthNote = checkDataLength(path, fd);
        } else if ((input.info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64) {
            // libsndfile takes the first data bytes for a chunk and cannot seek back on a pipe.
            fail("input " + quoted(path)
                 + " is RF64, which libsndfile reads wrongly from a pipe or a FIFO (its first samples are lost); "
                   "give the file itself");
        } else {
            // libsndfile has read the header, so its bytes have come. A placeholder is no length to show
            // progress against.
            const std::optional<DataChunk> chunk = readDataChunk(input.relay->start());
            if (chunk && !chunk->size)
                input.info.frames = -1;
        }
        if (input.info.channels < 1 || input.info.channels > 2)
            fail("input " + quoted(path) + " has " + std::to_string(input.info.channels)
                 + " channels; an MP3 holds one or two");
        if (input.info.frames == 0)
            fail("input " + quoted(path) + " holds no samples");
        return input;
    }

    const std::string why = sf_strerror(nullptr);
    if (!raw.asked && !hasRawExtension(path)) {
        std::array<char, 4> magic{};
        bool read = false;
        if (input.relay) {
            const std::vector<unsigned char> start = input.relay->start();
            read = start.size() >= magic.size();
            if (read)
                std::copy_n(start.begin(), magic.size(), magic.begin());
        } else {
            read = pread(fd, magic.data(), magic.size(), 0) == 4;
        }
        const std::string_view word(magic.data(), magic.size());
        const bool headed = read && (word == "RIFF" || word == "FORM" || word == ".snd");
        if (headed)
            fail("input " + quoted(path) + " has a damaged or truncated header (libsndfile: " + why + ")");
        fail("input " + quoted(path) + " is no WAV, AIFF or AU file (libsndfile: " + why
             + "); headerless 16-bit PCM must be named *.pcm or *.raw, or come with -tfc or -tfs");
    }
    openHeaderless(path, fd, raw, input);
    return input;
}

void finishReading(SoundInput& input, const std::string& path, long long framesRead)
{
    // libsndfile stopped where the header said, so the header was true, whatever follows.
    if (!input.relay || (input.info.frames >= 0 && framesRead >= input.info.frames))
        return;
    const std::optional<StreamRelay::End> end = input.relay->end();
    if (!end)
        return;
    if (end->error != 0)
        fail("cannot read input " + quoted(path) + ": " + std::strerror(end->error));
    if (input.headerless) {
        const long long frameBytes = 2LL * input.info.channels;
        if (end->bytes % frameBytes != 0)
            failTruncated(path, frameBytes);
        return;
    }
    const std::optional<DataChunk> chunk = readDataChunk(end->start);
    if (chunk)
        input.lengthNote = lengthNoteOf(path, *chunk, end->bytes - chunk->offset);
}

} // namespace l3
