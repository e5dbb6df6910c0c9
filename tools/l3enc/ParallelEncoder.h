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
    int blockFrames = 147;
    // Frames a block encodes before its earliest join, so the psychoacoustic model and filter bank are warm.
    // This and the lookahead are doubled where a frame holds 576 samples.
    int warmupFrames = 4;
    // Joins tried after the warm-up, one frame apart, before a block is encoded again without a reservoir
    // (0: always encoded again, for tests).
    int joinChoices = 6;
    // Frames encoded past the last possible join, so frames there never see the zeros of the final flush.
    int lookaheadFrames = 2;
};

struct ParallelStats
{
    long long inputFrames = 0; // sample frames read
    long long mp3Frames = 0;   // music frames written, the Info frame not counted
    int blocks = 0;
    int joinsMoved = 0;             // joins later than the first choice
    int blocksRestarted = 0;        // blocks encoded again from an earlier start because no join fitted
    int blocksWithoutReservoir = 0; // blocks encoded again without a reservoir because still none fitted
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
    // when unknown). Shorter input stays with one encoder, whose output is exactly a single run's.
    static bool worthwhile(const ParallelOptions& options, long long inputFrames, int samplesPerFrame);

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
