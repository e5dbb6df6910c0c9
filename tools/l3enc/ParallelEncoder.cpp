#include "ParallelEncoder.h"

#include "Mp3Frames.h"
#include "ToolSupport.h"

#include <lame/lame.h>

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
    long long firstFrame = 0; // the stream's frame number of this block's first frame
    bool last = false;
    bool withoutReservoir = false;
    std::vector<short> shorts;
    std::vector<float> floats;
    std::size_t pcmFrames = 0;

    std::vector<Mp3Frame> frames;        // music frames, the Info frame taken off
    std::vector<std::uint8_t> infoFrame; // the Info frame as the run wrote it first
    std::vector<std::uint8_t> finalTag;  // the Info frame as the run completed it
    std::string error;
    bool outOfMemory = false;
    bool done = false;
};

void encodeBlock(Block& block, int channels, const ParallelEncoder::EncoderFactory& makeEncoder, bool withoutReservoir)
{
    LameHandle lame = makeEncoder(withoutReservoir);
    constexpr std::size_t Chunk = 8192;
    std::vector<std::uint8_t> mp3;
    std::vector<unsigned char> buffer(Chunk * 5 / 4 + 7200);
    const int bufferSize = static_cast<int>(buffer.size());
    const bool useFloat = !block.floats.empty();
    for (std::size_t at = 0; at < block.pcmFrames; at += Chunk) {
        const int n = static_cast<int>(std::min(Chunk, block.pcmFrames - at));
        const std::size_t offset = at * static_cast<std::size_t>(channels);
        int bytes = 0;
        if (channels == 2) {
            bytes = useFloat ? lame_encode_buffer_interleaved_ieee_float(lame.get(), block.floats.data() + offset, n,
                                                                         buffer.data(), bufferSize)
                             : lame_encode_buffer_interleaved(lame.get(), block.shorts.data() + offset, n,
                                                              buffer.data(), bufferSize);
        } else {
            bytes = useFloat ? lame_encode_buffer_ieee_float(lame.get(), block.floats.data() + offset, nullptr, n,
                                                             buffer.data(), bufferSize)
                             : lame_encode_buffer(lame.get(), block.shorts.data() + offset, nullptr, n, buffer.data(),
                                                  bufferSize);
        }
        if (bytes < 0)
            fail("libmp3lame failed while encoding (code " + std::to_string(bytes) + ")");
        mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + bytes);
    }
    const int tail = lame_encode_flush(lame.get(), buffer.data(), bufferSize);
    if (tail < 0)
        fail("libmp3lame failed while finishing (code " + std::to_string(tail) + ")");
    mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + tail);

    block.finalTag.resize(8192);
    block.finalTag.resize(lame_get_lametag_frame(lame.get(), block.finalTag.data(), block.finalTag.size()));

    ParsedFrames parsed = splitFrames(mp3.data(), mp3.size());
    if (!parsed.error.empty() || parsed.frames.empty())
        fail("cannot join the encoded blocks: " + (parsed.error.empty() ? "no frames" : parsed.error));
    // The run's first frame is the placeholder of its Info frame, unless its frames are too small to hold one.
    block.infoFrame.clear();
    if (!block.finalTag.empty()) {
        const std::size_t infoBytes = static_cast<std::size_t>(parsed.frames.front().header.frameBytes);
        block.infoFrame.assign(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(infoBytes));
        parsed.frames.erase(parsed.frames.begin());
    }
    block.frames = std::move(parsed.frames);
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

    void wait(const Block& block)
    {
        std::unique_lock lock(m_mutex);
        m_blockDone.wait(lock, [&] { return block.done; });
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
}

int ParallelEncoder::availableWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

bool ParallelEncoder::worthwhile(const ParallelOptions& options, long long inputFrames, int samplesPerFrame)
{
    if (options.workers < 2)
        return false;
    return inputFrames < 0 || inputFrames >= 3LL * options.blockFrames * samplesPerFrame;
}

ParallelStats ParallelEncoder::run(PcmSource& source, Mp3Sink& sink)
{
    ParallelStats stats;
    int samplesPerFrame = 0;
    {
        // Made here first, so libmp3lame's shared tables are set up before any worker starts.
        LameHandle probe = m_makeEncoder(false);
        samplesPerFrame = lame_get_framesize(probe.get());
    }
    // Warm-up and lookahead count in 1152 samples: twice the frames where a frame holds one granule.
    ParallelOptions o = m_options;
    if (samplesPerFrame < 1152) {
        o.warmupFrames *= 2;
        o.lookaheadFrames *= 2;
    }
    const auto spf = static_cast<std::size_t>(samplesPerFrame);
    const auto channels = static_cast<std::size_t>(m_channels);
    const std::size_t span =
        static_cast<std::size_t>(o.blockFrames + o.warmupFrames + o.joinChoices + o.lookaheadFrames) * spf;
    const std::size_t stride = static_cast<std::size_t>(o.blockFrames) * spf;
    const bool useFloat = source.isFloat();

    WorkerPool pool(o.workers,
                    [this](Block& block) { encodeBlock(block, m_channels, m_makeEncoder, block.withoutReservoir); });

    std::vector<short> carryShorts;
    std::vector<float> carryFloats;
    long long nextFirstFrame = 0;
    bool ended = false;
    auto readBlock = [&]() -> std::shared_ptr<Block> {
        auto block = std::make_shared<Block>();
        block->firstFrame = nextFirstFrame;
        auto fill = [&](auto& samples, auto& carry) {
            samples = std::move(carry);
            std::size_t have = samples.size() / channels;
            samples.resize(span * channels);
            while (have < span) {
                const std::size_t got = source.read(samples.data() + have * channels, span - have);
                if (got == 0)
                    break;
                stats.inputFrames += static_cast<long long>(got);
                have += got;
            }
            samples.resize(have * channels);
            block->pcmFrames = have;
            block->last = have < span;
            if (!block->last)
                carry.assign(samples.begin() + static_cast<std::ptrdiff_t>(stride * channels), samples.end());
        };
        if (useFloat)
            fill(block->floats, carryFloats);
        else
            fill(block->shorts, carryShorts);
        if (block->pcmFrames == 0)
            return nullptr;
        nextFirstFrame += o.blockFrames;
        ++stats.blocks;
        return block;
    };

    FramePacker packer;
    std::vector<std::uint8_t> out;
    long long streamBytes = 0;
    std::uint16_t musicCrc = 0;
    std::size_t infoBytes = 0;
    auto emit = [&](bool all) {
        out.clear();
        packer.take(out, all);
        if (out.empty())
            return;
        sink.write(out.data(), out.size());
        streamBytes += static_cast<long long>(out.size());
        if (infoBytes > 0)
            musicCrc = lameTagCrc(out.data(), out.size(), musicCrc);
        if (m_progress)
            m_progress(std::min(stats.inputFrames, packer.framesWritten() * samplesPerFrame));
    };
    auto appendAll = [&](const Block& block, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!packer.append(block.frames[i]))
                fail("cannot join the encoded blocks: frame " + std::to_string(block.firstFrame + i) + " does not fit");
        }
    };

    // Blocks read and handed to the workers, in stream order; at most a few per worker, to bound memory.
    std::deque<std::shared_ptr<Block>> inFlight;
    const std::size_t maxInFlight = static_cast<std::size_t>(2 * o.workers);
    auto topUp = [&] {
        while (!ended && inFlight.size() < maxInFlight) {
            std::shared_ptr<Block> block = readBlock();
            if (!block) {
                ended = true;
                break;
            }
            ended = block->last;
            inFlight.push_back(block);
            pool.submit(block);
        }
    };
    // Encodes a block again on the next free worker, keeping the others busy meanwhile.
    auto encodeAgain = [&](const std::shared_ptr<Block>& run) {
        pool.submit(run, true);
        topUp();
        pool.wait(*run);
        throwBlockError(*run);
    };

    std::shared_ptr<Block> previous;
    std::size_t previousNext = 0; // previous block's first frame not yet appended

    // A join frame from the warm-up on at which the previous block's frames so far leave `run`'s frame at
    // least the reservoir its own encoder gave it, and (when `windowsMust`) the windows meet. Of those, the
    // one where the two runs' reservoirs are closest: a run with much less than the previous one starves
    // the frames after the join, where a single run would have had bits to spend.
    struct Join
    {
        long long frame = -1;
        long long shortfall = 0; // reservoir the previous run offers beyond what this one had saved
    };
    auto findJoin = [&](const Block& run, long long nominalStart, int choices, bool windowsMust) {
        Join best;
        for (int choice = 0; choice < choices; ++choice) {
            const long long join = nominalStart + o.warmupFrames + choice;
            const auto at = static_cast<std::size_t>(join - run.firstFrame);
            const auto previousEnd = static_cast<std::size_t>(join - previous->firstFrame);
            if (at >= run.frames.size() || previousEnd > previous->frames.size())
                break;
            FramePacker::State state = packer.state();
            bool ok = true;
            for (std::size_t i = previousNext; ok && i < previousEnd; ++i) {
                ok = FramePacker::fits(state, previous->frames[i]);
                FramePacker::advance(state, previous->frames[i]);
            }
            // Windows that do not meet at the join leave aliasing the decoder cannot cancel: a click.
            const Mp3Frame& frame = run.frames[at];
            const bool windowsMeet = previous->frames[previousEnd - 1].endWindows == run.frames[at - 1].endWindows;
            if (!ok || (windowsMust && !windowsMeet) || !FramePacker::startsInTime(state, frame)
                || !FramePacker::fits(state, frame))
                continue;
            const long long offered =
                std::min<long long>(state.areaStart - state.fill, frame.header.maxMainDataBegin());
            const long long shortfall = offered - frame.mainDataBegin;
            if (best.frame < 0 || shortfall < best.shortfall)
                best = {join, shortfall};
        }
        return best;
    };
    // The same block's sound from `lead` frames earlier, taken from the previous block, encoded again.
    auto restart = [&](const Block& current, int lead) {
        auto run = std::make_shared<Block>();
        run->firstFrame = current.firstFrame - lead;
        run->last = current.last;
        const auto from = static_cast<std::size_t>(run->firstFrame - previous->firstFrame) * spf * channels;
        const auto to = static_cast<std::size_t>(current.firstFrame - previous->firstFrame) * spf * channels;
        auto splice = [&](auto& samples, const auto& before, const auto& own) {
            samples.assign(before.begin() + static_cast<std::ptrdiff_t>(from),
                           before.begin() + static_cast<std::ptrdiff_t>(to));
            samples.insert(samples.end(), own.begin(), own.end());
        };
        if (useFloat)
            splice(run->floats, previous->floats, current.floats);
        else
            splice(run->shorts, previous->shorts, current.shorts);
        run->pcmFrames = current.pcmFrames + static_cast<std::size_t>(lead) * spf;
        encodeAgain(run);
        return run;
    };

    auto join = [&](std::shared_ptr<Block> current) {
        if (!previous) {
            // Completed at the end.
            sink.write(current->infoFrame.data(), current->infoFrame.size());
            infoBytes = current->infoFrame.size();
            streamBytes += static_cast<long long>(infoBytes);
            previous = std::move(current);
            return;
        }
        const long long nominalStart = current->firstFrame;
        Join best = findJoin(*current, nominalStart, o.joinChoices, true);
        // A run that started earlier has more time to reach the previous one's reservoir: silence or a
        // full reservoir brings two runs of the same sound into step. The padding pattern repeats every
        // 49 frames, so frame sizes stay those of one run.
        for (int lead = 49; best.frame < 0 && lead <= o.blockFrames && lead <= 98; lead += 49) {
            std::shared_ptr<Block> run = restart(*current, lead);
            ++stats.blocksRestarted;
            best = findJoin(*run, nominalStart, o.joinChoices, true);
            if (best.frame >= 0)
                current = std::move(run);
        }
        if (best.frame < 0) {
            // A run without a reservoir needs none, so its frames always follow.
            ++stats.blocksWithoutReservoir;
            auto run = std::make_shared<Block>();
            run->firstFrame = current->firstFrame;
            run->last = current->last;
            run->withoutReservoir = true;
            run->shorts = current->shorts;
            run->floats = current->floats;
            run->pcmFrames = current->pcmFrames;
            encodeAgain(run);
            current = std::move(run);
            best = findJoin(*current, nominalStart, o.joinChoices, true);
            if (best.frame < 0) {
                ++stats.windowsUnmatched;
                best = findJoin(*current, nominalStart, 1, false);
            }
            if (best.frame < 0)
                fail("cannot join the encoded blocks at frame " + std::to_string(nominalStart));
        }
        const long long joinAt = best.frame;
        if (joinAt > nominalStart + o.warmupFrames)
            ++stats.joinsMoved;
        appendAll(*previous, previousNext, static_cast<std::size_t>(joinAt - previous->firstFrame));
        emit(false);
        // Its sound stays until the next join, which may encode part of it again.
        previousNext = static_cast<std::size_t>(joinAt - current->firstFrame);
        previous = std::move(current);
    };

    for (;;) {
        topUp();
        if (inFlight.empty())
            break;
        std::shared_ptr<Block> block = std::move(inFlight.front());
        inFlight.pop_front();
        pool.wait(*block);
        throwBlockError(*block);
        join(block);
    }
    if (!previous)
        return stats; // no samples: the caller reports it
    appendAll(*previous, previousNext, previous->frames.size());
    emit(true);
    stats.mp3Frames = packer.framesWritten();

    if (infoBytes == 0)
        return stats;
    std::vector<std::uint8_t> tag = previous->finalTag;
    if (tag.size() != infoBytes || !completeInfoTag(tag, stats.mp3Frames, streamBytes, musicCrc))
        fail("cannot complete the Info frame of the joined stream");
    sink.rewriteStart(tag.data(), tag.size());
    return stats;
}

} // namespace l3
