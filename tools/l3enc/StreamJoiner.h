#pragma once

// Encoder runs that overlap, joined into one stream. Every frame is laid into the stream as libmp3lame lays
// out its own (ReservoirLayout), so the stream is a single run's bytes wherever its frames are a single
// run's frames. A fresh libmp3lame comes into step with one that has run since the start: after some tens
// of frames it writes the same frames, whatever its reservoir holds. So a join goes over to the new run at
// the first frame from which the new run's frames are the stream's own; where the runs never meet, at the
// frame where the new run's reservoir is closest to the stream's. Either way only where every frame of the
// new run finds the reservoir its main data needs.

#include "Mp3Frames.h"
#include "ReservoirLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace l3 {

class Mp3Sink;

// One encoder run's frames.
struct EncodedRun
{
    long long firstFrame = 0; // the stream's frame number of the run's first music frame
    bool withoutReservoir = false;
    std::vector<Mp3Frame> frames;        // the music frames
    std::vector<std::uint8_t> infoFrame; // the placeholder Info frame the run started with, or empty
    std::vector<std::uint8_t> finalTag;  // the Info frame as the run completed it, or empty
    std::vector<long long> levels;       // the reservoir its encoder had before each frame, in bytes

    long long endFrame() const { return firstFrame + static_cast<long long>(frames.size()); }
    // Cuts an encoder's output into frames and follows its reservoir; fails (l3::Failure) when it is not
    // whole Layer 3 frames.
    void split(const std::vector<std::uint8_t>& bytes);
};

struct JoinStats
{
    int same = 0;      // joins from which the new run's frames are the stream's own
    int different = 0; // joins where the runs never met
    int windowsUnmatched = 0;
};

class StreamJoiner
{
public:
    // Frames compared from a join on for the runs to count as carrying the same main data.
    static constexpr int StepFrames = 6;

    struct Join
    {
        long long frame = -1; // the first frame taken from the new run; -1: none found
        bool same = false;
        bool windowsMeet = true;
        bool sameFrames = false; // the frames are the stream's own, but not the reservoir
        long long distance = 0;  // between the stream's reservoir there and the one the new run had
    };
    // Where joins may be made, in stream frames: from `sameFrom` on the first frame from which the runs
    // carry the same main data with the same reservoir; failing that, from `otherFrom` on the one where the
    // frames are the same, or the reservoirs closest (only where the windows meet, with `windowsMust`). Both
    // end before `until`.
    struct Window
    {
        long long sameFrom = 0;
        long long otherFrom = 0;
        long long until = 0;
        bool windowsMust = true;
    };

    explicit StreamJoiner(Mp3Sink& sink);

    // Whether every frame of `next` from somewhere in the window on finds the reservoir it needs after
    // `before`'s frames, judged on the two runs alone: ahead of the joins, to start what a join will need.
    static bool likelyJoins(const EncodedRun& before, const EncodedRun& next, const Window& window);

    // The stream's first run: its Info frame placeholder goes out, it is completed at the end.
    void start(const EncodedRun& first);
    Join findJoin(const EncodedRun& next, const Window& window) const;
    // The stream goes on with `next` from the join; what comes before it is written.
    void append(const EncodedRun& next, const Join& join);
    // Writes the rest and completes the Info frame for the whole stream.
    void finish();

    long long framesWritten() const { return m_written; }
    long long musicFrames() const { return m_firstFrame + static_cast<long long>(m_frames.size()); }
    const JoinStats& stats() const { return m_stats; }

private:
    // A frame of the stream not written yet.
    struct Frame
    {
        Mp3Frame content;
        std::size_t slot = 0; // in m_bytes
        long long areaAt = 0; // its own main data area, counted in the stream's main data areas
        ReservoirLayout::State before;
    };

    bool sameFrames(const EncodedRun& next, std::size_t at, std::size_t nextAt) const;
    bool fitsFrom(const EncodedRun& next, std::size_t at, std::size_t nextAt) const;
    void cutAt(std::size_t at);
    void appendFrames(const EncodedRun& next, std::size_t nextAt);
    void flushBefore(std::size_t at);
    void write(const std::uint8_t* bytes, std::size_t size);

    Mp3Sink& m_sink;
    std::vector<std::uint8_t> m_bytes; // from the first frame not written on
    std::vector<Frame> m_frames;
    ReservoirLayout::State m_state; // after the last frame
    long long m_areaEnd = 0;        // where the next frame's own area starts
    long long m_firstFrame = 0;     // the stream's frame number of m_frames[0]
    long long m_written = 0;
    long long m_streamBytes = 0;
    std::uint16_t m_musicCrc = 0;
    std::size_t m_infoBytes = 0;
    std::vector<std::uint8_t> m_finalTag;
    JoinStats m_stats;
};

} // namespace l3
