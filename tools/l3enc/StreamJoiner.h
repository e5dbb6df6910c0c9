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
#include <span>
#include <vector>

namespace l3 {

class Mp3Sink;

// One encoder run's frames.
struct EncodedRun
{
    long long firstFrame = 0;            // the stream's frame number of the run's first music frame
    bool startsWithInfo = false;         // its encoder writes an Info frame placeholder first
    std::vector<Mp3Frame> frames;        // the music frames
    std::vector<std::uint8_t> infoFrame; // the placeholder Info frame the run started with, or empty
    std::vector<std::uint8_t> finalTag;  // the Info frame as the run completed it, or empty
    std::vector<long long> levels;       // the reservoir its encoder had before each frame, in bytes

    long long endFrame() const { return firstFrame + static_cast<long long>(frames.size()); }
    long long levelAt(long long frame) const { return levels[static_cast<std::size_t>(frame - firstFrame)]; }
    const Mp3Frame& frameAt(long long frame) const { return frames[static_cast<std::size_t>(frame - firstFrame)]; }
    // Takes an encoder's output as it comes, cut into frames whose reservoir it follows; fails (l3::Failure)
    // when it is not Layer 3 frames.
    void take(const std::uint8_t* bytes, std::size_t size);

private:
    FrameSplitter m_splitter;
    bool m_infoSeen = false;
    std::vector<std::uint8_t> m_head; // the first bytes, until the placeholder is whole
    ReservoirLayout::State m_state;
    long long m_area = 0;
};

// Whether two runs carry the same frame: the same side information and main data, wherever it begins.
bool sameFrame(const Mp3Frame& a, const Mp3Frame& b);

// Finds, frame by frame as the runs come, where a run has come into step with the one before it: from the
// first frame on which the frames are the same, `StepFrames` of them with main data, and start from the
// same reservoir, so that the new run goes on as the one before would; or, failing that, where
// `StretchFrames` frames with main data are the same, the new run far below the reservoir of the one before
// (on some sound the reservoirs stay apart, while the frames do not); or where `ApartFrames` frames with main
// data are the same and the reservoirs the same way apart all along. Depends on the frames alone.
class StepFinder
{
public:
    static constexpr int StretchFrames = 49;
    static constexpr int StretchBelowBytes = 32;
    // Two runs with the same frames keep their reservoirs a constant way apart until a frame where the
    // reservoir decides comes out differently. Measured on 69 ten-minute cases (seven materials, 22.05 to
    // 48 kHz, 32k to 256k): runs that came into step after such a stretch had held it for at most 295
    // frames (pink noise with a tremolo at 128k); white noise at 32k held one for up to 963 frames and never
    // met, and every frame waited for is encoded twice.
    static constexpr int ApartFrames = 392;

    // Stretches count from `stretchFrom` on: early in a run, one far below the reservoir of the run before
    // may still come into step entirely (speech and music at 32k, measured), later it stays apart.
    StepFinder(long long from, long long stretchFrom)
        : m_at(from)
        , m_stretchFrom(stretchFrom)
    {
    }
    // Looks at the frames both runs hold that it has not seen; returns the frame the run before is needed
    // up to (exclusive), or -1 while none is found.
    long long look(const EncodedRun& before, const EncodedRun& next);
    // Where the new run came into step, reservoir and all; -1 unless look() found that.
    long long inStepFrom() const { return m_inStepFrom; }

private:
    long long m_at;
    long long m_stretchFrom;
    long long m_sameFrom = -1;  // the current stretch of same frames
    long long m_levelFrom = -1; // its first frame with the same reservoir too
    int m_levelCount = 0;       // frames with main data since then
    int m_stretchCount = 0;     // and since the stretch may count
    long long m_apartFrom = -1; // its first frame with the reservoirs as far apart as now
    long long m_apart = 0;      // the new run's reservoir less the one before's there
    int m_apartCount = 0;       // frames with main data since then
    long long m_inStepFrom = -1;
    long long m_end = -1;
};

struct JoinStats
{
    int same = 0;      // joins from which the new run's frames are the stream's own
    int different = 0; // joins where the runs never met
    int extended = 0;  // runs gone on over the next block, where the next run fitted nowhere
};

class StreamJoiner
{
public:
    // Frames with main data compared from a join on for the runs to count as carrying the same main data.
    // Measured on silence with bursts, whose silence is dither noise that libmp3lame spends its bits on at
    // 32k: at 22.05 kHz runs had six such frames the same and parted later; at 44.1 kHz, in three of six
    // draws, runs parted 36 frames after 24 had been the same.
    static constexpr int StepFrames = 48;

    struct Join
    {
        long long frame = -1;    // the first frame taken from the new run; -1: none found
        bool same = false;       // the new run's frames and reservoir are the run's before from here on
        bool sameFrames = false; // the frames are the stream's own, but not the reservoir
        long long distance = 0;  // between the stream's reservoir there and the one the new run had
    };
    // Where joins may be made, in stream frames: at `inStepAt`, where the new run came into step with the
    // run the stream has there (StepFinder), if any; failing that, the frame from which the frames are the
    // same (from `sameFrom` on), or else the reservoirs closest (from `otherFrom` on), only where the
    // windows meet. All before `until`. The new run's frames count up to `nextEnd` (-1: all of them): past
    // where it came into step with the run after it, how far it went on depends on the timing, and the
    // next join takes the stream before there.
    struct Window
    {
        long long inStepAt = -1;
        long long sameFrom = 0;
        long long otherFrom = 0;
        long long until = 0;
        long long nextEnd = -1;
    };

    explicit StreamJoiner(Mp3Sink& sink);

    // The stream's first run: its Info frame placeholder goes out, it is completed at the end.
    void start(const EncodedRun& first);
    Join findJoin(const EncodedRun& next, const Window& window) const;
    // The stream goes on with `next` from the join; what comes before it is written.
    void append(const EncodedRun& next, const Join& join);
    // The stream goes on with `same`, the run its last frames came from, gone on further.
    void extend(const EncodedRun& same);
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
    bool fitsFrom(const EncodedRun& next, std::size_t at, std::size_t nextAt, std::size_t nextEnd) const;
    void cutAt(std::size_t at);
    void appendFrames(const EncodedRun& next, std::size_t nextAt);
    // The bytes of `frame`'s main data area from position `pos` on.
    std::span<std::uint8_t> areaFrom(const Frame& frame, long long pos);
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
