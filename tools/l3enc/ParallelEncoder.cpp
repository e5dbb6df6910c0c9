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
#include <limits>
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
    bool longLead = false; // its encoder starts from further back, where the short lead does not come into step
    std::vector<short> shorts;
    std::vector<float> floats;
    std::size_t pcmFrames = 0;

    std::size_t ownFrom = 0, ownTo = 0; // the input frames of its own that count as progress, once
    std::shared_ptr<EncodedRun> run;
    std::shared_ptr<Block> again; // the same block with the other lead, started as soon as it looked needed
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
    m_options.furtherFrames = std::max(0, m_options.furtherFrames);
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

    // Where block `nominal`'s encoder starts with the usual lead, and with the long one: back to where the
    // block before it starts with the usual lead, at most `furtherFrames` further.
    static long long shortStart(const ParallelOptions& options, long long nominal)
    {
        return nominal == 0 ? 0 : std::max(0LL, nominal - options.leadFrames);
    }
    static long long longStart(const ParallelOptions& options, long long nominal)
    {
        if (nominal == 0)
            return 0;
        return std::max(shortStart(options, nominal - options.blockFrames),
                        shortStart(options, nominal) - options.furtherFrames);
    }

    // The next block, or nothing at the end of the input.
    std::shared_ptr<Block> next(bool longLead)
    {
        if (m_ended)
            return nullptr;
        auto block = std::make_shared<Block>();
        block->nominal = m_next * m_options.blockFrames;
        block->longLead = longLead && longStart(m_options, block->nominal) < shortStart(m_options, block->nominal);
        block->firstFrame =
            block->longLead ? longStart(m_options, block->nominal) : shortStart(m_options, block->nominal);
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

    // Whether a join takes its block's run from further back straight away: after the second block in a few
    // whose run with the usual lead found no join (a single one is only encoded again itself). When runs from further
    // back have come into step a few times in a row (twice as many each time the usual lead fails again), one block a
    // few blocks on tries the usual lead, and where it joins, the usual lead returns a few blocks after that. The
    // delays let the blocks in flight be begun as they will be joined, so that a material that never comes into step
    // with the usual lead is encoded about once. Decided from the joins alone, so the stream stays the same on any
    // number of cores; `guessLong` only picks which run to start first, from the blocks encoded ahead.
    constexpr long long Never = std::numeric_limits<long long>::max();
    constexpr long long SwitchDelay = 8; // blocks; more than two cores keep in flight
    bool longLead = false;
    long long trialAt = Never;   // the block that tries the usual lead
    long long shortFrom = Never; // the block the usual lead returns at
    int inStepInARow = 0;
    int returnAfter = std::max(1, o.inStepToReturn);
    bool failedBefore = false;
    long long lastFailure = -1; // the last block whose usual lead found no join
    bool guessLong = false;
    long long nextBlock = 0;
    auto leadsFurther = [&](long long index) { return longLead && index != trialAt && index < shortFrom; };
    std::deque<std::shared_ptr<Block>> inFlight;
    const std::size_t maxInFlight = static_cast<std::size_t>(o.workers) + 3;
    auto topUp = [&] {
        while (inFlight.size() < maxInFlight) {
            std::shared_ptr<Block> block = reader.next(leadsFurther(nextBlock) || guessLong);
            if (!block)
                break;
            ++stats.blocks;
            ++nextBlock;
            inFlight.push_back(block);
            pool.submit(block);
        }
    };
    auto waitFor = [&](const Block& block) {
        pool.wait(block, [&] { report(); });
        throwBlockError(block);
    };

    // The window of joins into `block`: in step anywhere from its warm-up on, otherwise from half its lead on
    // (half the longer one, for a run begun further back), where its reservoir is what the stream can offer
    // more often than in a few frames.
    auto windowFor = [&](const Block& block, const EncodedRun& run) {
        StreamJoiner::Window window;
        window.sameFrom = run.firstFrame + o.warmupFrames;
        const bool further = !run.withoutReservoir && run.firstFrame < BlockReader::shortStart(o, block.nominal);
        window.otherFrom =
            std::max(window.sameFrom, block.nominal - (o.leadFrames + (further ? o.furtherFrames : 0)) / 2);
        window.until = block.nominal + std::min<long long>(o.joinChoices, o.lookaheadFrames - flushFrames);
        if (run.withoutReservoir)
            window.sameFrom = window.until; // never in step
        return window;
    };
    // The block encoded again on the next free worker, the others going on meanwhile: with the other lead,
    // taking the sound before it from the block before, or without a reservoir, whose frames need none.
    std::shared_ptr<Block> previous;
    auto startAgain = [&](const Block& before, const Block& block, long long firstFrame, bool withoutReservoir) {
        auto again = std::make_shared<Block>();
        again->nominal = block.nominal;
        again->withoutReservoir = withoutReservoir;
        again->longLead = !withoutReservoir && firstFrame < BlockReader::shortStart(o, block.nominal);
        again->firstFrame = firstFrame;
        const auto c = static_cast<std::size_t>(m_channels);
        auto splice = [&](auto& samples, const auto& earlier, const auto& own) {
            if (firstFrame >= block.firstFrame) {
                const auto skip = static_cast<std::size_t>(firstFrame - block.firstFrame) * inputPerFrame;
                samples.assign(own.begin() + static_cast<std::ptrdiff_t>(skip * c), own.end());
                return;
            }
            const auto lead = static_cast<std::size_t>(block.firstFrame - firstFrame) * inputPerFrame;
            const auto from = static_cast<std::size_t>(firstFrame - before.firstFrame) * inputPerFrame;
            samples.assign(earlier.begin() + static_cast<std::ptrdiff_t>(from * c),
                           earlier.begin() + static_cast<std::ptrdiff_t>((from + lead) * c));
            samples.insert(samples.end(), own.begin(), own.end());
        };
        if (block.floats.empty())
            splice(again->shorts, before.shorts, block.shorts);
        else
            splice(again->floats, before.floats, block.floats);
        again->pcmFrames = (block.floats.empty() ? again->shorts.size() : again->floats.size()) / c;
        pool.submit(again, true);
        return again;
    };
    auto finishAgain = [&](const std::shared_ptr<Block>& again) {
        topUp();
        waitFor(*again);
        return std::shared_ptr<const EncodedRun>(again->run);
    };
    auto hasLongLead = [&](const Block& block) {
        return BlockReader::longStart(o, block.nominal) < BlockReader::shortStart(o, block.nominal);
    };
    // The block's run with the usual lead or the long one, whichever was started first.
    auto runWith = [&](const std::shared_ptr<Block>& block, bool wantLong) {
        if (block->longLead == wantLong)
            return std::shared_ptr<const EncodedRun>(block->run);
        if (!block->again) {
            const long long from =
                wantLong ? BlockReader::longStart(o, block->nominal) : BlockReader::shortStart(o, block->nominal);
            block->again = startAgain(*previous, *block, from, false);
        }
        return finishAgain(block->again);
    };
    // A block with the usual lead whose frames will find no room after the one before it is encoded again
    // from further back at once, while the joins before it are still being made.
    auto lookAhead = [&](const std::shared_ptr<Block>& joining) {
        const Block* before = previous.get();
        for (std::size_t i = 0; i <= inFlight.size(); ++i) {
            const std::shared_ptr<Block>& block = i == 0 ? joining : inFlight[i - 1];
            if (!pool.isDone(*block))
                break;
            if (before && !block->looked && o.joinChoices > 0 && !block->longLead && hasLongLead(*block)
                && before->error.empty() && !before->outOfMemory && block->error.empty() && !block->outOfMemory) {
                block->looked = true;
                if (leadsFurther(block->nominal / o.blockFrames)
                    || !StreamJoiner::likelyJoins(*before->run, *block->run, windowFor(*block, *block->run))) {
                    guessLong = true;
                    if (!block->again)
                        block->again = startAgain(*before, *block, BlockReader::longStart(o, block->nominal), false);
                }
            }
            before = block.get();
        }
    };
    auto join = [&](const std::shared_ptr<Block>& block) {
        if (block->nominal == 0) {
            joiner.start(*block->run);
            return;
        }
        const bool canLong = hasLongLead(*block);
        const long long index = block->nominal / o.blockFrames;
        if (longLead && index >= shortFrom) {
            longLead = false;
            shortFrom = Never;
        }
        const bool fromFurther = leadsFurther(index) && canLong;
        if (fromFurther)
            ++stats.blocksLongLead;
        std::shared_ptr<const EncodedRun> run;
        StreamJoiner::Join found;
        if (o.joinChoices > 0) {
            run = runWith(block, fromFurther);
            found = joiner.findJoin(*run, windowFor(*block, *run));
            // A run from further back has had longer to come into step, and its reservoir to meet the stream's.
            // Only where no join fits: an encoder from further back costs a block's time, and may still not
            // come into step.
            if (found.frame < 0 && !fromFurther && canLong) {
                ++stats.blocksRestarted;
                std::shared_ptr<const EncodedRun> again = runWith(block, true);
                const StreamJoiner::Join second = joiner.findJoin(*again, windowFor(*block, *again));
                if (second.frame >= 0) {
                    run = again;
                    found = second;
                }
                if (longLead) {
                    // A trial of the usual lead that failed: the next waits twice as long.
                    trialAt = Never;
                    inStepInARow = 0;
                    returnAfter = std::min(2 * returnAfter, 1 << 20);
                } else if (lastFailure >= 0 && index - lastFailure <= SwitchDelay) {
                    // The second failure in a few blocks: the next blocks most likely fail too. Each time
                    // the usual lead returns and fails so again, it waits twice as long to return.
                    longLead = true;
                    trialAt = shortFrom = Never;
                    inStepInARow = 0;
                    if (failedBefore)
                        returnAfter = std::min(2 * returnAfter, 1 << 20);
                    failedBefore = true;
                }
                lastFailure = index;
            } else if (fromFurther) {
                inStepInARow = found.same ? inStepInARow + 1 : 0;
                if (inStepInARow >= returnAfter && trialAt == Never && shortFrom == Never)
                    trialAt = index + SwitchDelay;
            } else if (longLead && index == trialAt) {
                trialAt = Never;
                shortFrom = index + SwitchDelay; // the trial joined
            }
        }
        // A run from further back that found no join either: once more from twice as far, before going
        // without a reservoir, whose frames fit anywhere but sound worse.
        const long long farthest = std::max(BlockReader::shortStart(o, block->nominal - o.blockFrames),
                                            BlockReader::shortStart(o, block->nominal) - 2LL * o.furtherFrames);
        if (found.frame < 0 && o.joinChoices > 0 && canLong && farthest < BlockReader::longStart(o, block->nominal)) {
            ++stats.blocksRestarted;
            run = finishAgain(startAgain(*previous, *block, farthest, false));
            found = joiner.findJoin(*run, windowFor(*block, *run));
        }
        if (found.frame < 0) {
            ++stats.blocksRestarted;
            ++stats.blocksWithoutReservoir;
            run = finishAgain(startAgain(*previous, *block, BlockReader::shortStart(o, block->nominal), true));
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
        guessLong = false;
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
