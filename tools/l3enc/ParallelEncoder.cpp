#include "ParallelEncoder.h"

#include "LameEncode.h"
#include "StreamJoiner.h"
#include "ToolSupport.h"

#include <lame/lame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace l3 {

void LameDeleter::operator()(lame_global_struct* flags) const
{
    lame_close(flags);
}

namespace {

constexpr int PieceFrames = 16; // frames encoded between looks at the next run
constexpr int MarginFrames = 4; // input past the last frame wanted, so that libmp3lame has written it whole

struct Encoding;

// One block: the sound its encoder covers, and the run it makes as it goes.
struct Block
{
    long long firstFrame = 0;  // the stream's frame number of its encoder's first frame
    long long nominal = 0;     // where its own frames begin
    long long ownEnd = 0;      // where the next block's own frames begin
    long long limit = 0;       // the frame its run may go on to, to meet the next run
    bool last = false;         // the input ends within its reach: its run goes to the end and is flushed
    std::size_t perFrame = 0;  // input sample frames per MP3 frame
    std::vector<short> shorts; // its sound, read in order; or nothing, where its run reads it from `source`
    std::vector<float> floats;
    PcmSource* source = nullptr;
    bool isFloat = false;
    std::size_t pcmFrames = 0;
    std::size_t ownFrom = 0, ownTo = 0; // the input frames of its own that count as progress, once

    // Guarded by the runs' mutex while workers run.
    EncodedRun run;
    std::shared_ptr<Block> next; // the block after it, once read
    bool started = false;

    // Set by the worker, read after `done`.
    std::unique_ptr<Encoding> encoding;   // kept, so that the run can go on where the next one never meets it
    std::optional<StepFinder> nextInStep; // looks for where the next block's run comes into step with this one
    long long framesEncoded = 0;
    long long settledEnd = -1; // where the next run came into step with it: frames up to here, the same on every run
    std::string error;
    bool outOfMemory = false;
    bool done = false;
};

void throwBlockError(const Block& block)
{
    if (block.outOfMemory)
        throw std::bad_alloc();
    if (!block.error.empty())
        fail(block.error);
}

// A libmp3lame run going through the input: its encoder, what it has written not yet cut into frames,
// and how far into the input it has read.
struct Encoding
{
    LameHandle lame;
    EncodedRun parsed;
    long long fedTo = 0; // input sample frames, from the input's start
    // Kept from piece to piece.
    std::vector<std::uint8_t> bytes;
    std::vector<short> shorts;
    std::vector<float> floats;
};

struct RunStep
{
    long long frames = 0; // MP3 frames' worth of input encoded
    bool finished = false;
};

// Feeds `sound`'s samples to `encoding` from where it stands, `pieces` pieces at most, up to the block's
// reach (its limit, or the end for the last block, which is flushed), handing the frames over to `shared`
// under `mutex` as they come. Unless the block is the last, it finishes early where `inStepEnd` (called
// under the mutex) says the run is no longer needed.
template <typename InStepEnd>
RunStep encodeRun(Encoding& encoding, const Block& sound, int channels, EncodedRun& shared, std::mutex& mutex,
                  std::atomic<long long>* progress, InStepEnd inStepEnd, long long pieces)
{
    std::vector<std::uint8_t>& bytes = encoding.bytes;
    std::vector<short>& shorts = encoding.shorts;
    std::vector<float>& floats = encoding.floats;
    const auto c = static_cast<std::size_t>(channels);
    const auto base = static_cast<std::size_t>(sound.firstFrame) * sound.perFrame;
    const std::size_t reach =
        sound.last ? sound.pcmFrames
                   : std::min(sound.pcmFrames,
                              static_cast<std::size_t>(sound.limit + MarginFrames - sound.firstFrame) * sound.perFrame);
    const std::size_t piece = PieceFrames * sound.perFrame;
    auto handOver = [&](bool look) {
        EncodedRun& parsed = encoding.parsed;
        parsed.take(bytes.data(), bytes.size());
        bytes.clear();
        std::lock_guard lock(mutex);
        if (shared.infoFrame.empty())
            shared.infoFrame = parsed.infoFrame;
        for (std::size_t i = 0; i < parsed.frames.size(); ++i) {
            shared.frames.push_back(std::move(parsed.frames[i]));
            shared.levels.push_back(parsed.levels[i]);
        }
        parsed.frames.clear();
        parsed.levels.clear();
        return look ? inStepEnd() : -1;
    };
    const std::size_t start = static_cast<std::size_t>(encoding.fedTo) - base;
    std::size_t at = start;
    bool inStep = false;
    for (; at < reach && pieces > 0; --pieces) {
        const std::size_t n = std::min(piece, reach - at);
        if (sound.source) {
            const auto from = static_cast<long long>(base + at);
            const bool whole = sound.isFloat
                                   ? (floats.resize(n * c), sound.source->readAt(from, floats.data(), n) == n)
                                   : (shorts.resize(n * c), sound.source->readAt(from, shorts.data(), n) == n);
            if (!whole)
                fail("the input ended before the length its header gives");
        }
        if (sound.isFloat)
            encodeSamples(encoding.lame.get(), (sound.source ? floats.data() : sound.floats.data() + at * c), n,
                          channels, bytes);
        else
            encodeSamples(encoding.lame.get(), (sound.source ? shorts.data() : sound.shorts.data() + at * c), n,
                          channels, bytes);
        if (progress) {
            const std::size_t from = std::clamp(at, sound.ownFrom, sound.ownTo);
            const std::size_t to = std::clamp(at + n, sound.ownFrom, sound.ownTo);
            *progress += static_cast<long long>(to - from);
        }
        at += n;
        if (handOver(!sound.last) >= 0) {
            inStep = true;
            break;
        }
    }
    encoding.fedTo = static_cast<long long>(base + at);
    const RunStep step{static_cast<long long>((at - start) / sound.perFrame), inStep || at >= reach};
    if (step.finished && sound.last) {
        flushEncoder(encoding.lame.get(), bytes);
        handOver(false);
        std::vector<std::uint8_t> tag(8192);
        tag.resize(lame_get_lametag_frame(encoding.lame.get(), tag.data(), tag.size()));
        std::lock_guard lock(mutex);
        shared.finalTag = std::move(tag);
    }
    return step;
}

// Runs blocks on a few threads, a piece at a time and in turns, so that every block handed over is under
// way, however few the threads; the caller collects them in stream order.
class WorkerPool
{
public:
    // `work` returns whether the block is done.
    WorkerPool(int workers, std::function<bool(Block&)> work)
        : m_work(std::move(work))
    {
        // Signals go to the main thread, whose handler removes the staged output, as with one thread.
        sigset_t blocked, old;
        sigemptyset(&blocked);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
            sigaddset(&blocked, signal);
        pthread_sigmask(SIG_BLOCK, &blocked, &old);
        try {
            for (int i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { loop(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            stop();
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(const std::shared_ptr<Block>& block)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(block);
        }
        m_workAvailable.notify_one();
    }

    // A point in time, and the process's CPU time then.
    struct Moment
    {
        std::chrono::steady_clock::time_point at;
        double cpuSeconds = 0;
    };
    static Moment moment()
    {
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        return {std::chrono::steady_clock::now(),
                static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9};
    }
    // When the block that ended last ended.
    Moment lastDone()
    {
        std::lock_guard lock(m_mutex);
        return m_lastDone;
    }

    // Calls `tick` now and then meanwhile, on this thread.
    void wait(const Block& block, const std::function<void()>& tick)
    {
        std::unique_lock lock(m_mutex);
        while (!m_blockDone.wait_for(lock, std::chrono::milliseconds(100), [&] { return block.done; })) {
            lock.unlock();
            tick();
            lock.lock();
        }
    }

private:
    void loop()
    {
        for (;;) {
            std::shared_ptr<Block> block;
            {
                std::unique_lock lock(m_mutex);
                m_workAvailable.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            try {
                if (!m_work(*block)) {
                    std::lock_guard lock(m_mutex);
                    m_queue.push_back(std::move(block));
                    continue;
                }
            } catch (const Failure& failure) {
                block->error = failure.what();
            } catch (const std::bad_alloc&) {
                block->outOfMemory = true;
            } catch (const std::exception& other) {
                block->error = other.what();
            }
            const Moment now = moment();
            {
                std::lock_guard lock(m_mutex);
                block->done = true;
                if (now.at > m_lastDone.at)
                    m_lastDone = now;
            }
            m_blockDone.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workAvailable.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    std::function<bool(Block&)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_blockDone;
    std::deque<std::shared_ptr<Block>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    Moment m_lastDone;
};

// Cuts the input into overlapping blocks: block k > 0 owns the stream's frames from k * blockFrames + extra
// on, where extra is firstExtraFrames, and its encoder covers them from `leadFrames` before to
// `extendFrames` after the next block's start, or to the end.
class BlockReader
{
public:
    BlockReader(PcmSource& source, const ParallelOptions& options, int channels, std::size_t inputPerFrame,
                bool startsWithInfo)
        : m_source(source)
        , m_options(options)
        , m_channels(static_cast<std::size_t>(channels))
        , m_perFrame(inputPerFrame)
        , m_float(source.isFloat())
        , m_startsWithInfo(startsWithInfo)
    {
    }

    long long inputFrames() const { return m_read; }

    // The next block, or nothing at the end of the input.
    std::shared_ptr<Block> next()
    {
        if (m_ended)
            return nullptr;
        auto block = std::make_shared<Block>();
        block->perFrame = m_perFrame;
        const long long extra = m_options.firstExtraFrames;
        block->nominal = m_next == 0 ? 0 : m_next * m_options.blockFrames + extra;
        block->firstFrame = m_next == 0 ? 0 : std::max(0LL, block->nominal - m_options.leadFrames);
        block->ownEnd = (m_next + 1) * m_options.blockFrames + extra;
        block->limit = block->ownEnd + m_options.extendFrames;
        block->run.firstFrame = block->firstFrame;
        block->run.startsWithInfo = m_startsWithInfo;
        block->isFloat = m_float;
        const auto from = static_cast<std::size_t>(block->firstFrame) * m_perFrame;
        const auto to = static_cast<std::size_t>(block->limit + MarginFrames) * m_perFrame;
        if (const long long length = m_source.length(); length >= 0) {
            // Its run reads its sound itself.
            block->source = &m_source;
            const auto total = static_cast<std::size_t>(length);
            block->pcmFrames = std::min(to, std::max(total, from)) - from;
            m_ended = to >= total;
            m_read = std::max(m_read, static_cast<long long>(from + block->pcmFrames));
        } else if (m_float) {
            fill(block->floats, m_floats, from, to, *block);
        } else {
            fill(block->shorts, m_shorts, from, to, *block);
        }
        block->last = m_ended;
        block->ownFrom = static_cast<std::size_t>(block->nominal - block->firstFrame) * m_perFrame;
        block->ownTo = block->last
                           ? block->pcmFrames
                           : block->ownFrom + static_cast<std::size_t>(block->ownEnd - block->nominal) * m_perFrame;
        // A block needs sound of its own past the one before it.
        const bool ownSound = m_next == 0 ? block->pcmFrames > 0 : block->pcmFrames > block->ownFrom;
        if (!ownSound)
            return nullptr;
        ++m_next;
        return block;
    }

private:
    // `kept` holds the input from m_keptFrom on, the part the block before shares with this one; the block
    // takes [from, to), reading what is missing, and keeps what the next block will share.
    template <typename Sample>
    void fill(std::vector<Sample>& samples, std::vector<Sample>& kept, std::size_t from, std::size_t to, Block& block)
    {
        const std::size_t wanted = to - from;
        const std::size_t skip = std::min((from - m_keptFrom) * m_channels, kept.size());
        samples.reserve(wanted * m_channels);
        samples.assign(kept.begin() + static_cast<std::ptrdiff_t>(skip), kept.end());
        std::size_t have = samples.size() / m_channels;
        samples.resize(wanted * m_channels);
        while (have < wanted) {
            const std::size_t got = m_source.read(samples.data() + have * m_channels, wanted - have);
            if (got == 0) {
                m_ended = true;
                break;
            }
            m_read += static_cast<long long>(got);
            have += got;
        }
        samples.resize(have * m_channels);
        block.pcmFrames = have;
        const auto nextFrom = static_cast<std::size_t>(std::max(0LL, block.ownEnd - m_options.leadFrames)) * m_perFrame;
        const std::size_t keep = std::min(have, nextFrom > from ? nextFrom - from : 0) * m_channels;
        kept.assign(samples.begin() + static_cast<std::ptrdiff_t>(keep), samples.end());
        m_keptFrom = from + keep / m_channels;
    }

    PcmSource& m_source;
    const ParallelOptions& m_options;
    std::size_t m_channels;
    std::size_t m_perFrame;
    bool m_float;
    bool m_startsWithInfo;
    std::vector<short> m_shorts;
    std::vector<float> m_floats;
    std::size_t m_keptFrom = 0;
    long long m_next = 0;
    long long m_read = 0;
    bool m_ended = false;
};

// Where the run before a run that starts at `runStart` looks for it to come into step.
StepFinder stepFinderFor(const ParallelOptions& o, long long runStart)
{
    return StepFinder(runStart + o.warmupFrames, runStart + o.leadFrames / 2);
}

// Where a block's run may be joined into the stream, and where the run before it came into step with it.
StreamJoiner::Window windowFor(const ParallelOptions& o, const Block& block, const EncodedRun& before)
{
    StreamJoiner::Window window;
    window.sameFrom = block.firstFrame + o.warmupFrames;
    window.otherFrom = std::max(window.sameFrom, block.nominal - o.leadFrames / 2);
    window.until = block.nominal + o.extendFrames;
    StepFinder finder = stepFinderFor(o, block.firstFrame);
    if (const long long end = finder.look(before, block.run); end >= 0) {
        window.inStepAt = finder.inStepFrom();
        window.until = std::min(window.until, end - StreamJoiner::StepFrames + 1);
    }
    return window;
}

// Blocks for `frames` stream frames, cut every `length` frames after `extra` more for the first: the last is
// the first whose run's reach (`reach` frames past the next block's start) takes in the end (BlockReader).
long long blockCount(long long frames, long long length, long long extra, long long reach)
{
    return std::max(1LL, (frames - extra - reach + length - 1) / length);
}

// Blocks under way at once, the workers taking them in turns. A run goes on until the next one has come
// into step with it, so a next run still waiting for a worker makes it encode frames nobody uses; and
// blocks that start in waves should fill each wave, or the last one leaves workers idle.
// A file's blocks read their own sound and hold only their frames: all of them, as far as 256 MiB of the
// largest frames go, in waves of equal size beyond. A stream's blocks hold their sound: no more of them
// than about 256 MiB, two at least, and a few more than cores at most.
std::size_t blocksUnderWay(const ParallelOptions& o, long long inputLength, std::size_t perFrame,
                           std::size_t sampleBytes)
{
    constexpr std::size_t Budget = 256u << 20;
    constexpr long long LargestFrame = 1441; // 320 kbit/s at 32 kHz, padded
    const auto enough = static_cast<long long>(o.workers) + 2;
    const long long runFrames = o.blockFrames + o.firstExtraFrames + o.leadFrames + o.extendFrames + MarginFrames;
    if (inputLength < 0)
        return std::clamp<std::size_t>(Budget / (static_cast<std::size_t>(runFrames) * perFrame * sampleBytes), 2,
                                       static_cast<std::size_t>(enough));
    const long long frames = (inputLength + static_cast<long long>(perFrame) - 1) / static_cast<long long>(perFrame);
    const long long blocks = blockCount(frames, o.blockFrames, o.firstExtraFrames, o.extendFrames + MarginFrames);
    const long long most = std::max(enough, static_cast<long long>(Budget) / (runFrames * LargestFrame));
    const long long waves = (blocks + most - 1) / most;
    return static_cast<std::size_t>(std::max((blocks + waves - 1) / waves, std::min(blocks, enough)));
}

// The options as the encoder runs them.
ParallelOptions limited(ParallelOptions o)
{
    o.warmupFrames = std::max(1, o.warmupFrames); // a join looks at the frame before it
    o.blockFrames = std::max(1, o.blockFrames);
    // A run begun before the block before it, or going on past half the next block, would only repeat work.
    o.leadFrames = std::clamp(o.leadFrames, 0, std::max(0, o.blockFrames - 49));
    o.extendFrames = std::clamp(o.extendFrames, 0, o.blockFrames / 2);
    o.firstExtraFrames = std::clamp(o.firstExtraFrames, 0, o.leadFrames);
    return o;
}

} // namespace

ParallelEncoder::ParallelEncoder(ParallelOptions options, int channels, EncoderFactory makeEncoder)
    : m_options(limited(options))
    , m_channels(channels)
    , m_makeEncoder(std::move(makeEncoder))
{
}

int ParallelEncoder::availableWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool ParallelEncoder::worthwhile(const ParallelOptions& options, long long inputFrames, int inputPerFrame)
{
    if (options.workers < 2)
        return false;
    return inputFrames < 0 || inputFrames >= 3LL * options.blockFrames * inputPerFrame;
}

void ParallelEncoder::chooseLayout(ParallelOptions& options, long long mp3Frames)
{
    constexpr long long Unit = 49, Least = 16 * Unit, Most = 96 * Unit;
    // Frames a run goes on past the start of the next one before both are in step, as on music and speech
    // (measured: 40 to 130). Only a guess: the cut must not wait for the sound.
    constexpr long long RunOn = 100;
    options.firstExtraFrames = 0;
    if (mp3Frames < 0) {
        options.blockFrames = 32 * Unit;
        options.firstExtraFrames = std::max(0, options.leadFrames) / Unit * Unit;
        return;
    }
    const long long n = mp3Frames;
    const long long plain = std::clamp((n + 15 * Unit - 1) / (15 * Unit) * Unit, Least, Most);
    const long long plainBlocks = (n + plain - 1) / plain;
    // Block k > 0 starts at k * length + extra, and its run `lead` before. The first run has no lead; the
    // last one (blockCount) waits for no run after it. Blocks a little shorter, or a first one a little
    // longer, keep the last run from being the longest by up to a lead and a reach.
    long long best = std::numeric_limits<long long>::max();
    for (long long length = plain; length >= std::max(Least, plain - 5 * Unit); length -= Unit) {
        ParallelOptions cut = options;
        cut.blockFrames = static_cast<int>(length);
        cut = limited(cut);
        const long long lead = cut.leadFrames;
        const long long reach = cut.extendFrames + MarginFrames;
        for (long long extra = 0; extra <= lead; extra += Unit) {
            const long long last = blockCount(n, length, extra, reach) - 1;
            if (last + 1 > plainBlocks)
                continue;
            long long longest = last == 0 ? n : length + extra - lead + RunOn;
            if (last >= 2)
                longest = std::max(longest, length + RunOn);
            if (last >= 1)
                longest = std::max(longest, n - (last * length + extra - lead));
            if (longest < best) {
                best = longest;
                options.blockFrames = static_cast<int>(length);
                options.firstExtraFrames = static_cast<int>(extra);
            }
        }
    }
}

ParallelStats ParallelEncoder::run(PcmSource& source, Mp3Sink& sink)
{
    ParallelStats stats;
    std::size_t inputPerFrame = 0;
    bool startsWithInfo = false;
    {
        // Made here first, so libmp3lame's shared tables are set up before any worker starts.
        LameHandle probe = m_makeEncoder();
        const long long samplesPerFrame = lame_get_framesize(probe.get());
        const long long in = lame_get_in_samplerate(probe.get());
        const long long out = lame_get_out_samplerate(probe.get());
        // Blocks start at whole input samples only where the rates divide: the caller keeps other input serial.
        if (out <= 0 || (samplesPerFrame * in) % out != 0)
            fail("cannot encode " + std::to_string(in) + " Hz input in parallel");
        inputPerFrame = static_cast<std::size_t>(samplesPerFrame * in / out);
        // Every run starts with an Info frame placeholder where the frames are large enough for one.
        std::vector<std::uint8_t> bytes;
        const std::vector<short> silence(inputPerFrame * static_cast<std::size_t>(m_channels), 0);
        encodeSamples(probe.get(), silence.data(), inputPerFrame, m_channels, bytes);
        flushEncoder(probe.get(), bytes);
        std::uint8_t tag[8192];
        startsWithInfo = lame_get_lametag_frame(probe.get(), tag, sizeof tag) > 0;
    }
    const ParallelOptions& o = m_options;

    // Guards what runs share: the frames of each block's run, and which blocks follow which.
    std::mutex runs;
    std::atomic<long long> encoded{0};
    // A piece of a block's run at a time: the workers take the blocks in turns.
    auto work = [&](Block& block) {
        if (!block.encoding) {
            {
                std::lock_guard lock(runs);
                block.started = true;
            }
            // The run before a block looks at the block's frames as both come, and stops once they are in step.
            block.nextInStep = stepFinderFor(o, std::max(0LL, block.ownEnd - o.leadFrames));
            block.encoding = std::make_unique<Encoding>();
            block.encoding->lame = m_makeEncoder();
            block.encoding->parsed.startsWithInfo = block.run.startsWithInfo;
            block.encoding->fedTo = block.firstFrame * static_cast<long long>(block.perFrame);
        }
        auto inStepEnd = [&]() -> long long {
            if (!o.joinRuns || !block.next || !block.next->started)
                return -1;
            return block.settledEnd = block.nextInStep->look(block.run, block.next->run);
        };
        const RunStep step = encodeRun(*block.encoding, block, m_channels, block.run, runs, &encoded, inStepEnd, 1);
        block.framesEncoded += step.frames;
        if (step.finished && block.last)
            block.encoding.reset();
        return step.finished;
    };
    // Blocks read and being encoded, in stream order.
    std::deque<std::shared_ptr<Block>> inFlight;
    std::shared_ptr<Block> lastRead;
    const std::size_t sampleBytes =
        static_cast<std::size_t>(m_channels) * (source.isFloat() ? sizeof(float) : sizeof(short));
    const std::size_t maxInFlight = blocksUnderWay(o, source.length(), inputPerFrame, sampleBytes);
    const WorkerPool::Moment start = WorkerPool::moment();
    WorkerPool pool(o.workers, work);
    BlockReader reader(source, o, m_channels, inputPerFrame, startsWithInfo);
    StreamJoiner joiner(sink);

    long long reported = 0;
    auto report = [&] {
        const long long done = std::min(reader.inputFrames(), encoded.load());
        if (m_progress && done > reported)
            m_progress(reported = done);
    };
    auto topUp = [&] {
        while (inFlight.size() < maxInFlight && !(lastRead && lastRead->last)) {
            std::shared_ptr<Block> block = reader.next();
            if (!block)
                break;
            ++stats.blocks;
            if (lastRead) {
                std::lock_guard lock(runs);
                lastRead->next = block;
            }
            lastRead = block;
            inFlight.push_back(block);
            pool.submit(block);
        }
    };

    // Where a block's run fits nowhere after the run before, that run goes on over the block instead, here
    // while the workers go on: as one run, its frames are a single run's.
    auto goOn = [&](Block& before, Block& block) {
        EncodedRun longer = std::move(before.run);
        std::mutex own;
        const auto noJoin = [] { return -1LL; };
        stats.framesEncoded += encodeRun(*before.encoding, block, m_channels, longer, own, nullptr, noJoin,
                                         std::numeric_limits<long long>::max())
                                   .frames;
        block.encoding = std::move(before.encoding);
        if (block.last)
            block.encoding.reset();
        return longer;
    };
    std::shared_ptr<Block> previous;
    auto join = [&](Block& block) {
        if (!previous) {
            joiner.start(block.run);
            return;
        }
        StreamJoiner::Join found;
        if (o.joinRuns) {
            StreamJoiner::Window window = windowFor(o, block, previous->run);
            window.nextEnd = block.settledEnd;
            found = joiner.findJoin(block.run, window);
        }
        if (found.frame < 0) {
            block.run = goOn(*previous, block);
            joiner.extend(block.run);
            return;
        }
        joiner.append(block.run, found);
    };

    for (;;) {
        topUp();
        if (inFlight.empty())
            break;
        std::shared_ptr<Block> block = std::move(inFlight.front());
        inFlight.pop_front();
        pool.wait(*block, report);
        throwBlockError(*block);
        stats.framesEncoded += block->framesEncoded;
        stats.longestRun = std::max(stats.longestRun, block->framesEncoded);
        join(*block);
        report();
        // Its run stays for the next join, which looks for where the next run came into step with it.
        std::vector<short>().swap(block->shorts);
        std::vector<float>().swap(block->floats);
        if (previous) {
            std::lock_guard lock(runs);
            previous->next.reset();
        }
        previous = std::move(block);
    }
    stats.inputFrames = reader.inputFrames();
    if (const WorkerPool::Moment end = pool.lastDone(); end.at > start.at) {
        stats.parallelSeconds = std::chrono::duration<double>(end.at - start.at).count();
        stats.parallelCpuSeconds = end.cpuSeconds - start.cpuSeconds;
    }
    if (joiner.musicFrames() == 0 && stats.blocks == 0)
        return stats; // no samples: the caller reports it
    joiner.finish();
    stats.mp3Frames = joiner.framesWritten();
    stats.joinsInStep = joiner.stats().same;
    stats.joinsRepacked = joiner.stats().different;
    stats.runsContinued = joiner.stats().extended;
    if (m_progress)
        m_progress(stats.inputFrames);
    return stats;
}

} // namespace l3
