#pragma once

// One input encoded on several cores: the sound is cut into overlapping blocks, each block is encoded by a
// libmp3lame instance of its own, and the frames are joined into one stream with one bit reservoir.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct lame_global_struct;

namespace l3 {

struct LameDeleter
{
    void operator()(lame_global_struct* flags) const;
};
using LameHandle = std::unique_ptr<lame_global_struct, LameDeleter>;

// Interleaved samples, read in order; 0 at the end.
class PcmSource
{
public:
    virtual ~PcmSource() = default;
    virtual bool isFloat() const = 0;
    virtual std::size_t read(short* samples, std::size_t frames) = 0;
    virtual std::size_t read(float* samples, std::size_t frames) = 0;
};

class Mp3Sink
{
public:
    virtual ~Mp3Sink() = default;
    virtual void write(const std::uint8_t* bytes, std::size_t size) = 0;
    // Replaces the first `size` bytes written, for the Info frame that is only complete at the end.
    virtual void rewriteStart(const std::uint8_t* bytes, std::size_t size) = 0;
};

struct ParallelOptions
{
    int workers = 2;
    // Frames between block starts. A multiple of 49 starts every block where a single run has the same
    // place in its padding pattern at every MPEG sample rate, so the frame sizes match a serial encode.
    int blockFrames = 784;
    // Frames each block's encoder starts before its block, so that it has come into step with the run
    // before it by the join: measured, a fresh libmp3lame writes a running one's bytes after 10-105 frames.
    // A multiple of 49, as the block starts.
    int leadFrames = 98;
    // Frames further back a block's encoder starts where the usual lead did not come into step: from where
    // the block before starts at most. A multiple of 49.
    int furtherFrames = 196;
    // Joins in step in a row, from runs begun further back, before the usual lead is tried again.
    int inStepToReturn = 3;
    // Frames a block's encoder runs before its earliest join: earlier, a fresh run's frames match the
    // stream's by chance, for a few frames.
    int warmupFrames = 16;
    // Frames from a block's start on where a join may be made when the runs have not come into step
    // (0: none, so every block is encoded again without a reservoir, for tests).
    int joinChoices = 16;
    // Frames encoded past a block's end, for the join after it; the last few, which see the zeros of the
    // final flush, are never joined at.
    int lookaheadFrames = 24;
};

struct ParallelStats
{
    long long inputFrames = 0; // sample frames read
    long long mp3Frames = 0;   // music frames written, the Info frame not counted
    int blocks = 0;
    int joinsInStep = 0;            // joins from which the block's frames are the stream's own: a single run's bytes
    int joinsRepacked = 0;          // joins where the runs never met: the block's own frames, laid out in the stream
    int blocksRestarted = 0;        // encodes a join waited for beyond its block's first run: no join fitted
    int blocksWithoutReservoir = 0; // of those, encoded without a reservoir, whose frames always follow
    int blocksLongLead = 0;         // blocks joined from a run further back straight away, as the ones before
    int windowsUnmatched = 0;       // joins whose windows do not meet even so
};

class ParallelEncoder
{
public:
    // `makeEncoder(withoutReservoir)` returns a ready libmp3lame instance with the run's settings, or fails.
    using EncoderFactory = std::function<LameHandle(bool withoutReservoir)>;

    ParallelEncoder(ParallelOptions options, int channels, EncoderFactory makeEncoder);

    // Workers this process may run: the CPUs it is allowed on.
    static int availableWorkers();
    // Whether splitting pays: more than one worker, and an input of a few blocks at least (`inputFrames` < 0
    // when unknown), counted in input sample frames per MP3 frame. Shorter input stays with one encoder,
    // whose output is exactly a single run's.
    static bool worthwhile(const ParallelOptions& options, long long inputFrames, int inputPerFrame);

    // Called on the calling thread after each batch of frames is written, with the input frames they cover.
    void setProgress(std::function<void(long long inputFramesDone)> progress) { m_progress = std::move(progress); }

    // Encodes everything `source` holds into `sink`. Reading, writing and every failure stay on the calling
    // thread; a failure (l3::Failure) leaves after all workers have stopped.
    ParallelStats run(PcmSource& source, Mp3Sink& sink);

private:
    ParallelOptions m_options;
    int m_channels;
    EncoderFactory m_makeEncoder;
    std::function<void(long long)> m_progress;
};

} // namespace l3
