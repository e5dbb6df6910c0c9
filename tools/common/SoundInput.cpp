#include "SoundInput.h"

#include "SoundHeader.h"
#include "ToolSupport.h"

#include <algorithm>
#include <array>
#include <cctype>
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

// A streaming writer cannot go back to fill in the data size, so it leaves a placeholder, and a file cut
// at a frame boundary announces more than it holds. libsndfile reads both to the end of the file, as is
// right; only a cut inside a sample frame means samples are missing. The header itself says which case
// this is, so it is asked directly.
std::string checkDataLength(const std::string& path, int fd)
{
    const std::optional<DataChunk> chunk = readDataChunk(fd);
    struct stat info
    {
    };
    if (!chunk || fstat(fd, &info) != 0)
        return {};
    const long long present = static_cast<long long>(info.st_size) - chunk->offset;
    if (chunk->size && *chunk->size <= present)
        return {};
    if (chunk->frameBytes > 0 && present % chunk->frameBytes != 0)
        fail("input " + quoted(path) + " is truncated: it ends inside a " + std::to_string(chunk->frameBytes)
             + "-byte sample frame");
    return chunk->size ? "its header announces more than the file holds" : "its header leaves the length open";
}

SoundInput openHeaderless(const std::string& path, int fd, const RawLayout& raw)
{
    const off_t size = lseek(fd, 0, SEEK_END);
    const long long frameBytes = 2 * raw.channels;
    if (size <= 0)
        fail("input " + quoted(path) + " holds no samples");
    if (size % frameBytes != 0)
        fail("input " + quoted(path) + " is truncated: it ends inside a " + std::to_string(frameBytes)
             + "-byte sample frame");
    lseek(fd, 0, SEEK_SET);
    SoundInput input;
    input.headerless = true;
    input.info.samplerate = static_cast<int>(raw.rate);
    input.info.channels = static_cast<int>(raw.channels);
    input.info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_16 | (raw.bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    input.file = openSndfileCopy(fd, SFM_READ, input.info);
    if (!input.file)
        fail("cannot read input " + quoted(path) + " as headerless PCM: " + sf_strerror(nullptr));
    return input;
}

} // namespace

SoundInput openSoundInput(const std::string& path, int fd, const RawLayout& raw)
{
    SoundInput input;
    input.file = openSndfileCopy(fd, SFM_READ, input.info);
    if (input.file) {
        if (!acceptedContainer(input.info.format)) {
            SF_FORMAT_INFO kind{};
            kind.format = input.info.format & SF_FORMAT_TYPEMASK;
            const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &kind, sizeof kind) == 0 && kind.name;
            fail("input " + quoted(path) + " is no WAV, AIFF or AU file"
                 + (named ? std::string(" (it holds ") + kind.name + ")" : std::string()));
        }
        input.lengthNote = checkDataLength(path, fd);
        if (input.info.channels < 1 || input.info.channels > 2)
            fail("input " + quoted(path) + " has " + std::to_string(input.info.channels)
                 + " channels; an MP3 holds one or two");
        if (input.info.frames <= 0)
            fail("input " + quoted(path) + " holds no samples");
        return input;
    }

    const std::string why = sf_strerror(nullptr);
    if (!raw.asked && !hasRawExtension(path)) {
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
    return openHeaderless(path, fd, raw);
}

} // namespace l3
