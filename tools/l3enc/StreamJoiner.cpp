#include "StreamJoiner.h"

#include "ParallelEncoder.h"
#include "ToolSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace l3 {

namespace {

// The prefix with main_data_begin (and so the CRC) cleared: what a frame says apart from where it starts.
std::vector<std::uint8_t> sideInfoWithoutBegin(const Mp3Frame& frame)
{
    std::vector<std::uint8_t> copy = frame.prefix;
    writeMainDataBegin(copy.data(), frame.header, 0);
    return copy;
}

} // namespace

bool sameFrame(const Mp3Frame& a, const Mp3Frame& b)
{
    if (a.header.frameBytes != b.header.frameBytes || a.mainDataBits != b.mainDataBits
        || a.prefix.size() != b.prefix.size())
        return false;
    const auto whole = static_cast<std::size_t>(a.mainDataBits / 8);
    if (!std::equal(a.mainData.begin(), a.mainData.begin() + static_cast<std::ptrdiff_t>(whole), b.mainData.begin()))
        return false;
    // The last byte's bits past the main data are stuffing.
    if (const int rest = static_cast<int>(a.mainDataBits % 8); rest > 0) {
        const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
        if ((a.mainData[whole] & mask) != (b.mainData[whole] & mask))
            return false;
    }
    return sideInfoWithoutBegin(a) == sideInfoWithoutBegin(b);
}

void EncodedRun::take(const std::uint8_t* bytes, std::size_t size)
{
    if (startsWithInfo && !m_infoSeen)
        m_head.insert(m_head.end(), bytes, bytes + size);
    m_splitter.feed(bytes, size);
    if (!m_splitter.error.empty())
        fail("cannot join the encoded blocks: " + m_splitter.error);
    for (Mp3Frame& frame : m_splitter.frames) {
        if (startsWithInfo && !m_infoSeen) {
            // The placeholder, completed at the end.
            m_infoSeen = true;
            m_head.resize(static_cast<std::size_t>(frame.header.frameBytes));
            infoFrame = std::move(m_head);
            m_head = {};
            continue;
        }
        // Laid out as its encoder laid them out, from an empty reservoir.
        levels.push_back(ReservoirLayout::levelBefore(m_state, m_area));
        ReservoirLayout::advance(m_state, m_area, frame);
        m_area += frame.header.areaBytes();
        frames.push_back(std::move(frame));
    }
    m_splitter.frames.clear();
}

long long StepFinder::look(const EncodedRun& before, const EncodedRun& next)
{
    if (m_end >= 0)
        return m_end;
    m_at = std::max({m_at, before.firstFrame, next.firstFrame});
    for (const long long until = std::min(before.endFrame(), next.endFrame()); m_at < until; ++m_at) {
        const Mp3Frame& frame = before.frameAt(m_at);
        if (!sameFrame(frame, next.frameAt(m_at))) {
            m_sameFrom = m_levelFrom = m_apartFrom = -1;
            continue;
        }
        // A frame without main data (digital silence) is the same from any encoder: it shows nothing of
        // the state the runs are in, so it counts towards neither.
        const int counts = frame.mainDataBits > 0 ? 1 : 0;
        if (m_sameFrom < 0) {
            m_sameFrom = m_at;
            m_stretchCount = 0;
        }
        if (m_levelFrom < 0 && before.levelAt(m_at) == next.levelAt(m_at)) {
            m_levelFrom = m_at;
            m_levelCount = 0;
        }
        if (m_levelFrom >= 0)
            m_levelCount += counts;
        if (const long long apart = next.levelAt(m_at) - before.levelAt(m_at); m_apartFrom < 0 || apart != m_apart) {
            m_apartFrom = m_at;
            m_apart = apart;
            m_apartCount = 0;
        }
        if (m_apart != 0)
            m_apartCount += counts;
        if (m_at >= m_stretchFrom)
            m_stretchCount += counts;
        if (m_levelFrom >= 0 && m_levelCount >= StreamJoiner::StepFrames) {
            m_inStepFrom = m_levelFrom;
            return m_end = m_at + 1;
        }
        // With less reservoir than the run before had, the new run's frames find room after its frames. Only
        // a run far below stays apart (measured); one a few bytes off comes into step entirely, if only after
        // hundreds of frames on dense noise, and joining it early gives up the single run's bytes for little.
        const long long stretch = std::max(m_sameFrom, m_stretchFrom);
        if (m_stretchCount >= StretchFrames && before.levelAt(stretch) - next.levelAt(stretch) >= StretchBelowBytes)
            return m_end = m_at + 1;
        if (m_apartCount >= ApartFrames)
            return m_end = m_at + 1;
    }
    return -1;
}

StreamJoiner::StreamJoiner(Mp3Sink& sink)
    : m_sink(sink)
{
}

void StreamJoiner::start(const EncodedRun& first)
{
    write(first.infoFrame.data(), first.infoFrame.size());
    m_infoBytes = first.infoFrame.size(); // the music CRC starts after it
    m_firstFrame = first.firstFrame;
    appendFrames(first, 0);
}

bool StreamJoiner::sameFrames(const EncodedRun& next, std::size_t at, std::size_t nextAt) const
{
    for (int i = 0; i < StepFrames; ++i) {
        if (!sameFrame(m_frames[at + i].content, next.frames[nextAt + i]))
            return false;
    }
    return true;
}

bool StreamJoiner::fitsFrom(const EncodedRun& next, std::size_t at, std::size_t nextAt, std::size_t nextEnd) const
{
    ReservoirLayout::State state = m_frames[at].before;
    long long area = m_frames[at].areaAt;
    for (std::size_t i = nextAt; i < nextEnd; ++i) {
        const Mp3Frame& frame = next.frames[i];
        if (!ReservoirLayout::fits(state, area, frame))
            return false;
        ReservoirLayout::advance(state, area, frame);
        area += frame.header.areaBytes();
    }
    return true;
}

StreamJoiner::Join StreamJoiner::findJoin(const EncodedRun& next, const Window& window) const
{
    Join best;
    const long long lowest = std::max({window.sameFrom, m_firstFrame + 1, next.firstFrame + 1});
    const long long nextEnd = window.nextEnd >= 0 ? std::min(window.nextEnd, next.endFrame()) : next.endFrame();
    const auto nextCount = static_cast<std::size_t>(nextEnd - next.firstFrame);
    const long long until = std::min({window.until, musicFrames() - StepFrames + 1, nextEnd - StepFrames + 1});
    for (long long frame = lowest; frame < until; ++frame) {
        const auto at = static_cast<std::size_t>(frame - m_firstFrame);
        const auto nextAt = static_cast<std::size_t>(frame - next.firstFrame);
        // The frame sizes go on as a single run's.
        if (m_frames[at].content.header.frameBytes != next.frames[nextAt].header.frameBytes)
            continue;
        const bool same = sameFrames(next, at, nextAt);
        // In step: the new run goes on as the run the stream has there would.
        if (frame == window.inStepAt && fitsFrom(next, at, nextAt, nextCount))
            return {frame, true, false, 0};
        // Out of step only late in the lead; where the frames are the same, anywhere from the warm-up on.
        if (frame < window.otherFrom && !same)
            continue;
        if (m_frames[at - 1].content.endWindows != next.frames[nextAt - 1].endWindows)
            continue;
        // The same frames go on as the stream's own for a while; otherwise a run with more than the stream
        // holds starves the frames after the join, one with much less leaves bits unspent: the nearest wins.
        const long long level = ReservoirLayout::levelBefore(m_frames[at].before, m_frames[at].areaAt);
        const long long distance = std::llabs(level - next.levels[nextAt]);
        const bool better =
            best.frame < 0 || (same && !best.sameFrames) || (same == best.sameFrames && distance < best.distance);
        if (better && fitsFrom(next, at, nextAt, nextCount))
            best = {frame, false, same, distance};
    }
    return best;
}

void StreamJoiner::append(const EncodedRun& next, const Join& join)
{
    const auto at = static_cast<std::size_t>(join.frame - m_firstFrame);
    const auto nextAt = static_cast<std::size_t>(join.frame - next.firstFrame);
    cutAt(at);
    appendFrames(next, nextAt);
    if (join.same)
        ++m_stats.same;
    else
        ++m_stats.different;
    // Later joins lay frames out from where this one's main data begins, never before.
    const long long kept = m_frames[at].before.bitsAt / 8;
    std::size_t done = 0;
    while (done < at && m_frames[done].areaAt + m_frames[done].content.header.areaBytes() <= kept)
        ++done;
    flushBefore(done);
}

void StreamJoiner::extend(const EncodedRun& same)
{
    appendFrames(same, static_cast<std::size_t>(musicFrames() - same.firstFrame));
    ++m_stats.extended; // written at the next join, which may still cut into these frames
}

void StreamJoiner::cutAt(std::size_t at)
{
    m_state = m_frames[at].before;
    m_areaEnd = m_frames[at].areaAt;
    m_bytes.resize(m_frames[at].slot);
    m_frames.resize(at);
}

std::span<std::uint8_t> StreamJoiner::areaFrom(const Frame& frame, long long pos)
{
    const auto offset = static_cast<std::size_t>(pos - frame.areaAt);
    return {m_bytes.data() + frame.slot + static_cast<std::size_t>(frame.content.header.prefixBytes()) + offset,
            static_cast<std::size_t>(frame.content.header.areaBytes()) - offset};
}

void StreamJoiner::appendFrames(const EncodedRun& next, std::size_t nextAt)
{
    if (m_frames.empty()) {
        // A run's first frame has no reservoir, and its main data starts at its own area.
        m_areaEnd = 0;
        m_state = {};
    }
    // Main data positions only move on, so the frame holding the last one is the place to look first.
    std::size_t cursor = 0;
    auto area = [&](long long pos) {
        if (cursor >= m_frames.size() || pos < m_frames[cursor].areaAt)
            cursor = static_cast<std::size_t>(std::upper_bound(m_frames.begin(), m_frames.end(), pos,
                                                               [](long long p, const Frame& f) { return p < f.areaAt; })
                                              - m_frames.begin() - 1);
        while (pos - m_frames[cursor].areaAt >= m_frames[cursor].content.header.areaBytes())
            ++cursor;
        return areaFrom(m_frames[cursor], pos);
    };
    for (std::size_t i = nextAt; i < next.frames.size(); ++i) {
        const Mp3Frame& content = next.frames[i];
        if (!ReservoirLayout::fits(m_state, m_areaEnd, content))
            fail("cannot join the encoded blocks at frame " + std::to_string(next.firstFrame + i));
        Frame frame;
        frame.content = content;
        frame.slot = m_bytes.size();
        frame.areaAt = m_areaEnd;
        frame.before = m_state;
        m_bytes.insert(m_bytes.end(), content.prefix.begin(), content.prefix.end());
        m_bytes.resize(m_bytes.size() + static_cast<std::size_t>(content.header.areaBytes()), 0);
        m_frames.push_back(std::move(frame));
        ReservoirLayout::write(m_state, m_areaEnd, content, m_bytes.data() + m_frames.back().slot, area);
        m_areaEnd += content.header.areaBytes();
    }
    m_finalTag = next.finalTag;
}

void StreamJoiner::flushBefore(std::size_t at)
{
    const std::size_t bytes = at < m_frames.size() ? m_frames[at].slot : m_bytes.size();
    write(m_bytes.data(), bytes);
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(bytes));
    m_frames.erase(m_frames.begin(), m_frames.begin() + static_cast<std::ptrdiff_t>(at));
    for (Frame& frame : m_frames)
        frame.slot -= bytes;
    m_firstFrame += static_cast<long long>(at);
    m_written += static_cast<long long>(at);
}

void StreamJoiner::finish()
{
    if (!m_frames.empty()) {
        // libmp3lame fills what is left of the reservoir at the end.
        std::size_t cursor = m_frames.size() - 1;
        ReservoirLayout::close(m_state, m_areaEnd, [&](long long pos) {
            while (cursor > 0 && pos < m_frames[cursor].areaAt)
                --cursor;
            while (pos - m_frames[cursor].areaAt >= m_frames[cursor].content.header.areaBytes())
                ++cursor;
            return areaFrom(m_frames[cursor], pos);
        });
    }
    flushBefore(m_frames.size());
    if (m_infoBytes == 0)
        return;
    std::vector<std::uint8_t> tag = m_finalTag;
    if (tag.size() != m_infoBytes || !completeInfoTag(tag, m_written, m_streamBytes, m_musicCrc))
        fail("cannot complete the Info frame of the joined stream");
    m_sink.rewriteStart(tag.data(), tag.size());
}

void StreamJoiner::write(const std::uint8_t* bytes, std::size_t size)
{
    if (size == 0)
        return;
    m_sink.write(bytes, size);
    m_streamBytes += static_cast<long long>(size);
    if (m_infoBytes > 0)
        m_musicCrc = lameTagCrc(bytes, size, m_musicCrc);
}

} // namespace l3
