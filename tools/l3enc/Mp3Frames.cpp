/*
 * Cuts an MP3 byte stream into Layer 3 frames and packs frames into a new stream with its own bit
 * reservoir. FrameSplitter buffers bytes, reads each header and side information, and lifts the
 * main data out by its position among the main data areas, which are numbered as if headers and
 * side information were absent. FramePacker uses the same kind of numbering for the new stream: it
 * places each frame's data, rewrites main_data_begin to match, and releases an area once nothing
 * later can land in it. Both rely on parseHeader for sizes. Completing the Info tag needs the
 * final frame count, byte count and music CRC, so it comes last.
 */
#include "Mp3Frames.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace l3 {

namespace {

// Indexed by the header's four bitrate bits. parseHeader refuses indexes 0 and 15, so the entries
// 0 and -1 are not used as rates.
constexpr int Mpeg1Kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
constexpr int Mpeg2Kbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
constexpr int Mpeg1Rates[3] = {44100, 48000, 32000};

// Reads most significant bit first and moves `bit` on by `count`, so consecutive fields can be
// read without working out offsets. The caller makes sure the bytes exist.
unsigned readBits(const std::uint8_t* bytes, int& bit, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++bit)
        value = value << 1 | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return value;
}

int sideInfoOffset(const FrameHeader& header)
{
    return 4 + (header.crc ? 2 : 0);
}

// main_data_begin, the total of part2_3_length over granules and channels, and the last granule's windows.
void readSideInfo(const std::uint8_t* frame, const FrameHeader& header, Mp3Frame& out, long& mainDataBits)
{
    const std::uint8_t* side = frame + sideInfoOffset(header);
    int bit = 0;
    const bool mpeg1 = header.mpegVersion == 1;
    out.mainDataBegin = static_cast<int>(readBits(side, bit, mpeg1 ? 9 : 8));
    // Private bits, then MPEG-1's scale factor selection; every granule's channel block after it has one size.
    bit += mpeg1 ? (header.channels == 1 ? 5 : 3) + 4 * header.channels : header.channels == 1 ? 1 : 2;
    // The sizes must add up to sideInfoBytes. For MPEG-1 stereo, 9 + 3 + 8 = 20 bits come before
    // the blocks and 4 * 59 = 236 are in them: 256 bits, or 32 bytes.
    const int blockBits = mpeg1 ? 59 : 63;
    const int switchAt = mpeg1 ? 33 : 38; // part2_3_length, big_values, global_gain, scalefac_compress
    mainDataBits = 0;
    out.endWindows = 0;
    for (int gr = 0; gr < header.granules; ++gr) {
        for (int ch = 0; ch < header.channels; ++ch) {
            // A separate cursor reads inside the block, so that `bit` can step by the fixed block
            // size whatever was read.
            int at = bit;
            mainDataBits += static_cast<long>(readBits(side, at, 12));
            at = bit + switchAt;
            // Window switching flag, block type and mixed flag: 0 for a long block.
            const unsigned windows = readBits(side, at, 1) ? 4u | readBits(side, at, 3) : 0u;
            // Only the last granule borders on the next frame. Channel 0 takes the low four bits,
            // channel 1 the high four.
            if (gr == header.granules - 1)
                out.endWindows |= static_cast<std::uint8_t>(windows << (4 * ch));
            bit += blockBits;
        }
    }
}

void putBigEndian32(std::uint8_t* at, unsigned long long value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

unsigned long readBigEndian32(const std::uint8_t* at)
{
    return static_cast<unsigned long>(at[0]) << 24 | static_cast<unsigned long>(at[1]) << 16
           | static_cast<unsigned long>(at[2]) << 8 | at[3];
}

// The seek table a single libmp3lame run writes into a constant-bitrate Info frame: it samples the running
// bitrate total every `want` frames in at most 400 slots, halving the samples and doubling `want` when they
// are full. With one bitrate throughout, only the slot count and step matter.
void constantBitrateSeekTable(std::uint8_t* toc, long long frames)
{
    // For 1000 frames the slots fill at frame 400 (200 kept, step 2) and again at frame 800 (200
    // kept, step 4); the last 200 frames add 50, giving 250 slots of 4 frames. Entry 50 then uses
    // slot 125, which ends at frame 504, and stores 256 * 504 / 1000 = 129.
    long long slots = 0, want = 1, seen = 0;
    for (long long i = 0; i < frames; ++i) {
        if (++seen < want)
            continue;
        if (slots < 400) {
            ++slots;
            seen = 0;
        }
        if (slots == 400) {
            slots = 200;
            want *= 2;
        }
    }
    toc[0] = 0;
    for (int i = 1; i < 100; ++i) {
        // No slots means no frames, and the division below would then be by zero.
        if (slots <= 0) {
            toc[i] = 0;
            continue;
        }
        const float share = static_cast<float>(i) / 100.0f;
        const long long slot =
            std::min(slots - 1, static_cast<long long>(std::floor(share * static_cast<float>(slots))));
        const float reached = static_cast<float>((slot + 1) * want);
        const int point = static_cast<int>(256.0 * reached / static_cast<float>(frames));
        // The last slot can end exactly at the last frame, giving 256, which would wrap to 0 in a
        // byte. With 50 frames, entry 99 does so and is held at 255.
        toc[i] = static_cast<std::uint8_t>(std::min(point, 255));
    }
}

} // namespace

// Reads four bytes, which the caller must have. The other functions take the frame's sizes from
// this result instead of working them out again.
std::optional<FrameHeader> parseHeader(const std::uint8_t* b)
{
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Version 1 and rate index 3 are reserved values, and layer bits of 1 mean Layer 3. Refusing
    // them here also keeps the table lookups below in range.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    FrameHeader h;
    h.mpegVersion = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    // The header bit is inverted: 0 means that a CRC follows.
    h.crc = (b[1] & 1) == 0;
    h.kbps = h.mpegVersion == 1 ? Mpeg1Kbps[bitrateIndex] : Mpeg2Kbps[bitrateIndex];
    h.sampleRate = Mpeg1Rates[rateIndex] / (h.mpegVersion == 1 ? 1 : h.mpegVersion == 2 ? 2 : 4);
    h.padding = (b[2] >> 1) & 1;
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    h.granules = h.mpegVersion == 1 ? 2 : 1;
    h.samplesPerFrame = 576 * h.granules;
    // The division rounds down and the padding bit adds the odd byte: 128 kbit/s at 44100 Hz gives
    // 417 bytes, or 418 padded.
    h.frameBytes = (h.mpegVersion == 1 ? 144000 : 72000) * h.kbps / h.sampleRate + (h.padding ? 1 : 0);
    h.sideInfoBytes = h.mpegVersion == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    if (h.areaBytes() < 0)
        return std::nullopt;
    return h;
}

// Feeds bits from the top down with polynomial 0x8005, starting at 0xFFFF. The two CRC bytes
// between header and side information are skipped, so the result doesn't depend on what they hold.
std::uint16_t frameCrc(const std::uint8_t* frame, const FrameHeader& header)
{
    std::uint16_t crc = 0xFFFF;
    auto feed = [&crc](std::uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            const bool top = ((crc >> 15) ^ (byte >> i)) & 1;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    const std::uint8_t* side = frame + sideInfoOffset(header);
    for (int i = 0; i < header.sideInfoBytes; ++i)
        feed(side[i]);
    return crc;
}

std::uint16_t lameTagCrc(const std::uint8_t* data, std::size_t size, std::uint16_t crc)
{
    // Eight bytes at a time: the joined stream's whole music goes through it, on one thread, at the end.
    // t[k][b] is the CRC of byte b followed by k zero bytes; from a CRC of 0 the CRC is linear in the bytes.
    static const auto t = [] {
        std::array<std::array<std::uint16_t, 256>, 8> t{};
        for (unsigned i = 0; i < 256; ++i) {
            auto c = static_cast<std::uint16_t>(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
            t[0][i] = c;
        }
        // One more zero byte after b is one more table step on the previous entry, so each table
        // is built from the one before.
        for (std::size_t k = 1; k < 8; ++k) {
            for (unsigned i = 0; i < 256; ++i)
                t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
        }
        return t;
    }();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint8_t* d = data + i;
        // The running CRC has 16 bits and so mixes only with the first two bytes. The first byte
        // has seven after it and takes t[7], the last has none and takes t[0].
        crc = static_cast<std::uint16_t>(t[7][(d[0] ^ crc) & 0xFF] ^ t[6][(d[1] ^ (crc >> 8)) & 0xFF] ^ t[5][d[2]]
                                         ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^ t[1][d[6]] ^ t[0][d[7]]);
    }
    // The remaining zero to seven bytes go singly, with the same result, so a stream may be fed in
    // pieces of any size if each call gets the last CRC.
    for (; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
    return crc;
}

// `begin` must lie between 0 and maxMainDataBegin(). In MPEG-1 its nine bits span two bytes: 301
// is stored as 150 in the first and a 1 in the top bit of the second, whose other bits stay.
void writeMainDataBegin(std::uint8_t* frame, const FrameHeader& header, int begin)
{
    std::uint8_t* side = frame + sideInfoOffset(header);
    if (header.mpegVersion == 1) {
        side[0] = static_cast<std::uint8_t>(begin >> 1);
        side[1] = static_cast<std::uint8_t>((side[1] & 0x7F) | ((begin & 1) << 7));
    } else {
        side[0] = static_cast<std::uint8_t>(begin);
    }
    // The CRC covers the side information just changed, so it has to be computed after it.
    if (header.crc) {
        const std::uint16_t crc = frameCrc(frame, header);
        frame[4] = static_cast<std::uint8_t>(crc >> 8);
        frame[5] = static_cast<std::uint8_t>(crc & 0xFF);
    }
}

// Pieces may end anywhere, even inside a header. A frame that fails a check is not added to
// `frames`, and its bytes remain in m_pending and out of consumed().
void FrameSplitter::feed(const std::uint8_t* data, std::size_t size)
{
    m_pending.insert(m_pending.end(), data, data + size);
    std::size_t at = 0;
    while (error.empty() && m_pending.size() - at >= 4) {
        const std::optional<FrameHeader> header = parseHeader(m_pending.data() + at);
        if (!header) {
            error = "no whole frame at byte " + std::to_string(m_consumed + at);
            break;
        }
        if (static_cast<std::size_t>(header->frameBytes) > m_pending.size() - at)
            break; // the rest comes later
        const std::uint8_t* frame = m_pending.data() + at;
        // Taken before the insert below, so it is the position of this frame's own area and not of
        // its end.
        const auto areaStart = static_cast<long long>(m_areas.size()) + m_areasFrom;
        m_areas.insert(m_areas.end(), frame + header->prefixBytes(), frame + header->frameBytes);

        Mp3Frame out;
        out.header = *header;
        out.prefix.assign(frame, frame + header->prefixBytes());
        long bits = 0;
        readSideInfo(frame, *header, out, bits);
        // With the area at 1000 and a main_data_begin of 200, the data starts at 800; 2001 bits
        // take 251 bytes and end at 1051, so the area must hold at least 51.
        const long long begin = areaStart - out.mainDataBegin;
        const long long bytes = (bits + 7) / 8;
        if (begin < m_areasFrom || begin + bytes > m_areasFrom + static_cast<long long>(m_areas.size())) {
            error = "frame " + std::to_string(frames.size()) + " points outside the stream";
            break;
        }
        // A gap after the previous frame's data is accepted as stuffing; only an overlap is
        // refused.
        if (begin < m_dataEnd) {
            error = "frame " + std::to_string(frames.size()) + " shares main data with the one before";
            break;
        }
        m_dataEnd = begin + bytes;
        out.mainDataAt = begin;
        out.mainDataBits = bits;
        const auto from = m_areas.begin() + (begin - m_areasFrom);
        out.mainData.assign(from, from + bytes);
        frames.push_back(std::move(out));
        at += static_cast<std::size_t>(header->frameBytes);
        // No later frame reaches back further than a main_data_begin can.
        const long long keep = std::max<long long>(0, static_cast<long long>(m_areas.size()) - 1024);
        // Erasing moves all the bytes kept, so it waits until there are more than 65536 to drop.
        // m_areasFrom grows by the same amount, which leaves every stored position valid.
        if (keep > 65536) {
            m_areas.erase(m_areas.begin(), m_areas.begin() + keep);
            m_areasFrom += keep;
        }
    }
    // Done after the loop, because `frame` points into this buffer and `at` counts from its start.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
    m_consumed += at;
}

// Unlike feed(), treats a cut-off last frame as an error, since no more bytes will come. Frames
// taken before a fault are still returned.
ParsedFrames splitFrames(const std::uint8_t* data, std::size_t size)
{
    FrameSplitter splitter;
    splitter.feed(data, size);
    ParsedFrames parsed;
    parsed.error = splitter.error;
    if (parsed.error.empty() && !splitter.whole())
        parsed.error = "no whole frame at byte " + std::to_string(splitter.consumed());
    parsed.frames = std::move(splitter.frames);
    return parsed;
}

// Data starts at the end of the data before it, or as far back as main_data_begin reaches if that
// is later. With areaStart 1000 and fill 300 in MPEG-1 that is 489, so 700 bytes end at 1189 and
// need an area of at least 189.
bool FramePacker::fits(const State& state, const Mp3Frame& frame)
{
    const long long start = std::max(state.fill, state.areaStart - frame.header.maxMainDataBegin());
    return start + static_cast<long long>(frame.mainData.size()) <= state.areaStart + frame.header.areaBytes();
}

bool FramePacker::startsInTime(const State& state, const Mp3Frame& frame)
{
    return state.areaStart - state.fill >= frame.mainDataBegin;
}

// Because the frame fits, fill ends no later than the new areaStart, which keeps the next
// main_data_begin from going negative. Bytes skipped between the old fill and the start are lost
// to later frames.
void FramePacker::advance(State& state, const Mp3Frame& frame)
{
    const long long start = std::max(state.fill, state.areaStart - frame.header.maxMainDataBegin());
    state.fill = start + static_cast<long long>(frame.mainData.size());
    state.areaStart += frame.header.areaBytes();
}

bool FramePacker::append(const Mp3Frame& frame)
{
    if (!fits(m_state, frame))
        return false;
    const long long start = std::max(m_state.fill, m_state.areaStart - frame.header.maxMainDataBegin());
    const int areaBytes = frame.header.areaBytes();
    // New area bytes start as zero, so whatever no frame's data covers goes out as zero stuffing.
    m_area.resize(static_cast<std::size_t>(m_state.areaStart + areaBytes - m_areaBase), 0);
    std::copy(frame.mainData.begin(), frame.mainData.end(), m_area.begin() + (start - m_areaBase));

    Pending pending{frame.prefix, m_state.areaStart, areaBytes};
    writeMainDataBegin(pending.prefix.data(), frame.header, static_cast<int>(m_state.areaStart - start));
    m_pending.push_back(std::move(pending));
    // Comes last because it moves areaStart and fill, from which the positions above were worked
    // out.
    advance(m_state, frame);
    ++m_frames;
    return true;
}

// After a call with `all`, append() must not follow: its data could start before m_areaBase, in
// bytes already handed out.
void FramePacker::take(std::vector<std::uint8_t>& out, bool all)
{
    std::size_t done = 0;
    long long consumed = 0;
    for (; done < m_pending.size(); ++done) {
        const Pending& frame = m_pending[done];
        // Later data can start at fill at the earliest, so an area ending there or before is
        // final. Areas lie in stream order, so the first unfinished one ends the search.
        if (!all && frame.areaStart + frame.areaBytes > m_state.fill)
            break;
        out.insert(out.end(), frame.prefix.begin(), frame.prefix.end());
        const auto from = m_area.begin() + (frame.areaStart - m_areaBase);
        out.insert(out.end(), from, from + frame.areaBytes);
        consumed = frame.areaStart + frame.areaBytes - m_areaBase;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(done));
    m_area.erase(m_area.begin(), m_area.begin() + consumed);
    m_areaBase += consumed;
}

bool isInfoFrame(const std::uint8_t* frame, std::size_t size)
{
    if (size < 4)
        return false;
    const std::optional<FrameHeader> header = parseHeader(frame);
    // Where libmp3lame and decoders put it, the CRC notwithstanding.
    const std::size_t at = header ? static_cast<std::size_t>(4 + header->sideInfoBytes) : size;
    // Without a valid header `at` equals `size`, so this test fails before any byte is compared.
    return at + 4 <= size && (std::memcmp(frame + at, "Info", 4) == 0 || std::memcmp(frame + at, "Xing", 4) == 0);
}

// Every check comes before the first write, so a refused `tag` is left as it was.
bool completeInfoTag(std::vector<std::uint8_t>& tag, long long musicFrames, long long streamBytes,
                     std::uint16_t musicCrc)
{
    if (tag.size() < 4)
        return false;
    const std::optional<FrameHeader> header = parseHeader(tag.data());
    if (!header || static_cast<std::size_t>(header->frameBytes) != tag.size())
        return false;
    if (!isInfoFrame(tag.data(), tag.size()))
        return false;
    std::size_t at = static_cast<std::size_t>(4 + header->sideInfoBytes);
    if (at + 8 > tag.size())
        return false;
    const unsigned long flags = readBigEndian32(&tag[at + 4]);
    // The frame count, byte count and seek table must all be present, because the fixed offsets
    // below count on them.
    if ((flags & 7) != 7)
        return false;
    at += 8;
    // The four-byte quality field is optional. In an MPEG-1 stereo tag that has it, the counts
    // start at 44 and the LAME part at 44 + 108 + 4 = 156.
    const std::size_t lameAt = at + 4 + 4 + 100 + ((flags & 8) ? 4 : 0);
    if (lameAt + 36 > tag.size() || std::memcmp(&tag[lameAt], "LAME", 4) != 0)
        return false;
    putBigEndian32(&tag[at], static_cast<unsigned long long>(musicFrames));
    putBigEndian32(&tag[at + 4], static_cast<unsigned long long>(streamBytes));
    constantBitrateSeekTable(&tag[at + 8], musicFrames);
    putBigEndian32(&tag[lameAt + 28], static_cast<unsigned long long>(streamBytes));
    tag[lameAt + 32] = static_cast<std::uint8_t>(musicCrc >> 8);
    tag[lameAt + 33] = static_cast<std::uint8_t>(musicCrc & 0xFF);
    // Covers all the tag's bytes before the CRC itself, so every other field must be set by now.
    const std::uint16_t tagCrc = lameTagCrc(tag.data(), lameAt + 34);
    tag[lameAt + 34] = static_cast<std::uint8_t>(tagCrc >> 8);
    tag[lameAt + 35] = static_cast<std::uint8_t>(tagCrc & 0xFF);
    return true;
}

} // namespace l3
