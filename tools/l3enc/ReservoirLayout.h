#pragma once

// Frames laid into a stream as libmp3lame lays out its own: each frame's main data right where the
// reservoir left off; when the reservoir would grow past its limit, the surplus goes out as stuffing,
// first before the frame's main data, then after it, in libmp3lame's own ancillary pattern. Given the same
// frames, this writes a single run's bytes.

#include "Mp3Frames.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace l3 {

// libmp3lame's version as it writes it into stuffing, "3.100".
const char* libmp3lameShortVersion();

class ReservoirLayout
{
public:
    // Where the next frame goes: the stream's main data written so far ends at `bitsAt` (counted in
    // bits of main data areas, a whole byte), the ancillary bit libmp3lame alternates is `flag`.
    struct State
    {
        long long bitsAt = 0;
        bool flag = false;
    };

    // The reservoir limit libmp3lame keeps for a frame like `frame`, in bytes.
    static int limitFor(const FrameHeader& header);
    // Bytes of reservoir `frame` finds before it when it follows `state` at main data area position `areaAt`.
    static long long levelBefore(const State& state, long long areaAt) { return areaAt - state.bitsAt / 8; }
    // Whether `frame` fits there: its main data no further than its own area's end.
    static bool fits(const State& state, long long areaAt, const Mp3Frame& frame);
    // Moves `state` past `frame` without writing it; call only when fits().
    static void advance(State& state, long long areaAt, const Mp3Frame& frame);

    // Writes `frame` after `state` at `areaAt`: sets `prefix`'s main_data_begin (and CRC), and puts its bits
    // through `area(position)`, which returns the bytes from a main data position to the end of the area
    // that holds it (one at least).
    template <typename Area>
    static void write(State& state, long long areaAt, const Mp3Frame& frame, std::uint8_t* prefix, Area area);
    // Fills the reservoir after the last frame, as libmp3lame does at the end: up to `areaEnd`.
    template <typename Area>
    static void close(State& state, long long areaEnd, Area area);

private:
    struct Plan
    {
        long long pre = 0;  // stuffing bits before the main data
        long long post = 0; // after it
        int mainDataBegin = 0;
    };
    static Plan plan(const State& state, long long areaAt, const Mp3Frame& frame);
    template <typename Area>
    static void drain(State& state, long long bits, Area& area);
    template <typename Area>
    static void putBit(State& state, bool bit, Area& area)
    {
        std::uint8_t& byte = area(state.bitsAt / 8)[0];
        const int shift = 7 - static_cast<int>(state.bitsAt % 8);
        byte = static_cast<std::uint8_t>((byte & ~(1u << shift)) | (static_cast<unsigned>(bit) << shift));
        ++state.bitsAt;
    }
    // `count` whole bytes from a byte boundary, an area at a time: the joined stream's bytes all go through here.
    template <typename Area, typename Put>
    static void putBytes(State& state, std::size_t count, Area& area, Put put)
    {
        for (std::size_t done = 0; done < count;) {
            const std::span<std::uint8_t> to = area(state.bitsAt / 8);
            const std::size_t n = std::min(count - done, to.size());
            put(to.data(), done, n);
            done += n;
            state.bitsAt += static_cast<long long>(n) * 8;
        }
    }
};

template <typename Area>
void ReservoirLayout::drain(State& state, long long bits, Area& area)
{
    auto putByte = [&](unsigned value) {
        for (int i = 7; i >= 0; --i)
            putBit(state, (value >> i) & 1, area);
        bits -= 8;
    };
    for (const char c : {'L', 'A', 'M', 'E'}) {
        if (bits >= 8)
            putByte(static_cast<unsigned char>(c));
    }
    if (bits >= 32) {
        for (const char* c = libmp3lameShortVersion(); *c && bits >= 8; ++c)
            putByte(static_cast<unsigned char>(*c));
    }
    for (; bits > 0 && state.bitsAt % 8 != 0; --bits) {
        putBit(state, state.flag, area);
        state.flag = !state.flag;
    }
    // Whole bytes of the alternating bit at once: eight of them leave the flag as it was.
    const int pattern = state.flag ? 0xAA : 0x55;
    putBytes(state, static_cast<std::size_t>(bits / 8), area,
             [&](std::uint8_t* to, std::size_t, std::size_t n) { std::memset(to, pattern, n); });
    bits %= 8;
    for (; bits > 0; --bits) {
        putBit(state, state.flag, area);
        state.flag = !state.flag;
    }
}

template <typename Area>
void ReservoirLayout::write(State& state, long long areaAt, const Mp3Frame& frame, std::uint8_t* prefix, Area area)
{
    const Plan p = plan(state, areaAt, frame);
    writeMainDataBegin(prefix, frame.header, p.mainDataBegin);
    drain(state, p.pre, area);
    long long bits = frame.mainDataBits;
    const auto whole = static_cast<std::size_t>(bits / 8);
    if (state.bitsAt % 8 == 0) {
        putBytes(state, whole, area, [&](std::uint8_t* to, std::size_t from, std::size_t n) {
            std::memcpy(to, frame.mainData.data() + from, n);
        });
    } else {
        for (std::size_t i = 0; i < whole; ++i) {
            for (int b = 7; b >= 0; --b)
                putBit(state, (frame.mainData[i] >> b) & 1, area);
        }
    }
    bits %= 8;
    const std::uint8_t last = bits > 0 ? frame.mainData[static_cast<std::size_t>(frame.mainDataBits / 8)] : 0;
    for (int i = 0; i < bits; ++i)
        putBit(state, (last >> (7 - i)) & 1, area);
    drain(state, p.post, area);
}

template <typename Area>
void ReservoirLayout::close(State& state, long long areaEnd, Area area)
{
    drain(state, areaEnd * 8 - state.bitsAt, area);
}

} // namespace l3
