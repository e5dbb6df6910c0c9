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
    // A file whose length is known can also be read anywhere, from any thread, so that every block reads
    // its own sound as it is encoded; -1: read in order only.
    virtual long long length() const { return -1; }
    virtual std::size_t readAt(long long /*frame*/, short* /*samples*/, std::size_t /*frames*/) { return 0; }
    virtual std::size_t readAt(long long /*frame*/, float* /*samples*/, std::size_t /*frames*/) { return 0; }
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
    // Frames between block starts (see chooseLayout). A multiple of 49 starts every block where a single
    // run has the same place in its padding pattern at every MPEG sample rate, so frame sizes match a serial encode.
    int blockFrames = 1568;
    // Frames the first block has past `blockFrames`: it has no lead to encode, so it can take frames of its
    // own instead (see chooseLayout). A multiple of 49, at most `leadFrames`.
    int firstExtraFrames = 0;
    // Frames each block's encoder starts before its block. Measured, a fresh libmp3lame writes a running
    // one's frames from the same reservoir after 2-500 frames on most sound; the run before stops as soon
    // as it has, so a long lead costs only on sound that needs it. A multiple of 49, as the block starts.
    int leadFrames = 490;
    // Frames past the next block's start the run before may go on to meet the next run there: on pink
    // noise the same on both channels a few runs need more than the lead to come into step entirely.
    int extendFrames = 490;
    // Frames a block's encoder runs before its earliest join: earlier, a fresh run's frames match the
    // stream's by chance, for a few frames.
    int warmupFrames = 16;
    // Without, no run is joined to another: each run goes on over the next block, as where the next run
    // fits nowhere after it (for tests).
    bool joinRuns = true;
};

struct ParallelStats
{
    long long inputFrames = 0;   // sample frames read
    long long mp3Frames = 0;     // music frames written, the Info frame not counted
    long long framesEncoded = 0; // by every run together, the overlaps counted twice
    int blocks = 0;
    int joinsInStep = 0;   // joins from which the block's frames are the run's before, reservoir and all
    int joinsRepacked = 0; // joins where the runs never met: the block's own frames, laid out in the stream
    int runsContinued = 0; // runs gone on over the next block, whose run fitted nowhere after them: serial there
    long long longestRun = 0; // frames of the block that encoded most: with a core each, it sets the wall time
    // From the workers' start to the end of the block that ended last, and the process's CPU time over it.
    double parallelSeconds = 0;
    double parallelCpuSeconds = 0;
};

class ParallelEncoder
{
public:
    // `makeEncoder()` returns a ready libmp3lame instance with the run's settings, or fails.
    using EncoderFactory = std::function<LameHandle()>;

    ParallelEncoder(ParallelOptions options, int channels, EncoderFactory makeEncoder);

    // Workers this process may run: the CPUs it is allowed on.
    static int availableWorkers();
    // Whether splitting pays: more than one worker, and an input of a few blocks at least (`inputFrames` < 0
    // when unknown), counted in input sample frames per MP3 frame. Shorter input stays with one encoder,
    // whose output is exactly a single run's.
    static bool worthwhile(const ParallelOptions& options, long long inputFrames, int inputPerFrame);
    // Sets the blocks for an input of `mp3Frames` frames (< 0: unknown), with `options.leadFrames` as they
    // are: about fifteen blocks of 784 to 4704 frames, long enough that the overlaps cost little, cut so that
    // no block's run is much longer than the others'. It depends on the input alone, never on the cores, so
    // that the stream is the same on any number of them.
    static void chooseLayout(ParallelOptions& options, long long mp3Frames);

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
