#pragma once

// Layer 3 frames taken apart and put back together: each frame's main data lifted out of the bit reservoir
// it was written with, and frames from several encoder runs packed into one stream with a reservoir of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace l3 {

struct FrameHeader
{
    int mpegVersion = 1; // 1, 2, or 25 for MPEG-2.5
    bool crc = false;
    int kbps = 0;
    int sampleRate = 0;
    bool padding = false;
    int channels = 2;
    int frameBytes = 0;
    int sideInfoBytes = 0;
    int samplesPerFrame = 0;
    int granules = 2;

    // Bytes before the main data: header, CRC, side information.
    int prefixBytes() const { return 4 + (crc ? 2 : 0) + sideInfoBytes; }
    int areaBytes() const { return frameBytes - prefixBytes(); }
    // How far back main_data_begin can reach.
    int maxMainDataBegin() const { return mpegVersion == 1 ? 511 : 255; }
};

// A Layer 3 header at `bytes`, or nothing when those four bytes are none (free format counts as none).
std::optional<FrameHeader> parseHeader(const std::uint8_t* bytes);

// The CRC a protected frame carries over the header's last two bytes and the side information.
std::uint16_t frameCrc(const std::uint8_t* frame, const FrameHeader& header);

// Sets a frame's main_data_begin (and its CRC, when it has one).
void writeMainDataBegin(std::uint8_t* frame, const FrameHeader& header, int begin);

// CRC-16 as the LAME tag uses it (reflected 0x8005, starting at 0), continued from `crc`.
std::uint16_t lameTagCrc(const std::uint8_t* data, std::size_t size, std::uint16_t crc = 0);

// One frame with its main data on its own, no longer tied to a reservoir.
struct Mp3Frame
{
    FrameHeader header;
    std::vector<std::uint8_t> prefix;   // header, CRC and side information as written
    std::vector<std::uint8_t> mainData; // whole bytes: the last may end in stuffing
    long mainDataBits = 0;              // of which are part2_3 data
    int mainDataBegin = 0;              // the reservoir it needed where it was written
    long long mainDataAt = 0;           // where its main data began there, counted in main data areas
    // The windows its last granule ends with, per channel: a frame that follows must start with matching ones.
    std::uint8_t endWindows = 0;
};

// Splits a whole encoder output (starting at a frame) into frames. Fails with a reason when the bytes are
// not a stream of Layer 3 frames whose main data lies where their side information says, in bytes of the
// frame itself and the reservoir before it, apart from every other frame's.
struct ParsedFrames
{
    std::vector<Mp3Frame> frames;
    std::string error; // empty on success
};
ParsedFrames splitFrames(const std::uint8_t* data, std::size_t size);

// The same, for bytes that come in pieces, as an encoder writes them: frames are taken as soon as they are whole.
class FrameSplitter
{
public:
    std::vector<Mp3Frame> frames;
    std::string error; // set at the first fault; nothing is taken after it

    // Adds bytes; the frames they complete go to `frames`.
    void feed(const std::uint8_t* data, std::size_t size);
    // Whether every byte fed so far belongs to a whole frame.
    bool whole() const { return m_pending.empty(); }
    std::size_t consumed() const { return m_consumed; }

private:
    std::vector<std::uint8_t> m_pending; // bytes of a frame not yet whole
    std::vector<std::uint8_t> m_areas;   // the main data areas from m_areasFrom on: the reservoir's view
    long long m_areasFrom = 0;
    long long m_dataEnd = 0;
    std::size_t m_consumed = 0;
};


// Lays frames one after another into a new stream, each frame's main data as early as the reservoir lets
// it. Bytes come out as soon as no later frame can still write into them.
class FramePacker
{
public:
    // Where the next frame's main data could start, as two positions in the stream of main data areas.
    struct State
    {
        long long areaStart = 0; // the next frame's own area starts here
        long long fill = 0;      // main data written so far ends here
    };

    // Whether `frame` can follow now without reaching past its own area; a frame placed no later than
    // its encoder placed it leaves every later frame of that run room too.
    static bool fits(const State& state, const Mp3Frame& frame);
    // Whether the frame, with the free reservoir before it now, starts no later than its own encoder put it.
    static bool startsInTime(const State& state, const Mp3Frame& frame);
    // Moves `state` on past `frame`; call only when fits().
    static void advance(State& state, const Mp3Frame& frame);

    const State& state() const { return m_state; }
    long long framesWritten() const { return m_frames; }

    // Adds a frame; false (and nothing changed) when it does not fit.
    bool append(const Mp3Frame& frame);
    // Moves the finished bytes to `out`. With `all`, the stream ends here and every byte is finished.
    void take(std::vector<std::uint8_t>& out, bool all);

private:
    struct Pending
    {
        std::vector<std::uint8_t> prefix;
        long long areaStart = 0;
        int areaBytes = 0;
    };

    State m_state;
    long long m_frames = 0;
    long long m_areaBase = 0;         // main-data position of m_area[0]
    std::vector<std::uint8_t> m_area; // main data areas of the pending frames
    std::vector<Pending> m_pending;   // frames whose area may still change
};

// Whether the frame at `frame` holds an Info (or Xing) tag rather than sound.
bool isInfoFrame(const std::uint8_t* frame, std::size_t size);

// The Info frame of a constant-bitrate stream, completed for the whole joined stream: `tag` is a finished
// Info/LAME frame from one of the encoder runs (its delay and padding are kept); frame count, byte count,
// seek table, music length and both CRCs are set for `musicFrames` frames after it, `streamBytes` in all
// (tag frame included) and `musicCrc` (over every byte after the tag frame). Returns false when `tag` is
// not such a frame.
bool completeInfoTag(std::vector<std::uint8_t>& tag, long long musicFrames, long long streamBytes,
                     std::uint16_t musicCrc);

} // namespace l3
