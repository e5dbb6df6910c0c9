#include "CoderFixtures.h"
#include "EncodeQuality.h"
#include "FileSizeLimit.h"
#include "TempCwd.h"

#include "Mp3Frames.h"
#include "ParallelEncoder.h"
#include "ReservoirLayout.h"
#include "StreamJoiner.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <lame/lame.h>
#include <sndfile.h>

#include <optional>
#include <span>

using namespace Qt::StringLiterals;

namespace {

const auto Wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

std::vector<std::uint8_t> bytesOf(const QByteArray& data)
{
    return {data.begin(), data.end()};
}

QByteArray fromBytes(const std::vector<std::uint8_t>& data)
{
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// Encodes `seconds` of music-like sound with l3enc.exe and returns the MP3 bytes (empty on failure).
QByteArray encodeWithTool(const std::vector<short>& samples, int rate, int channels, const QStringList& switches,
                          QByteArray* err = nullptr, int format = Wav16)
{
    writeSound(u"in.wav"_s, format, rate, channels, samples);
    const ToolRun run = runTool(l3encPath(), QStringList{u"in.wav"_s, u"out.mp3"_s} + switches);
    if (err)
        *err = run.err;
    return run.exitCode == 0 ? readBytes(u"out.mp3"_s) : QByteArray();
}

class MemorySource : public l3::PcmSource
{
public:
    // `seekable`: as a file whose length is known, where every block's run reads its own sound.
    explicit MemorySource(const std::vector<short>& samples, int channels, bool seekable = false)
        : m_samples(samples)
        , m_channels(static_cast<std::size_t>(channels))
        , m_seekable(seekable)
    {
    }
    bool isFloat() const override { return false; }
    std::size_t read(short* samples, std::size_t frames) override
    {
        const std::size_t n = std::min(frames, (m_samples.size() - m_at) / m_channels);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(m_at), n * m_channels, samples);
        m_at += n * m_channels;
        return n;
    }
    std::size_t read(float*, std::size_t) override { return 0; }
    long long length() const override
    {
        return m_seekable ? static_cast<long long>(m_samples.size() / m_channels) : -1;
    }
    std::size_t readAt(long long frame, short* samples, std::size_t frames) override
    {
        const auto from = std::min(static_cast<std::size_t>(frame) * m_channels, m_samples.size());
        const std::size_t n = std::min(frames, (m_samples.size() - from) / m_channels);
        std::copy_n(m_samples.begin() + static_cast<std::ptrdiff_t>(from), n * m_channels, samples);
        return n;
    }

private:
    const std::vector<short>& m_samples;
    std::size_t m_channels;
    bool m_seekable;
    std::size_t m_at = 0;
};

class MemorySink : public l3::Mp3Sink
{
public:
    void write(const std::uint8_t* bytes, std::size_t size) override
    {
        stream.append(fromBytes({bytes, bytes + size}));
    }
    void rewriteStart(const std::uint8_t* bytes, std::size_t size) override
    {
        stream.replace(0, static_cast<qsizetype>(size), fromBytes({bytes, bytes + size}));
    }
    QByteArray stream;
};

l3::ParallelEncoder::EncoderFactory lameFactory(int rate, int channels, int kbps, bool crc)
{
    return [=] {
        l3::LameHandle lame(lame_init());
        lame_set_num_channels(lame.get(), channels);
        lame_set_in_samplerate(lame.get(), rate);
        lame_set_out_samplerate(lame.get(), rate);
        lame_set_VBR(lame.get(), vbr_off);
        lame_set_brate(lame.get(), kbps);
        if (channels == 1)
            lame_set_mode(lame.get(), MONO);
        lame_set_error_protection(lame.get(), crc ? 1 : 0);
        lame_set_bWriteVbrTag(lame.get(), 1);
        if (lame_init_params(lame.get()) < 0)
            qFatal("libmp3lame refused the test settings");
        return lame;
    };
}

// One run of an encoder over the whole sound, as l3enc's serial path makes it; with `completeTag`, its
// Info frame completed in place, as l3enc writes it.
std::vector<unsigned char> encodeOnce(lame_global_flags* lame, std::vector<short> sound, int channels, bool completeTag)
{
    std::vector<unsigned char> out(sound.size() * 2 + 16384);
    const auto frames = static_cast<int>(sound.size() / static_cast<std::size_t>(channels));
    int size =
        channels == 2
            ? lame_encode_buffer_interleaved(lame, sound.data(), frames, out.data(), static_cast<int>(out.size()))
            : lame_encode_buffer(lame, sound.data(), nullptr, frames, out.data(), static_cast<int>(out.size()));
    size += lame_encode_flush(lame, out.data() + size, static_cast<int>(out.size()) - size);
    if (completeTag)
        lame_get_lametag_frame(lame, out.data(), out.size());
    out.resize(static_cast<std::size_t>(size));
    return out;
}

// Every protected frame's CRC is the one its header and side information give.
bool crcsHold(const std::vector<l3::Mp3Frame>& frames)
{
    for (const l3::Mp3Frame& frame : frames) {
        if (!frame.header.crc)
            continue;
        const std::uint16_t stored = static_cast<std::uint16_t>(frame.prefix[4] << 8 | frame.prefix[5]);
        if (l3::frameCrc(frame.prefix.data(), frame.header) != stored)
            return false;
    }
    return true;
}

// A frame of `mainDataBytes` main data, its part2_3_length fields spread over its granules and channels.
l3::Mp3Frame frameOf(std::vector<std::uint8_t> header, int mainDataBytes, int mainDataBegin)
{
    l3::Mp3Frame frame;
    frame.header = *l3::parseHeader(header.data());
    frame.prefix = header;
    frame.prefix.resize(static_cast<std::size_t>(frame.header.prefixBytes()), 0);
    const bool mpeg1 = frame.header.mpegVersion == 1;
    const int mono = frame.header.channels == 1;
    int bit = 32 + (mpeg1 ? 9 + (mono ? 5 : 3) + 4 * frame.header.channels : 8 + (mono ? 1 : 2));
    const int blocks = frame.header.granules * frame.header.channels;
    int bits = mainDataBytes * 8;
    for (int block = 0; block < blocks; ++block, bit += mpeg1 ? 59 : 63) {
        const int length = std::min(bits, 4095);
        bits -= length;
        for (int i = 0; i < 12; ++i) {
            if ((length >> (11 - i)) & 1)
                frame.prefix[static_cast<std::size_t>((bit + i) / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> ((bit + i) % 8));
        }
    }
    frame.mainData.assign(static_cast<std::size_t>(mainDataBytes), 0x5A);
    frame.mainDataBegin = mainDataBegin;
    return frame;
}

// The Info/LAME frame's four CRC bytes (music, then the tag's own), the only ones a join may change.
QByteArray withoutTagCrcs(QByteArray infoFrame)
{
    const qsizetype lame = infoFrame.indexOf("LAME");
    return lame < 0 ? QByteArray() : infoFrame.remove(lame + 32, 4);
}

// White noise, the same on both channels, as a mono recording saved as stereo gives: every sample counts,
// and the two channels code as one.
std::vector<short> sameNoiseOnBoth(int rate, double seconds)
{
    std::vector<short> samples(static_cast<std::size_t>(rate * seconds) * 2);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        state = state * 1664525u + 1013904223u;
        samples[i] = samples[i + 1] = static_cast<short>(static_cast<int>(state >> 16) - 32768) / 2;
    }
    return samples;
}

// The number before `word` in l3enc's --stats line, or -1.
int statsCount(const QByteArray& err, const char* word)
{
    const qsizetype line = err.indexOf("stats: ");
    const qsizetype at = err.indexOf(word, line);
    if (line < 0 || at < 0)
        return -1;
    qsizetype start = at - 1;
    while (start > 0 && err[start - 1] >= '0' && err[start - 1] <= '9')
        --start;
    return err.mid(start, at - 1 - start).toInt();
}

} // namespace

class TestL3encParallel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repackingKeepsEveryFrame_data();
    void repackingKeepsEveryFrame();
    void infoTagIsCompletedAsLameDoes_data();
    void infoTagIsCompletedAsLameDoes();
    void splitterRefusesBrokenStreams_data();
    void splitterRefusesBrokenStreams();
    void packerKeepsFramesToTheirOwnBytes_data();
    void packerKeepsFramesToTheirOwnBytes();
    void joinedStreamIsValid_data();
    void joinedStreamIsValid();
    void stepFinderWaitsForTheReservoir_data();
    void stepFinderWaitsForTheReservoir();
    void joinLooksAtSettledFramesOnly_data();
    void joinLooksAtSettledFramesOnly();
    void sameFromFileAndStream_data();
    void sameFromFileAndStream();
    void qualityMatchesSerial_data();
    void qualityMatchesSerial();
    void blocksAreCutEvenly_data();
    void blocksAreCutEvenly();
    void layoutIsLibmp3lamesOwn_data();
    void layoutIsLibmp3lamesOwn();
    void joinsInStepGiveTheSerialBytes_data();
    void joinsInStepGiveTheSerialBytes();
    void serialCasesStayExact_data();
    void serialCasesStayExact();
    void runsStopOnceInStep_data();
    void runsStopOnceInStep();
    void failuresBehaveAsBefore_data();
    void failuresBehaveAsBefore();
    void terminatedRunLeavesNothing();
};

void TestL3encParallel::repackingKeepsEveryFrame_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("switches");

    QTest::newRow("MPEG-1 stereo, 128 kbit/s") << 44100 << 2 << QStringList{u"-br"_s, u"128000"_s};
    QTest::newRow("MPEG-1 stereo, -crc") << 44100 << 2 << QStringList{u"-crc"_s};
    QTest::newRow("MPEG-1 mono, -crc") << 48000 << 1 << QStringList{u"-crc"_s, u"-br"_s, u"64000"_s};
    QTest::newRow("MPEG-2 stereo, -crc") << 22050 << 2 << QStringList{u"-crc"_s, u"-br"_s, u"64000"_s};
    QTest::newRow("MPEG-2.5 mono") << 11025 << 1 << QStringList{u"-br"_s, u"32000"_s};
}

// A serial encode taken apart and packed again with a reservoir of our own decodes to the very same sound.
void TestL3encParallel::repackingKeepsEveryFrame()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QStringList, switches);

    TempCwd cwd;
    const QByteArray serial = encodeWithTool(musicLike(rate, channels, 4.0), rate, channels, switches);
    QVERIFY(!serial.isEmpty());
    const l3::ParsedFrames parsed = l3::splitFrames(bytesOf(serial).data(), static_cast<std::size_t>(serial.size()));
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QVERIFY(parsed.frames.size() > 50);
    QVERIFY(crcsHold(parsed.frames)); // as libmp3lame computed them

    l3::FramePacker packer;
    for (std::size_t i = 1; i < parsed.frames.size(); ++i)
        QVERIFY(packer.append(parsed.frames[i]));
    std::vector<std::uint8_t> packed(serial.begin(), serial.begin() + parsed.frames[0].header.frameBytes);
    packer.take(packed, true);
    QCOMPARE(packed.size(), static_cast<std::size_t>(serial.size()));

    const l3::ParsedFrames again = l3::splitFrames(packed.data(), packed.size());
    QVERIFY2(again.error.empty(), again.error.c_str());
    QVERIFY(crcsHold(again.frames));
    for (std::size_t i = 1; i < parsed.frames.size(); ++i)
        QVERIFY(again.frames[i].mainData == parsed.frames[i].mainData);
    const Decoded before = decodeMp3(serial);
    const Decoded after = decodeMp3(fromBytes(packed));
    QVERIFY(before.ok);
    QCOMPARE(after.frames.size(), before.frames.size());
    QVERIFY(after.samples == before.samples);
}

void TestL3encParallel::infoTagIsCompletedAsLameDoes_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("switches");

    QTest::newRow("1 s") << 1.0 << QStringList{};
    QTest::newRow("3 s, -crc") << 3.0 << QStringList{u"-crc"_s};
    // Past 400 frames, where libmp3lame's seek table halves its samples.
    QTest::newRow("12 s") << 12.0 << QStringList{u"--threads"_s, u"1"_s};
    QTest::newRow("45 s, 256 kbit/s") << 45.0 << QStringList{u"--threads"_s, u"1"_s, u"-br"_s, u"256000"_s};
}

void TestL3encParallel::infoTagIsCompletedAsLameDoes()
{
    QFETCH(double, seconds);
    QFETCH(QStringList, switches);

    TempCwd cwd;
    const QByteArray serial = encodeWithTool(sineTone(44100, 2, seconds), 44100, 2, switches);
    QVERIFY(!serial.isEmpty());
    const std::vector<std::uint8_t> stream = bytesOf(serial);
    const l3::ParsedFrames parsed = l3::splitFrames(stream.data(), stream.size());
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    const auto infoBytes = static_cast<std::size_t>(parsed.frames[0].header.frameBytes);
    const std::vector<std::uint8_t> tag(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(infoBytes));
    const std::uint16_t musicCrc = l3::lameTagCrc(stream.data() + infoBytes, stream.size() - infoBytes);

    // A tag of another run, with other counts and CRCs, made into this stream's.
    std::vector<std::uint8_t> other = tag;
    const std::size_t lame = static_cast<std::size_t>(serial.indexOf("LAME"));
    const std::size_t counts = static_cast<std::size_t>(serial.indexOf("Info")) + 8; // frames, bytes, seek table
    for (std::size_t i = counts; i < counts + 108; ++i)
        other[i] ^= 0x5A;
    for (std::size_t i = lame + 28; i < lame + 36; ++i)
        other[i] = 0;
    QVERIFY(l3::completeInfoTag(other, static_cast<long long>(parsed.frames.size() - 1),
                                static_cast<long long>(stream.size()), musicCrc));
    for (std::size_t i = 0; i < tag.size(); ++i)
        QVERIFY2(other[i] == tag[i], qPrintable(u"byte %1: %2, not %3"_s.arg(i).arg(other[i]).arg(tag[i])));

    std::vector<std::uint8_t> notATag(stream.begin() + static_cast<std::ptrdiff_t>(infoBytes),
                                      stream.begin() + static_cast<std::ptrdiff_t>(2 * infoBytes));
    notATag.resize(static_cast<std::size_t>(l3::parseHeader(notATag.data())->frameBytes));
    QVERIFY(!l3::completeInfoTag(notATag, 1, 1000, 0));
}

void TestL3encParallel::splitterRefusesBrokenStreams_data()
{
    QTest::addColumn<int>("secondBegin"); // main_data_begin of the second frame
    QTest::addColumn<int>("cut");         // bytes taken off the end
    QTest::addColumn<QString>("error");   // empty: accepted

    // The first frame holds 300 of its 381 bytes of main data, so 81 are free for the second one.
    QTest::newRow("second frame in the free reservoir") << 81 << 0 << u""_s;
    QTest::newRow("second frame reaching into the first one's data") << 82 << 0 << u"shares main data"_s;
    QTest::newRow("reservoir before the stream") << 400 << 0 << u"points outside the stream"_s;
    QTest::newRow("stream cut inside a frame") << 81 << 10 << u"no whole frame"_s;
}

void TestL3encParallel::splitterRefusesBrokenStreams()
{
    QFETCH(int, secondBegin);
    QFETCH(int, cut);
    QFETCH(QString, error);

    const std::vector<std::uint8_t> header{0xFF, 0xFB, 0x90, 0x44};
    l3::Mp3Frame first = frameOf(header, 300, 0);
    l3::Mp3Frame second = frameOf(header, 100, 0);
    second.prefix[4] = static_cast<std::uint8_t>(secondBegin >> 1); // main_data_begin: 9 bits
    second.prefix[5] = static_cast<std::uint8_t>((second.prefix[5] & 0x7F) | (secondBegin & 1) << 7);
    std::vector<std::uint8_t> stream;
    for (const l3::Mp3Frame* frame : {&first, &second}) {
        stream.insert(stream.end(), frame->prefix.begin(), frame->prefix.end());
        stream.resize(stream.size() + static_cast<std::size_t>(frame->header.areaBytes()), 0);
    }
    stream.resize(stream.size() - static_cast<std::size_t>(cut));
    const l3::ParsedFrames parsed = l3::splitFrames(stream.data(), stream.size());
    QVERIFY2(QString::fromStdString(parsed.error).contains(error), parsed.error.c_str());
    QCOMPARE(parsed.error.empty(), error.isEmpty());
    if (error.isEmpty())
        QCOMPARE(parsed.frames.at(1).mainDataBegin, secondBegin);
}

void TestL3encParallel::packerKeepsFramesToTheirOwnBytes_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("free");
    QTest::addColumn<int>("mainData");
    QTest::addColumn<int>("begin");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<bool>("inTime");
    QTest::addColumn<int>("writtenBegin");

    // 128 kbit/s at 44.1 kHz, stereo: 417 bytes, 381 of them main data. 64 kbit/s at 22.05 kHz: 208 and 187.
    const QByteArray mpeg1 = QByteArray::fromHex("fffb9044");
    const QByteArray mpeg2 = QByteArray::fromHex("fff38044");
    QTest::newRow("its own area exactly") << mpeg1 << 0 << 381 << 0 << true << true << 0;
    QTest::newRow("a byte past its own area") << mpeg1 << 0 << 382 << 0 << false << true << 0;
    QTest::newRow("reservoir before it") << mpeg1 << 40 << 421 << 40 << true << true << 40;
    QTest::newRow("less reservoir than its run had") << mpeg1 << 5 << 100 << 10 << true << false << 5;
    QTest::newRow("reservoir reaches back 511 bytes") << mpeg1 << 600 << 381 + 511 << 511 << true << true << 511;
    QTest::newRow("but no further") << mpeg1 << 600 << 381 + 512 << 511 << false << true << 0;
    QTest::newRow("MPEG-2 reaches back 255") << mpeg2 << 300 << 187 + 255 << 255 << true << true << 255;
    QTest::newRow("MPEG-2, a byte more") << mpeg2 << 300 << 187 + 256 << 255 << false << true << 0;
}

void TestL3encParallel::packerKeepsFramesToTheirOwnBytes()
{
    QFETCH(QByteArray, header);
    QFETCH(int, free);
    QFETCH(int, mainData);
    QFETCH(int, begin);
    QFETCH(bool, fits);
    QFETCH(bool, inTime);
    QFETCH(int, writtenBegin);

    // Empty frames, then one whose main data leaves exactly `free` bytes of reservoir behind it.
    const std::vector<std::uint8_t> headerBytes = bytesOf(header);
    const int areaBytes = frameOf(headerBytes, 0, 0).header.areaBytes();
    const int frames = free / areaBytes + 1;
    l3::FramePacker exact;
    for (int i = 1; i < frames; ++i)
        QVERIFY(exact.append(frameOf(headerBytes, 0, 0)));
    QVERIFY(exact.append(frameOf(headerBytes, frames * areaBytes - free, 0)));
    QCOMPARE(exact.state().areaStart - exact.state().fill, free);

    const l3::Mp3Frame frame = frameOf(headerBytes, mainData, begin);
    QCOMPARE(l3::FramePacker::fits(exact.state(), frame), fits);
    QCOMPARE(l3::FramePacker::startsInTime(exact.state(), frame), inTime);
    QCOMPARE(exact.append(frame), fits);
    if (!fits)
        return;
    std::vector<std::uint8_t> out;
    exact.take(out, true);
    const l3::ParsedFrames parsed = l3::splitFrames(out.data(), out.size());
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QCOMPARE(parsed.frames.back().mainDataBegin, writtenBegin);
    QVERIFY(parsed.frames.back().mainData == frame.mainData);
}

void TestL3encParallel::joinedStreamIsValid_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<int>("blockFrames");
    QTest::addColumn<bool>("joinRuns");
    QTest::addColumn<int>("skipFrames"); // of the music-like sound, so that a block starts where it is wanted
    QTest::addColumn<QString>("expect");

    // Blocks of 49 frames give many joins in a few seconds.
    // Blocks that short have no lead: every run starts fresh at its block, out of step.
    QTest::newRow("joins where they fit") << 44100 << 2 << 128 << false << 49 << true << 0 << u"fits"_s;
    QTest::newRow("MPEG-2 mono, -crc") << 22050 << 1 << 64 << true << 147 << true << 0 << u"fits"_s;
    QTest::newRow("MPEG-2.5 stereo") << 11025 << 2 << 32 << false << 49 << true << 0 << u"fits"_s;
    // A block that starts just after silence ends: the run before it has spent its reservoir on the
    // onset, while one that never saw the silence would save up. Its encoder's lead sees it.
    QTest::newRow("a block just after silence") << 44100 << 2 << 128 << false << 98 << true << 1666 << u"fits"_s;
    // Where a run fits nowhere, the run before goes on over its block: one run, the serial bytes.
    QTest::newRow("no join fits: each run goes on") << 44100 << 2 << 128 << false << 49 << false << 0 << u"serial"_s;
    QTest::newRow("-crc, no join fits") << 44100 << 2 << 160 << true << 147 << false << 0 << u"serial"_s;
}

void TestL3encParallel::joinedStreamIsValid()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QFETCH(bool, crc);
    QFETCH(int, blockFrames);
    QFETCH(bool, joinRuns);
    QFETCH(int, skipFrames);
    QFETCH(QString, expect);

    std::vector<short> sound = musicLike(rate, channels, 10.0 + skipFrames * 1152.0 / rate);
    sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(skipFrames * 1152 * channels));
    l3::ParallelOptions options;
    options.workers = 3;
    options.blockFrames = blockFrames;
    options.joinRuns = joinRuns;
    const l3::ParallelEncoder::EncoderFactory factory = lameFactory(rate, channels, kbps, crc);
    l3::ParallelEncoder encoder(options, channels, factory);
    std::vector<long long> progress;
    encoder.setProgress([&](long long done) { progress.push_back(done); });
    MemorySource source(sound, channels);
    MemorySink sink;
    const l3::ParallelStats stats = encoder.run(source, sink);

    const auto inputFrames = static_cast<long long>(sound.size() / static_cast<std::size_t>(channels));
    QCOMPARE(stats.inputFrames, inputFrames);
    QVERIFY(stats.blocks >= 3);
    if (expect == u"serial")
        QCOMPARE(stats.runsContinued, stats.blocks - 1);
    QCOMPARE(stats.joinsInStep + stats.joinsRepacked + stats.runsContinued, stats.blocks - 1);
    QVERIFY(!progress.empty() && std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(progress.back(), inputFrames);

    // Every frame's main data lies in its own bytes or the reservoir before it, and nowhere else.
    const std::vector<std::uint8_t> stream = bytesOf(sink.stream);
    const l3::ParsedFrames parsed = l3::splitFrames(stream.data(), stream.size());
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    QVERIFY(crcsHold(parsed.frames));
    QCOMPARE(static_cast<long long>(parsed.frames.size()) - 1, stats.mp3Frames);

    const std::vector<unsigned char> serial = encodeOnce(factory().get(), sound, channels, true);
    QCOMPARE(sink.stream.size(), static_cast<qsizetype>(serial.size()));
    if (expect == u"serial")
        QVERIFY(sink.stream == fromBytes(serial));

    const Decoded one = decodeMp3(fromBytes(serial));
    const Decoded many = decodeMp3(sink.stream);
    QVERIFY(many.ok);
    QCOMPARE(many.samples.size(), sound.size());
    QCOMPARE(many.frames.size(), one.frames.size());
    const EncodeComparison quality = compareEncodes(sound, one.samples, many.samples, channels);
    qInfo("SNR %.3f dB serial, %.3f dB joined; worst frame %zu at %+.2f dB", quality.referenceSnrDb,
          quality.candidateSnrDb, quality.worstFrame, quality.worstFrameExcessDb);
    QVERIFY(quality.candidateSnrDb >= quality.referenceSnrDb - 0.1);
    QVERIFY(quality.worstFrameExcessDb <= 6.0);
}

void TestL3encParallel::stepFinderWaitsForTheReservoir_data()
{
    QTest::addColumn<int>("levelOffset");  // the new run's reservoir against the run before's, in bytes
    QTest::addColumn<int>("levelsMeetAt"); // from here on the same reservoir; -1: never
    QTest::addColumn<int>("differentAt");  // a frame that is not the same; -1: none
    QTest::addColumn<int>("stretchFrom");
    QTest::addColumn<int>("silentUntil"); // the frames before it carry no main data
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("driftEvery");  // the new run's reservoir a byte more every so many frames; 0: never
    QTest::addColumn<int>("expectedEnd"); // -1: not in step

    constexpr int step = l3::StreamJoiner::StepFrames;
    QTest::newRow("the same reservoir") << 40 << 30 << -1 << 0 << 0 << 200 << 0 << 30 + step;
    QTest::newRow("a frame apart, then the same reservoir") << 40 << 30 << 32 << 0 << 0 << 200 << 0 << 33 + step;
    // As measured in the quiet between bursts: the runs part again 36 frames after they met.
    QTest::newRow("parting after 36 frames") << 40 << 30 << 66 << 0 << 0 << 200 << 0 << 67 + step;
    QTest::newRow("far less reservoir, never meeting") << -40 << -1 << -1 << 0 << 0 << 200 << 0 << 49;
    QTest::newRow("far less, a frame apart") << -40 << -1 << 20 << 0 << 0 << 200 << 0 << 70;
    QTest::newRow("a few bytes less: waits") << -5 << -1 << -1 << 0 << 0 << 200 << 0 << -1;
    QTest::newRow("more reservoir: waits") << 40 << -1 << -1 << 0 << 0 << 200 << 0 << -1;
    QTest::newRow("far less, but early in the run: waits") << -40 << -1 << -1 << 100 << 0 << 200 << 0 << 149;
    // Digital silence is the same from any encoder, whatever state each is in.
    QTest::newRow("silence shows nothing") << 40 << 0 << -1 << 0 << 50 << 200 << 0 << 50 + step;
    QTest::newRow("silence, far less reservoir") << -40 << -1 << -1 << 0 << 50 << 200 << 0 << 99;
    // The same way apart for ApartFrames frames with main data: they will not meet.
    constexpr int apart = l3::StepFinder::ApartFrames;
    QTest::newRow("more reservoir all along") << 40 << -1 << -1 << 0 << 0 << 600 << 0 << apart;
    QTest::newRow("a few bytes less all along") << -5 << -1 << -1 << 0 << 0 << 600 << 0 << apart;
    QTest::newRow("more all along, a frame apart") << 40 << -1 << 100 << 0 << 0 << 700 << 0 << 101 + apart;
    QTest::newRow("more all along after silence") << 40 << -1 << -1 << 0 << 50 << 600 << 0 << 50 + apart;
    QTest::newRow("more, the gap moving: waits") << 40 << -1 << -1 << 0 << 0 << 600 << 100 << -1;
}

// A run comes into step at the first frame from which it carries the run before's frames from the same
// reservoir; a run far below the one before's reservoir with the same frames is joined where they stay the
// same; one a few bytes off is left to come into step entirely, unless it stays the same way apart for a lead.
void TestL3encParallel::stepFinderWaitsForTheReservoir()
{
    QFETCH(int, levelOffset);
    QFETCH(int, levelsMeetAt);
    QFETCH(int, differentAt);
    QFETCH(int, stretchFrom);
    QFETCH(int, silentUntil);
    QFETCH(int, frames);
    QFETCH(int, driftEvery);
    QFETCH(int, expectedEnd);

    const std::vector<std::uint8_t> header{0xFF, 0xFB, 0x90, 0x44};
    l3::EncodedRun before, next;
    for (int i = 0; i < frames; ++i) {
        l3::Mp3Frame frame = frameOf(header, 100, 0);
        frame.mainDataBits = i < silentUntil ? 0 : 800;
        frame.mainData[0] = static_cast<std::uint8_t>(i);
        before.frames.push_back(frame);
        if (i == differentAt)
            frame.mainData[1] ^= 1;
        next.frames.push_back(frame);
        before.levels.push_back(100);
        next.levels.push_back(
            levelsMeetAt >= 0 && i >= levelsMeetAt ? 100 : 100 + levelOffset + (driftEvery > 0 ? i / driftEvery : 0));
    }
    l3::StepFinder finder(0, stretchFrom);
    QCOMPARE(finder.look(before, next), static_cast<long long>(expectedEnd));
}

void TestL3encParallel::joinLooksAtSettledFramesOnly_data()
{
    QTest::addColumn<int>("tooBigAt"); // a frame of the new run no reservoir holds
    QTest::addColumn<int>("nextEnd");  // where it came into step with the run after it; -1: it never did
    QTest::addColumn<bool>("joined");

    QTest::newRow("past where the run after takes over") << 70 << 60 << true;
    QTest::newRow("before it") << 50 << 60 << false;
    QTest::newRow("never taken over: every frame counts") << 70 << -1 << false;
}

// A run goes on past where the run after it came into step for as long as the timing lets it; what it wrote
// there never reaches the stream, so it must not decide where the run is joined.
void TestL3encParallel::joinLooksAtSettledFramesOnly()
{
    QFETCH(int, tooBigAt);
    QFETCH(int, nextEnd);
    QFETCH(bool, joined);

    const std::vector<std::uint8_t> header{0xFF, 0xFB, 0x90, 0x44}; // 381 bytes of main data a frame
    l3::EncodedRun before, next;
    for (int i = 0; i < 100; ++i) {
        l3::Mp3Frame frame = frameOf(header, 300, 0);
        frame.mainDataBits = 300 * 8;
        before.frames.push_back(frame);
        before.levels.push_back(0);
        if (i == tooBigAt) {
            frame = frameOf(header, 381 + 512, 0);
            frame.mainDataBits = (381 + 512) * 8;
        }
        next.frames.push_back(frame);
        next.levels.push_back(0);
    }
    MemorySink sink;
    l3::StreamJoiner joiner(sink);
    joiner.start(before);
    l3::StreamJoiner::Window window;
    window.sameFrom = window.otherFrom = 1;
    window.until = 40;
    window.nextEnd = nextEnd;
    QCOMPARE(joiner.findJoin(next, window).frame >= 0, joined);
}

void TestL3encParallel::sameFromFileAndStream_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<InputSource>("source");

    for (const auto& [name, format] :
         {std::pair{"16-bit WAV", Wav16}, {"24-bit WAV, read as float", SF_FORMAT_WAV | SF_FORMAT_PCM_24}}) {
        QTest::addRow("%s through a pipe", name) << format << InputSource::Pipe;
        QTest::addRow("%s from a FIFO", name) << format << InputSource::Fifo;
    }
}

// From a file each block's run reads its own sound; from a stream the blocks are read in order. Either
// way the same stream comes out.
void TestL3encParallel::sameFromFileAndStream()
{
    QFETCH(int, format);
    QFETCH(InputSource, source);

    TempCwd cwd;
    writeSound(u"in.wav"_s, format, 44100, 2, musicLike(44100, 2, 40.0));
    const QStringList rest{u"out.mp3"_s, u"--threads"_s, u"4"_s, u"--block-frames"_s, u"3"_s, u"--stats"_s};
    const ToolRun fromFile = runToolFrom(InputSource::File, l3encPath(), u"in.wav"_s, rest);
    QCOMPARE(fromFile.exitCode, 0);
    QVERIFY2(statsCount(fromFile.err, "blocks") >= 5, fromFile.err.constData());
    const QByteArray fileBytes = readBytes(u"out.mp3"_s);
    QVERIFY(QFile::remove(u"out.mp3"_s));
    const ToolRun fromStream = runToolFrom(source, l3encPath(), u"in.wav"_s, rest);
    QCOMPARE(fromStream.exitCode, 0);
    QVERIFY(readBytes(u"out.mp3"_s) == fileBytes);
}

void TestL3encParallel::qualityMatchesSerial_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("format");

    QTest::newRow("stereo, 128 kbit/s") << 44100 << 2 << QStringList{u"-br"_s, u"128000"_s} << Wav16;
    QTest::newRow("stereo, -hq -crc") << 44100 << 2 << QStringList{u"-hq"_s, u"-crc"_s} << Wav16;
    QTest::newRow("24-bit WAV, read as float") << 44100 << 2 << QStringList{} << (SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    QTest::newRow("-dm: stereo down-mixed") << 44100 << 2 << QStringList{u"-dm"_s} << Wav16;
    QTest::newRow("MPEG-2 mono, 64 kbit/s") << 22050 << 1 << QStringList{u"-br"_s, u"64000"_s} << Wav16;
    // Frames too small for an Info frame: decoders keep the delay, as they do with the serial encode.
    QTest::newRow("MPEG-2 mono, 48 kbit/s, no Info frame") << 22050 << 1 << QStringList{u"-br"_s, u"48000"_s} << Wav16;
}

// The parallel encode against the serial one, as a listener would compare them, and as decoders read them.
void TestL3encParallel::qualityMatchesSerial()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QStringList, switches);
    QFETCH(int, format);

    TempCwd cwd;
    const std::vector<short> sound = musicLike(rate, channels, 15.0);
    const QByteArray serial =
        encodeWithTool(sound, rate, channels, switches + QStringList{u"--threads"_s, u"1"_s}, nullptr, format);
    QByteArray err;
    // Blocks of 147 frames, so that 15 s are several.
    const QByteArray parallel = encodeWithTool(
        sound, rate, channels,
        switches + QStringList{u"--threads"_s, u"4"_s, u"--block-frames"_s, u"3"_s, u"--stats"_s}, &err, format);
    // What the encoder is meant to keep: with -dm, the mean of the two channels.
    const int heardChannels = switches.contains(u"-dm"_s) ? 1 : channels;
    std::vector<short> heard = sound;
    if (heardChannels != channels) {
        heard.resize(sound.size() / 2);
        for (std::size_t i = 0; i < heard.size(); ++i)
            heard[i] = static_cast<short>((sound[2 * i] + sound[2 * i + 1]) / 2);
    }
    QVERIFY(!serial.isEmpty());
    QVERIFY2(!parallel.isEmpty(), err.constData());
    QVERIFY2(statsCount(err, "blocks") >= 3, err.constData()); // it was joined, not encoded in one run
    QCOMPARE(parallel.size(), serial.size());

    const Decoded one = decodeMp3(serial);
    const Decoded many = decodeMp3(parallel);
    QVERIFY(many.ok);
    QCOMPARE(many.frames.size(), one.frames.size());
    QCOMPARE(many.samples.size(), one.samples.size());
    const auto* serialBytes = reinterpret_cast<const std::uint8_t*>(serial.constData());
    const bool tagged = l3::isInfoFrame(serialBytes, static_cast<std::size_t>(serial.size()));
    if (tagged) {
        QCOMPARE(many.samples.size(), heard.size());
        const auto infoBytes = static_cast<qsizetype>(l3::parseHeader(serialBytes)->frameBytes);
        QCOMPARE(withoutTagCrcs(parallel.left(infoBytes)), withoutTagCrcs(serial.left(infoBytes)));
    }

    // Debian's mpg123, which reports any damage it meets on standard error.
    QProcess mpg123;
    mpg123.start(u"mpg123"_s, {u"-q"_s, u"-s"_s, u"out.mp3"_s});
    QVERIFY(mpg123.waitForFinished(60000));
    QCOMPARE(mpg123.exitCode(), 0);
    QCOMPARE(mpg123.readAllStandardError(), QByteArray());
    QCOMPARE(mpg123.readAllStandardOutput().size(), static_cast<qsizetype>(one.samples.size() * 2));
    if (!tagged)
        return;

    const EncodeComparison quality = compareEncodes(heard, one.samples, many.samples, heardChannels);
    const QString figures = u"SNR %1 dB serial, %2 dB parallel; worst frame %3 at +%4 dB"_s.arg(quality.referenceSnrDb)
                                .arg(quality.candidateSnrDb)
                                .arg(quality.worstFrame)
                                .arg(quality.worstFrameExcessDb);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(quality.candidateSnrDb >= quality.referenceSnrDb - 0.1, qPrintable(figures));
    QVERIFY2(quality.worstFrameExcessDb <= 6.0, qPrintable(figures));
}

void TestL3encParallel::runsStopOnceInStep_data()
{
    QTest::addColumn<QString>("sound");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("seekable");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("lead");

    const int usual = l3::ParallelOptions().leadFrames;
    QTest::newRow("music, 44.1 kHz") << u"music"_s << 44100 << false << 60.0 << usual;
    QTest::newRow("noise the same on both, 48 kHz") << u"noise"_s << 48000 << false << 60.0 << usual;
    QTest::newRow("noise the same on both, 48 kHz, read by each run") << u"noise"_s << 48000 << true << 60.0 << usual;
    // Six blocks with a short lead: the third block's run passes the fourth block's start before the first
    // run is done, so the fourth has to be under way from the start.
    QTest::newRow("six blocks read by each run, a short lead") << u"noise"_s << 48000 << true << 120.0 << 49;
}

// Each run goes on only until the next run has come into step with it, and the joined
// stream is the serial one, byte for byte, on any number of workers. With fewer workers than blocks, the
// workers take the runs in turns, so a run never encodes on while the run after it waits for a worker. On
// one worker the turns alone keep the runs together, whatever the timing: no more frames than with a
// worker for each block.
void TestL3encParallel::runsStopOnceInStep()
{
    QFETCH(QString, sound);
    QFETCH(int, rate);
    QFETCH(bool, seekable);
    QFETCH(double, seconds);
    QFETCH(int, lead);

    const std::vector<short> samples = sound == u"noise" ? sameNoiseOnBoth(rate, seconds) : musicLike(rate, 2, seconds);
    const l3::ParallelEncoder::EncoderFactory factory = lameFactory(rate, 2, 128, false);
    std::vector<QByteArray> streams;
    std::vector<long long> encoded;
    l3::ParallelStats stats;
    l3::ParallelOptions options;
    options.blockFrames = 784;
    options.leadFrames = lead;
    for (int workers : {1, 8}) {
        options.workers = workers;
        l3::ParallelEncoder encoder(options, 2, factory);
        MemorySource source(samples, 2, seekable);
        MemorySink sink;
        stats = encoder.run(source, sink);
        streams.push_back(sink.stream);
        encoded.push_back(stats.framesEncoded);
    }
    const QString figures = u"%1 blocks, %2 in step, %3 and %4 frames encoded for %5"_s.arg(stats.blocks)
                                .arg(stats.joinsInStep)
                                .arg(encoded[0])
                                .arg(encoded[1])
                                .arg(stats.mp3Frames);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(stats.blocks >= 3, qPrintable(figures));
    QVERIFY2(stats.joinsInStep == stats.blocks - 1, qPrintable(figures));
    // Much less than every run's whole lead and extension.
    const long long overlaps = stats.framesEncoded - stats.mp3Frames;
    QVERIFY2(overlaps < (stats.blocks - 1) * (options.leadFrames + options.extendFrames) / 3, qPrintable(figures));
    QVERIFY(streams[0] == streams[1]);
    QVERIFY2(encoded[0] <= encoded[1], qPrintable(figures));

    QVERIFY(streams[0] == fromBytes(encodeOnce(factory().get(), samples, 2, true)));
}

void TestL3encParallel::blocksAreCutEvenly_data()
{
    QTest::addColumn<int>("mp3Frames");
    QTest::addColumn<bool>("seekable");

    // Blocks of 784: cut at every 784th frame, the last run would be its block and a whole lead.
    for (const auto& [name, frames] : {std::pair{"a last block of nearly 784 frames", 4 * 784 - 10},
                                       {"a last block of a hundred frames", 3 * 784 + 100}}) {
        QTest::addRow("%s, read in order", name) << frames << false;
        QTest::addRow("%s, read by each run", name) << frames << true;
    }
}

// With a core for each block, the longest run sets the wall time: the first block, which has no lead to
// encode, and the last, which waits for no run after it, are cut so that neither is the longest.
void TestL3encParallel::blocksAreCutEvenly()
{
    QFETCH(int, mp3Frames);
    QFETCH(bool, seekable);

    constexpr int Rate = 22050; // frames of 576 samples: quick to encode
    l3::ParallelOptions options;
    options.workers = 4;
    l3::ParallelEncoder::chooseLayout(options, mp3Frames);
    QCOMPARE(options.blockFrames % 49, 0); // where the padding pattern starts again
    QCOMPARE(options.firstExtraFrames % 49, 0);
    const std::vector<short> sound = musicLike(Rate, 2, (mp3Frames - 2) * 576.0 / Rate);
    const l3::ParallelEncoder::EncoderFactory factory = lameFactory(Rate, 2, 64, false);
    l3::ParallelEncoder encoder(options, 2, factory);
    MemorySource source(sound, 2, seekable);
    MemorySink sink;
    const l3::ParallelStats stats = encoder.run(source, sink);

    const QString figures =
        u"blocks of %1, the first %2 more: %3 blocks, %4 frames in the longest run"_s.arg(options.blockFrames)
            .arg(options.firstExtraFrames)
            .arg(stats.blocks)
            .arg(stats.longestRun);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(stats.blocks >= 3, qPrintable(figures));
    QVERIFY2(stats.longestRun <= options.blockFrames + options.leadFrames / 2, qPrintable(figures));
    QVERIFY(sink.stream == fromBytes(encodeOnce(factory().get(), sound, 2, true)));
}

void TestL3encParallel::layoutIsLibmp3lamesOwn_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("sound");

    // Noise keeps the reservoir low, silence fills it to the limit, where libmp3lame stuffs.
    QTest::newRow("noise, 128 kbit/s") << 44100 << 2 << 128 << false << u"noise"_s;
    QTest::newRow("silence and music, 256 kbit/s") << 44100 << 2 << 256 << false << u"music after silence"_s;
    QTest::newRow("32 kHz, 256 kbit/s, -crc") << 32000 << 2 << 256 << true << u"music after silence"_s;
    QTest::newRow("MPEG-2 mono, 32 kbit/s") << 22050 << 1 << 32 << false << u"music after silence"_s;
}

// The frames of one libmp3lame run, laid out again from their main data alone, give that run's bytes:
// stuffing, its ancillary pattern and the end included.
void TestL3encParallel::layoutIsLibmp3lamesOwn()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QFETCH(bool, crc);
    QFETCH(QString, sound);

    std::vector<short> samples = sound == u"noise" ? sameNoiseOnBoth(rate, 5.0) : musicLike(rate, channels, 5.0);
    if (sound == u"music after silence")
        std::fill(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 3), 0);
    l3::LameHandle lame = lameFactory(rate, channels, kbps, crc)();
    const std::vector<unsigned char> serial = encodeOnce(lame.get(), samples, channels, false);
    l3::ParsedFrames parsed = l3::splitFrames(serial.data(), serial.size());
    QVERIFY2(parsed.error.empty(), parsed.error.c_str());
    // Its first frame is the Info frame's placeholder where the frames can hold one.
    std::vector<std::uint8_t> tag(8192);
    std::size_t info = 0;
    if (lame_get_lametag_frame(lame.get(), tag.data(), tag.size()) > 0) {
        info = static_cast<std::size_t>(parsed.frames.front().header.frameBytes);
        parsed.frames.erase(parsed.frames.begin());
    }

    std::vector<std::uint8_t> laid(serial.begin(), serial.begin() + static_cast<std::ptrdiff_t>(info));
    std::vector<std::size_t> areaOffsets; // of each frame's area in `laid`
    long long areaAt = 0;
    long long lastArea = 0; // where the last frame laid out has its area
    auto area = [&](long long pos) {
        std::size_t i = areaOffsets.size() - 1;
        long long start = lastArea;
        while (pos < start)
            start -= parsed.frames[--i].header.areaBytes();
        const auto offset = static_cast<std::size_t>(pos - start);
        return std::span<std::uint8_t>(laid.data() + areaOffsets[i] + offset,
                                       static_cast<std::size_t>(parsed.frames[i].header.areaBytes()) - offset);
    };
    l3::ReservoirLayout::State state;
    int stuffed = 0;
    for (const l3::Mp3Frame& frame : parsed.frames) {
        QVERIFY(l3::ReservoirLayout::fits(state, areaAt, frame));
        const std::size_t slot = laid.size();
        laid.insert(laid.end(), frame.prefix.begin(), frame.prefix.end());
        areaOffsets.push_back(laid.size());
        lastArea = areaAt;
        laid.resize(laid.size() + static_cast<std::size_t>(frame.header.areaBytes()), 0);
        const long long level = l3::ReservoirLayout::levelBefore(state, areaAt);
        l3::ReservoirLayout::State advanced = state;
        l3::ReservoirLayout::advance(advanced, areaAt, frame);
        l3::ReservoirLayout::write(state, areaAt, frame, laid.data() + slot, area);
        QCOMPARE(advanced.bitsAt, state.bitsAt);
        QCOMPARE(advanced.flag, state.flag);
        // Stuffing before the main data, or after it past the last byte.
        if (frame.mainDataBegin < level || state.bitsAt - (areaAt - frame.mainDataBegin) * 8 > frame.mainDataBits + 7)
            ++stuffed;
        areaAt += frame.header.areaBytes();
    }
    l3::ReservoirLayout::close(state, areaAt, area);
    QCOMPARE(laid.size(), serial.size());
    const auto differs = std::mismatch(laid.begin(), laid.end(), serial.begin());
    QVERIFY2(differs.first == laid.end(), qPrintable(u"differs from byte %1 on"_s.arg(differs.first - laid.begin())));
    if (sound != u"noise")
        QVERIFY(stuffed > 0); // the limit was reached
}

void TestL3encParallel::joinsInStepGiveTheSerialBytes_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("bitrate");

    QTest::newRow("44.1 kHz, 128 kbit/s") << 44100 << u"128000"_s;
    QTest::newRow("48 kHz, 32 kbit/s, no Info frame") << 48000 << u"32000"_s;
    QTest::newRow("22.05 kHz, 64 kbit/s") << 22050 << u"64000"_s;
    QTest::newRow("96 kHz resampled to 48 kHz") << 96000 << u"128000"_s;
}

// Identical-channel noise, where every block used to be encoded again: a fresh encoder comes into step
// with the running one, and the joined stream is the serial stream, byte for byte.
void TestL3encParallel::joinsInStepGiveTheSerialBytes()
{
    QFETCH(int, rate);
    QFETCH(QString, bitrate);

    TempCwd cwd;
    const std::vector<short> sound = sameNoiseOnBoth(rate, 30.0);
    const QByteArray serial = encodeWithTool(sound, rate, 2, {u"-br"_s, bitrate, u"--threads"_s, u"1"_s});
    QByteArray err;
    const QByteArray parallel = encodeWithTool(
        sound, rate, 2, {u"-br"_s, bitrate, u"--threads"_s, u"3"_s, u"--block-frames"_s, u"3"_s, u"--stats"_s}, &err);
    QVERIFY(!serial.isEmpty());
    QVERIFY2(!parallel.isEmpty(), err.constData());
    const int blocks = statsCount(err, "blocks");
    QVERIFY2(blocks >= 5, err.constData());
    QVERIFY2(statsCount(err, "joins in step") == blocks - 1, err.constData());
    QCOMPARE(parallel.size(), serial.size());
    QVERIFY(parallel == serial);
}

void TestL3encParallel::serialCasesStayExact_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("asLame"); // also compared with Debian's lame

    QTest::newRow("one thread") << 44100 << 15.0 << u"1"_s << true;
    QTest::newRow("shorter than three blocks") << 44100 << 11.0 << u"8"_s << true;
    QTest::newRow("resampled input") << 96000 << 15.0 << u"8"_s << false;
}

void TestL3encParallel::serialCasesStayExact()
{
    QFETCH(int, rate);
    QFETCH(double, seconds);
    QFETCH(QString, threads);
    QFETCH(bool, asLame);

    TempCwd cwd;
    const std::vector<short> sound = musicLike(rate, 2, seconds);
    const QByteArray single = encodeWithTool(sound, rate, 2, {u"-br"_s, u"128000"_s, u"--threads"_s, u"1"_s});
    const QByteArray asked = encodeWithTool(sound, rate, 2, {u"-br"_s, u"128000"_s, u"--threads"_s, threads});
    QVERIFY(!single.isEmpty());
    QVERIFY(asked == single);
    if (!asLame)
        return;
    const ToolRun lame =
        runTool(u"lame"_s, {u"--quiet"_s, u"--noreplaygain"_s, u"-b"_s, u"128"_s, u"in.wav"_s, u"lame.mp3"_s});
    QCOMPARE(lame.exitCode, 0);
    QVERIFY(readBytes(u"lame.mp3"_s) == asked);
}

void TestL3encParallel::failuresBehaveAsBefore_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList four{u"--threads"_s, u"4"_s};
    QTest::newRow("disk full") << u"full"_s << four << 1 << u"cannot write \"out.mp3\""_s;
    QTest::newRow("disk full keeps an old output") << u"old full"_s << four << 1 << u"cannot write \"out.mp3\""_s;
    QTest::newRow("--threads 0") << u""_s << QStringList{u"--threads"_s, u"0"_s} << 2
                                 << u"--threads 0 is out of range (1-1024 threads)"_s;
    QTest::newRow("--threads alone") << u""_s << QStringList{u"--threads"_s} << 2 << u"--threads needs a number"_s;
}

void TestL3encParallel::failuresBehaveAsBefore()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, switches);
    QFETCH(int, status);
    QFETCH(QString, message);

    TempCwd cwd;
    writeSound(u"in.wav"_s, Wav16, 44100, 2, musicLike(44100, 2, 15.0));
    if (fixture.startsWith(u"old"))
        writeBytes(u"out.mp3"_s, "an older encoding");
    const QMap<QString, QByteArray> before = folderContents(cwd.path());
    ToolRun run;
    {
        // Past the first blocks, so joined frames are being written when the disk fills.
        std::optional<FileSizeLimit> limit;
        if (fixture.endsWith(u"full"))
            limit.emplace(100000);
        run = runTool(l3encPath(), QStringList{u"in.wav"_s, u"out.mp3"_s} + switches);
    }
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY2(run.err.startsWith("l3enc: "), run.err.constData());
    QCOMPARE(folderContents(cwd.path()), before);
}

void TestL3encParallel::terminatedRunLeavesNothing()
{
    TempCwd cwd;
    writeSound(u"in.wav"_s, Wav16, 44100, 2, musicLike(44100, 2, 180.0));
    const QMap<QString, QByteArray> before = folderContents(cwd.path());
    QProcess process;
    process.start(l3encPath(), {u"in.wav"_s, u"out.mp3"_s, u"--threads"_s, u"2"_s, u"--block-frames"_s, u"3"_s});
    QVERIFY(process.waitForStarted());
    // Mid-way, by its own progress lines: blocks are being encoded and joined. Blocks of 147 frames, so
    // that the run takes a while in small steps.
    QByteArray printed;
    const QRegularExpression midway(u"l3enc: [1-9][0-9]?%"_s);
    QTRY_VERIFY_WITH_TIMEOUT(midway.match(QString::fromUtf8(printed += process.readAllStandardError())).hasMatch(),
                             20000);
    process.terminate();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(folderContents(cwd.path()), before);
}

QTEST_GUILESS_MAIN(TestL3encParallel)
#include "tst_l3enc_parallel.moc"
