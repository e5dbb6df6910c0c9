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
#include <deque>
#include <mutex>
#include <new>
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

struct Block
{
    long long firstFrame = 0; // the stream's frame number of this block's encoder's first frame
    long long nominal = 0;    // the stream's frame number where this block's own frames begin
    bool withoutReservoir = false;
    std::vector<short> shorts;
    std::vector<float> floats;
    std::size_t pcmFrames = 0;

    std::size_t ownFrom = 0, ownTo = 0; // the input frames of its own that count as progress, once
    std::shared_ptr<EncodedRun> run;
    std::shared_ptr<Block> again; // the same block from further back, started as soon as it looked needed
    bool looked = false;
    std::string error;
    bool outOfMemory = false;
    bool done = false;
};

void encodeBlock(Block& block, int channels, const ParallelEncoder::EncoderFactory& makeEncoder,
                 std::atomic<long long>& progress)
{
    LameHandle lame = makeEncoder(block.withoutReservoir);
    auto run = std::make_shared<EncodedRun>();
    run->firstFrame = block.firstFrame;
    run->withoutReservoir = block.withoutReservoir;
    std::vector<std::uint8_t> bytes;
    // In pieces, so that progress moves on while blocks are encoded.
    constexpr std::size_t Piece = 32768;
    const auto c = static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at < block.pcmFrames; at += Piece) {
        const std::size_t n = std::min(Piece, block.pcmFrames - at);
        if (block.floats.empty())
            encodeSamples(lame.get(), block.shorts.data() + at * c, n, channels, bytes);
        else
            encodeSamples(lame.get(), block.floats.data() + at * c, n, channels, bytes);
        const std::size_t from = std::clamp(at, block.ownFrom, block.ownTo);
        const std::size_t to = std::clamp(at + n, block.ownFrom, block.ownTo);
        progress += static_cast<long long>(to - from);
    }
    flushEncoder(lame.get(), bytes);
    run->finalTag.resize(8192);
    run->finalTag.resize(lame_get_lametag_frame(lame.get(), run->finalTag.data(), run->finalTag.size()));
    run->split(bytes);
    block.run = std::move(run);
}

// Runs encodeBlock on a few threads; results are collected in the order the caller asks for them.
class WorkerPool
{
public:
    WorkerPool(int workers, std::function<void(Block&)> work)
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

    // An urgent block goes before all waiting ones: the joins wait for it.
    void submit(const std::shared_ptr<Block>& block, bool urgent = false)
    {
        {
            std::lock_guard lock(m_mutex);
            if (urgent)
                m_queue.push_front(block);
            else
                m_queue.push_back(block);
        }
        m_workAvailable.notify_one();
    }

    bool isDone(const Block& block)
    {
        std::lock_guard lock(m_mutex);
        return block.done;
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
                m_work(*block);
            } catch (const Failure& failure) {
                block->error = failure.what();
            } catch (const std::bad_alloc&) {
                block->outOfMemory = true;
            } catch (const std::exception& other) {
                block->error = other.what();
            }
            {
                std::lock_guard lock(m_mutex);
                block->done = true;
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

    std::function<void(Block&)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_blockDone;
    std::deque<std::shared_ptr<Block>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

void throwBlockError(const Block& block)
{
    if (block.outOfMemory)
        throw std::bad_alloc();
    if (!block.error.empty())
        fail(block.error);
}

} // namespace

ParallelEncoder::ParallelEncoder(ParallelOptions options, int channels, EncoderFactory makeEncoder)
    : m_options(options)
    , m_channels(channels)
    , m_makeEncoder(std::move(makeEncoder))
{
    m_options.warmupFrames = std::max(1, m_options.warmupFrames); // a join looks at the frame before it
    m_options.blockFrames = std::max(1, m_options.blockFrames);
    m_options.leadFrames = std::max(0, m_options.leadFrames);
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

namespace {

// Cuts the input into overlapping blocks: block k's encoder covers the stream's frames from `leadFrames`
// before k * blockFrames to `lookaheadFrames` after (k + 1) * blockFrames.
class BlockReader
{
public:
    BlockReader(PcmSource& source, const ParallelOptions& options, int channels, std::size_t inputPerFrame)
        : m_source(source)
        , m_options(options)
        , m_channels(static_cast<std::size_t>(channels))
        , m_perFrame(inputPerFrame)
        , m_float(source.isFloat())
    {
    }

    long long inputFrames() const { return m_read; }
    bool ended() const { return m_ended; }

    // The next block, or nothing at the end of the input.
    std::shared_ptr<Block> next()
    {
        if (m_ended)
            return nullptr;
        auto block = std::make_shared<Block>();
        block->nominal = m_next * m_options.blockFrames;
        block->firstFrame = m_next == 0 ? 0 : std::max(0LL, block->nominal - m_options.leadFrames);
        const long long endFrame = block->nominal + m_options.blockFrames + m_options.lookaheadFrames;
        const auto from = static_cast<std::size_t>(block->firstFrame) * m_perFrame;
        const auto to = static_cast<std::size_t>(endFrame) * m_perFrame;
        if (m_float)
            fill(block->floats, m_floats, from, to, *block);
        else
            fill(block->shorts, m_shorts, from, to, *block);
        // A block needs sound of its own past the one before it.
        block->ownFrom = static_cast<std::size_t>(block->nominal - block->firstFrame) * m_perFrame;
        block->ownTo = block->ownFrom + static_cast<std::size_t>(m_options.blockFrames) * m_perFrame;
        const bool ownSound = m_next == 0
                                  ? block->pcmFrames > 0
                                  : from + block->pcmFrames > static_cast<std::size_t>(block->nominal) * m_perFrame;
        if (!ownSound)
            return nullptr;
        ++m_next;
        return block;
    }

private:
    // `kept` holds the input from m_keptFrom on; the block takes [from, to) of it, reading what is missing.
    template <typename Sample>
    void fill(std::vector<Sample>& samples, std::vector<Sample>& kept, std::size_t from, std::size_t to, Block& block)
    {
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>((from - m_keptFrom) * m_channels));
        m_keptFrom = from;
        std::size_t have = kept.size() / m_channels;
        const std::size_t wanted = to - from;
        kept.resize(wanted * m_channels);
        while (have < wanted) {
            const std::size_t got = m_source.read(kept.data() + have * m_channels, wanted - have);
            if (got == 0) {
                m_ended = true;
                break;
            }
            m_read += static_cast<long long>(got);
            have += got;
        }
        kept.resize(have * m_channels);
        samples = kept;
        block.pcmFrames = have;
    }

    PcmSource& m_source;
    const ParallelOptions& m_options;
    std::size_t m_channels;
    std::size_t m_perFrame;
    bool m_float;
    std::vector<short> m_shorts;
    std::vector<float> m_floats;
    std::size_t m_keptFrom = 0;
    long long m_next = 0;
    long long m_read = 0;
    bool m_ended = false;
};

} // namespace

ParallelStats ParallelEncoder::run(PcmSource& source, Mp3Sink& sink)
{
    ParallelStats stats;
    int samplesPerFrame = 0;
    std::size_t inputPerFrame = 0;
    {
        // Made here first, so libmp3lame's shared tables are set up before any worker starts.
        LameHandle probe = m_makeEncoder(false);
        samplesPerFrame = lame_get_framesize(probe.get());
        const long long in = lame_get_in_samplerate(probe.get());
        const long long out = lame_get_out_samplerate(probe.get());
        // Blocks start at whole input samples only where the rates divide: the caller keeps other input serial.
        if (out <= 0 || (samplesPerFrame * in) % out != 0)
            fail("cannot encode " + std::to_string(in) + " Hz input in parallel");
        inputPerFrame = static_cast<std::size_t>(samplesPerFrame * in / out);
    }
    const ParallelOptions& o = m_options;
    // Frames at a run's end that see the zeros of the final flush: about three frames of 1152 samples.
    const long long flushFrames = (3 * 1152 + samplesPerFrame - 1) / samplesPerFrame;

    std::atomic<long long> encoded{0};
    WorkerPool pool(o.workers,
                    [this, &encoded](Block& block) { encodeBlock(block, m_channels, m_makeEncoder, encoded); });
    BlockReader reader(source, o, m_channels, inputPerFrame);
    StreamJoiner joiner(sink);

    // Blocks read and handed to the workers, in stream order; a few more than workers, to bound memory.
    // The input encoded so far, each block counting its own part once.
    long long reported = 0;
    auto report = [&] {
        const long long done = std::min(reader.inputFrames(), encoded.load());
        if (m_progress && done > reported)
            m_progress(reported = done);
    };

    std::deque<std::shared_ptr<Block>> inFlight;
    const std::size_t maxInFlight = static_cast<std::size_t>(o.workers) + 3;
    auto topUp = [&] {
        while (inFlight.size() < maxInFlight) {
            std::shared_ptr<Block> block = reader.next();
            if (!block)
                break;
            ++stats.blocks;
            inFlight.push_back(block);
            pool.submit(block);
        }
    };
    auto waitFor = [&](const Block& block) {
        pool.wait(block, [&] { report(); });
        throwBlockError(block);
    };

    // The window of joins into `block`: in step anywhere from its warm-up on, otherwise from half its lead on,
    // where its reservoir is what the stream can offer more often than in a few frames.
    auto windowFor = [&](const Block& block, const EncodedRun& run) {
        StreamJoiner::Window window;
        window.sameFrom = run.firstFrame + o.warmupFrames;
        window.otherFrom = std::max(window.sameFrom, block.nominal - o.leadFrames / 2);
        window.until = block.nominal + std::min<long long>(o.joinChoices, o.lookaheadFrames - flushFrames);
        if (run.withoutReservoir)
            window.sameFrom = window.until; // never in step
        return window;
    };
    // The block encoded again on the next free worker, the others going on meanwhile: from further back,
    // taking the sound before it from the block before, or without a reservoir, whose frames need none.
    std::shared_ptr<Block> previous;
    auto startAgain = [&](const Block& before, const Block& block, bool withoutReservoir) {
        auto again = std::make_shared<Block>();
        again->nominal = block.nominal;
        again->withoutReservoir = withoutReservoir;
        again->firstFrame =
            withoutReservoir ? block.firstFrame : std::max(before.firstFrame, block.firstFrame - 2LL * o.leadFrames);
        const auto lead = static_cast<std::size_t>(block.firstFrame - again->firstFrame) * inputPerFrame;
        const auto from = static_cast<std::size_t>(again->firstFrame - before.firstFrame) * inputPerFrame;
        auto splice = [&](auto& samples, const auto& earlier, const auto& own) {
            const auto c = static_cast<std::size_t>(m_channels);
            samples.assign(earlier.begin() + static_cast<std::ptrdiff_t>(from * c),
                           earlier.begin() + static_cast<std::ptrdiff_t>((from + lead) * c));
            samples.insert(samples.end(), own.begin(), own.end());
        };
        if (block.floats.empty())
            splice(again->shorts, before.shorts, block.shorts);
        else
            splice(again->floats, before.floats, block.floats);
        again->pcmFrames = block.pcmFrames + lead;
        pool.submit(again, true);
        ++stats.blocksRestarted;
        if (withoutReservoir)
            ++stats.blocksWithoutReservoir;
        return again;
    };
    auto finishAgain = [&](const std::shared_ptr<Block>& again) {
        topUp();
        waitFor(*again);
        return std::shared_ptr<const EncodedRun>(again->run);
    };
    // A block whose frames will find no room after the one before it is encoded again from further back
    // at once, while the joins before it are still being made.
    auto lookAhead = [&](const std::shared_ptr<Block>& joining) {
        const Block* before = previous.get();
        for (std::size_t i = 0; i <= inFlight.size(); ++i) {
            const std::shared_ptr<Block>& block = i == 0 ? joining : inFlight[i - 1];
            if (!pool.isDone(*block))
                break;
            if (before && !block->looked && o.joinChoices > 0 && before->firstFrame < block->firstFrame
                && before->error.empty() && !before->outOfMemory && block->error.empty() && !block->outOfMemory) {
                block->looked = true;
                if (!StreamJoiner::likelyJoins(*before->run, *block->run, windowFor(*block, *block->run)))
                    block->again = startAgain(*before, *block, false);
            }
            before = block.get();
        }
    };
    auto join = [&](const std::shared_ptr<Block>& block) {
        if (block->nominal == 0) {
            joiner.start(*block->run);
            return;
        }
        std::shared_ptr<const EncodedRun> run = block->run;
        StreamJoiner::Join found;
        if (o.joinChoices > 0) {
            found = joiner.findJoin(*run, windowFor(*block, *run));
            // A run from further back has had longer to come into step, and its reservoir to meet the stream's.
            // Only where no join fits: an encoder from further back costs a block's time, and may still not
            // come into step.
            const bool worthAgain = found.frame < 0;
            if (worthAgain && !block->again && previous->firstFrame < block->firstFrame)
                block->again = startAgain(*previous, *block, false);
            if (worthAgain && block->again) {
                const StreamJoiner::Join first = found;
                std::shared_ptr<const EncodedRun> again = finishAgain(block->again);
                const StreamJoiner::Join second = joiner.findJoin(*again, windowFor(*block, *again));
                if (second.frame >= 0 && (first.frame < 0 || second.same || second.distance < first.distance)) {
                    run = again;
                    found = second;
                }
            }
        }
        if (found.frame < 0) {
            run = finishAgain(startAgain(*previous, *block, true));
            StreamJoiner::Window window = windowFor(*block, *run);
            window.otherFrom = block->nominal;
            window.until = std::max(window.until, block->nominal + 1);
            found = joiner.findJoin(*run, window);
            if (found.frame < 0) {
                window.windowsMust = false;
                found = joiner.findJoin(*run, window);
            }
            if (found.frame < 0)
                fail("cannot join the encoded blocks at frame " + std::to_string(block->nominal));
        }
        joiner.append(*run, found);
        report();
    };

    for (;;) {
        topUp();
        if (inFlight.empty())
            break;
        std::shared_ptr<Block> block = std::move(inFlight.front());
        inFlight.pop_front();
        waitFor(*block);
        lookAhead(block);
        join(block);
        // Its samples are kept until the next join, which may encode part of them again.
        previous = std::move(block);
    }
    stats.inputFrames = reader.inputFrames();
    if (joiner.musicFrames() == 0 && stats.blocks == 0)
        return stats; // no samples: the caller reports it
    joiner.finish();
    stats.mp3Frames = joiner.framesWritten();
    stats.joinsInStep = joiner.stats().same;
    stats.joinsRepacked = joiner.stats().different;
    stats.windowsUnmatched = joiner.stats().windowsUnmatched;
    if (m_progress)
        m_progress(stats.inputFrames);
    return stats;
}

} // namespace l3
