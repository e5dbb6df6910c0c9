/*
 * Finds where the samples of a sound file start, how many bytes the header gives them and how
 * large a frame is, without decoding anything. Both readDataChunk() overloads wrap their source in
 * Bytes, and dataChunkOf() picks a parser from the first 12 bytes. The RIFF, Wave64 and AIFF
 * parsers step from chunk to chunk and return at the sample data, so a format chunk counts only if
 * it comes earlier; AU has one fixed header. Reads go by absolute offset, so no position is
 * carried between them.
 */
#include "SoundHeader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <unistd.h>

namespace l3 {

namespace {

// Streaming writers leave these in the size fields when they cannot seek back.
constexpr std::uint32_t Unknown32 = 0xFFFFFFFF;
constexpr std::uint32_t SoxUnknown32 = 0x7FFFF000;

// The start of a sound file: the file itself, read where it is, or the bytes kept of a stream.
class Bytes
{
public:
    explicit Bytes(int fd)
        : m_fd(fd)
    {
    }
    explicit Bytes(std::span<const unsigned char> kept)
        : m_kept(kept)
    {
    }
    // False when the bytes end first.
    bool at(long long offset, void* into, std::size_t size) const
    {
        // pread() leaves the descriptor's position alone, which a dup of it, such as the one
        // libsndfile reads from, shares. A short read counts as failure.
        if (m_fd >= 0)
            return pread(m_fd, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
        // The offset is checked first, so the subtraction cannot wrap below zero.
        if (offset < 0 || static_cast<unsigned long long>(offset) > m_kept.size()
            || size > m_kept.size() - static_cast<std::size_t>(offset))
            return false;
        std::memcpy(into, m_kept.data() + offset, size);
        return true;
    }

private:
    int m_fd = -1;
    std::span<const unsigned char> m_kept;
};

// Starts at the last byte, the most significant: 0x10 0x27 gives 0x27 << 8 | 0x10 = 10000.
std::uint64_t little(const unsigned char* p, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

std::uint64_t big(const unsigned char* p, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | p[i];
    return value;
}

bool is(const unsigned char* p, std::string_view id)
{
    return std::memcmp(p, id.data(), id.size()) == 0;
}

std::optional<long long> size32(std::uint32_t value)
{
    if (value == Unknown32 || value == SoxUnknown32)
        return std::nullopt;
    return value;
}

// Chunks are walked for at most this many, so a crafted file cannot keep us busy.
constexpr int MaxChunks = 4096;

std::optional<DataChunk> riff(const Bytes& file, bool bigEndian, bool rf64)
{
    auto number = [&](const unsigned char* p, int width) { return bigEndian ? big(p, width) : little(p, width); };
    DataChunk chunk;
    std::optional<long long> ds64Size;
    // The first chunk follows the 4-byte id, the 4-byte size and the "WAVE" id.
    long long at = 12;
    for (int i = 0; i < MaxChunks; ++i) {
        std::array<unsigned char, 8> head{};
        if (!file.at(at, head.data(), head.size()))
            return std::nullopt;
        const auto size = static_cast<std::uint32_t>(number(head.data() + 4, 4));
        if (is(head.data(), "ds64")) {
            std::array<unsigned char, 16> body{};
            // The data size is the second 64-bit field; clearing the top bit keeps it from turning
            // negative.
            if (file.at(at + 8, body.data(), body.size()))
                ds64Size = static_cast<long long>(little(body.data() + 8, 8) & 0x7FFFFFFFFFFFFFFF);
        } else if (is(head.data(), "fmt ")) {
            std::array<unsigned char, 14> body{};
            if (file.at(at + 8, body.data(), body.size()))
                chunk.frameBytes = static_cast<long long>(number(body.data() + 12, 2));
        } else if (is(head.data(), "data")) {
            chunk.offset = at + 8;
            // An RF64 size of 0xFFFFFFFF defers to ds64; the size stays empty when no ds64 chunk
            // was read before this one.
            if (rf64 && size == Unknown32)
                chunk.size = ds64Size;
            else
                chunk.size = size32(size);
            return chunk;
        }
        // Chunks are padded to an even length that the size leaves out: a size of 5 moves on 8 + 5
        // + 1 = 14 bytes.
        at += 8 + static_cast<long long>(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<DataChunk> wave64(const Bytes& file)
{
    DataChunk chunk;
    long long at = 40;
    for (int i = 0; i < MaxChunks; ++i) {
        std::array<unsigned char, 24> head{};
        if (!file.at(at, head.data(), head.size()))
            return std::nullopt;
        const auto size = static_cast<long long>(little(head.data() + 16, 8) & 0x7FFFFFFFFFFFFFFF);
        // The size counts the 24-byte chunk header, so a smaller one is invalid, and 0 would never
        // advance. The upper limit keeps the sums below from overflowing.
        if (size < 24 || size > (1LL << 60))
            return std::nullopt;
        if (is(head.data(), "fmt ")) {
            std::array<unsigned char, 14> body{};
            if (file.at(at + 24, body.data(), body.size()))
                chunk.frameBytes = static_cast<long long>(little(body.data() + 12, 2));
        } else if (is(head.data(), "data")) {
            chunk.offset = at + 24;
            chunk.size = size - 24;
            return chunk;
        }
        // Chunks start on 8-byte boundaries: a size of 30 holds 6 bytes of data and moves on 32.
        at += (size + 7) / 8 * 8;
    }
    return std::nullopt;
}

std::optional<DataChunk> aiff(const Bytes& file, bool aifc)
{
    DataChunk chunk;
    long long at = 12;
    for (int i = 0; i < MaxChunks; ++i) {
        std::array<unsigned char, 8> head{};
        if (!file.at(at, head.data(), head.size()))
            return std::nullopt;
        const auto size = static_cast<std::uint32_t>(big(head.data() + 4, 4));
        if (is(head.data(), "COMM")) {
            std::array<unsigned char, 22> body{};
            if (file.at(at + 8, body.data(), aifc ? 22 : 18)) {
                const bool plain = !aifc || is(body.data() + 18, "NONE") || is(body.data() + 18, "twos")
                                   || is(body.data() + 18, "sowt") || is(body.data() + 18, "raw ");
                const auto channels = static_cast<long long>(big(body.data(), 2));
                const auto bits = static_cast<long long>(big(body.data() + 6, 2));
                // For a compressed type frameBytes stays 0, and lengthNoteOf() then skips its
                // check for a cut frame. Plain 12-bit stereo takes 2 * ((12 + 7) / 8) = 4 bytes.
                if (plain)
                    chunk.frameBytes = channels * ((bits + 7) / 8);
            }
        } else if (is(head.data(), "SSND")) {
            std::array<unsigned char, 4> skip{};
            if (!file.at(at + 8, skip.data(), skip.size()))
                return std::nullopt;
            // SSND opens with two 4-byte fields, and the samples start `extra` bytes after them.
            // With a size of 1008 and an extra of 0, 1000 bytes are samples.
            const auto extra = static_cast<long long>(big(skip.data(), 4));
            chunk.offset = at + 16 + extra;
            const std::optional<long long> whole = size32(size);
            if (whole)
                chunk.size = *whole - 8 - extra;
            return chunk;
        }
        at += 8 + static_cast<long long>(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<DataChunk> au(const Bytes& file, bool bigEndian)
{
    std::array<unsigned char, 24> head{};
    if (!file.at(0, head.data(), head.size()))
        return std::nullopt;
    auto number = [&](int at) {
        return static_cast<std::uint32_t>(bigEndian ? big(head.data() + at, 4) : little(head.data() + at, 4));
    };
    DataChunk chunk;
    chunk.offset = number(4);
    // Only the official marker means "unknown" here.
    const std::uint32_t size = number(8);
    if (size != Unknown32)
        chunk.size = size;
    long long sampleBytes = 0;
    switch (number(12)) {
    case 1:  // mu-law
    case 2:  // 8-bit linear
    case 27: // A-law
        sampleBytes = 1;
        break;
    case 3:
        sampleBytes = 2;
        break;
    case 4:
        sampleBytes = 3;
        break;
    case 5:
    case 6:
        sampleBytes = 4;
        break;
    case 7:
        sampleBytes = 8;
        break;
    default:
        break;
    }
    // Encoding 3 in stereo gives 2 * 2 = 4 bytes; an encoding not listed above leaves 0, for
    // unknown.
    chunk.frameBytes = sampleBytes * number(20);
    return chunk;
}

std::optional<DataChunk> dataChunkOf(const Bytes& file)
{
    std::array<unsigned char, 12> head{};
    if (!file.at(0, head.data(), head.size()))
        return std::nullopt;
    const unsigned char* p = head.data();
    if ((is(p, "RIFF") || is(p, "RIFX")) && is(p + 8, "WAVE"))
        return riff(file, is(p, "RIFX"), false);
    if ((is(p, "RF64") || is(p, "BW64")) && is(p + 8, "WAVE"))
        return riff(file, false, true);
    // The comparison is case-sensitive, so a "RIFF" file cannot match here.
    if (is(p, "riff") && p[4] == 0x2E && p[5] == 0x91)
        return wave64(file);
    if (is(p, "FORM") && (is(p + 8, "AIFF") || is(p + 8, "AIFC")))
        return aiff(file, is(p + 8, "AIFC"));
    if (is(p, ".snd"))
        return au(file, true);
    if (is(p, "dns."))
        return au(file, false);
    return std::nullopt;
}

} // namespace

std::optional<DataChunk> readDataChunk(int fd)
{
    return dataChunkOf(Bytes(fd));
}

// The bytes are viewed, not copied, so they must last through the call; the result keeps no
// reference to them.
std::optional<DataChunk> readDataChunk(std::span<const unsigned char> start)
{
    return dataChunkOf(Bytes(start));
}

} // namespace l3
