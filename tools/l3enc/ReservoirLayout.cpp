/*
 * Works out where a frame's main data starts in the reservoir and how much stuffing surrounds it,
 * without writing bytes. advance() and the header's write() share plan(), so a trial run and a
 * real write reach the same State. Both need fits() to hold first.
 */
#include "ReservoirLayout.h"

#include <lame/lame.h>

#include <algorithm>
#include <string>

namespace l3 {

const char* libmp3lameShortVersion()
{
    return get_lame_short_version();
}

int ReservoirLayout::limitFor(const FrameHeader& header)
{
#ifdef L3_LAYOUT_LIMIT_VARIANT
    return L3_LAYOUT_LIMIT_VARIANT(header);
#else
    // 8 * 256 bits a granule less a byte, and what the largest buffer a decoder must have leaves.
    const int granuleLimit = 256 * header.granules - 1;
    const int buffer = (header.mpegVersion == 1 ? 15360 : 7680) / 8;
    // A 1440-byte MPEG-1 frame leaves 1920 - 1440 = 480 bytes, below the 511 of two granules.
    return std::max(0, std::min(granuleLimit, buffer - header.frameBytes));
#endif
}

ReservoirLayout::Plan ReservoirLayout::plan(const State& state, long long areaAt, const Mp3Frame& frame)
{
    const long long level = areaAt * 8 - state.bitsAt;
    const long long after = level + frame.header.areaBytes() * 8LL - frame.mainDataBits;
    long long stuffing = after % 8; // the frame ends on a whole byte
    const long long over = after - stuffing - limitFor(frame.header) * 8LL;
    if (over > 0)
        stuffing += over;
    Plan p;
    // Only whole bytes fit in front, as main_data_begin counts bytes: level 4000 and stuffing 1107
    // give pre 1104, post 3, mainDataBegin 500 - 138 = 362.
    const long long preBytes = std::min(level, stuffing) / 8;
    p.pre = preBytes * 8;
    p.post = stuffing - p.pre;
    p.mainDataBegin = static_cast<int>(level / 8 - preBytes);
    return p;
}

bool ReservoirLayout::fits(const State& state, long long areaAt, const Mp3Frame& frame)
{
    const long long level = areaAt * 8 - state.bitsAt;
    return level >= 0 && level / 8 <= frame.header.maxMainDataBegin()
           && level + frame.header.areaBytes() * 8LL >= frame.mainDataBits;
}

void ReservoirLayout::advance(State& state, long long areaAt, const Mp3Frame& frame)
{
    const Plan p = plan(state, areaAt, frame);
    // Must mirror drain(), counting the bits left after its letters and version. Only parity
    // matters: 13 bits leave 5 after one letter, flipping the flag.
    const long long alternating = [&] {
        long long n = 0;
        for (long long bits : {p.pre, p.post}) {
            bits -= 8 * std::min(4LL, bits / 8);
            if (bits >= 32)
                bits -= 8
                        * std::min<long long>(
                            static_cast<long long>(std::char_traits<char>::length(libmp3lameShortVersion())), bits / 8);
            n += bits;
        }
        return n;
    }();
    if (alternating % 2)
        state.flag = !state.flag;
    state.bitsAt += p.pre + frame.mainDataBits + p.post;
}

} // namespace l3
