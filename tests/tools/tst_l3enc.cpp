/*
 * Runs the l3enc command-line tool on short generated sounds and judges it by exit code, messages,
 * the files left in the folder and the decoded MP3. A test with a data function gets one row at a
 * time; it enters a temporary folder, writes the input there, runs the tool and checks the result.
 * The folder must be entered before the first write, because inputs and outputs go by relative
 * names. Sound checks compare decoded samples with the generated ones by length and correlation,
 * since lossy coding rules out equality. Tests share constants and helpers but no files, so each
 * can run alone.
 */
#include "CoderFixtures.h"
#include "FileSizeLimit.h"
#include "TempCwd.h"

#include <QTest>

#include <sndfile.h>

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// -br counts bits per second, so 112000 is expected back as 112 in the frame headers. Rows for
// inputs at other rates use this list too: the 48 kHz AIFF must still come out at 48000 despite
// -sr 44100.
const QStringList TolvaneDefault{u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s};

// How a round-trip fixture is stored.
enum class Store { Wav16, Wav24, WavFloat, Rf64, Aiff, Au, RawLittle, RawBig };

// Samples are interleaved, one value per channel in turn. The raw kinds write bare PCM, so rate
// and channels go no further than this call, and the tool must learn them from its switches or its
// defaults. There is no default label, so a compiler that checks enum switches can point out a
// Store value without a case.
void store(Store kind, const QString& path, int rate, int channels, const std::vector<short>& samples)
{
    switch (kind) {
    case Store::Wav16:
        return writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, samples);
    case Store::Wav24:
        return writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, rate, channels, samples);
    case Store::WavFloat:
        return writeSound(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, samples);
    case Store::Rf64:
        return writeSound(path, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, rate, channels, samples);
    case Store::Aiff:
        return writeSound(path, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, rate, channels, samples);
    case Store::Au:
        return writeSound(path, SF_FORMAT_AU | SF_FORMAT_PCM_16, rate, channels, samples);
    case Store::RawLittle:
    case Store::RawBig:
        return writeBytes(path, pcmBytes(samples, kind == Store::RawBig));
    }
}

} // namespace

// QTest keeps row values by type, so addColumn and QFETCH need these enums known to the meta-type
// system. The macro specializes a Qt template and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Store)
Q_DECLARE_METATYPE(InputSource)

class TestL3enc : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs slots by name: roundTrip_data() fills the table, then roundTrip() runs once
    // for each row. A renamed slot needs its _data partner renamed too, or its QFETCH calls find
    // no columns.
    void roundTrip_data();
    void roundTrip();
    void frameHeaders_data();
    void frameHeaders();
    void highQualityChangesTheEncoding();
    void infoFrameWhereItFits_data();
    void infoFrameWhereItFits();
    void streamedInput_data();
    void streamedInput();
    void badInputLeavesNothing_data();
    void badInputLeavesNothing();
    void helpPrintsUsage();
};

// Each row gives the fixture first, then the switches, then what the decoder must report. The
// expected rate and channels are those of the fixture, not those of a contradicting switch.
void TestL3enc::roundTrip_data()
{
    QTest::addColumn<Store>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("expectedRate");
    QTest::addColumn<int>("expectedChannels");

    QTest::newRow("Tolvane's default line on 44.1 kHz stereo WAV")
        << Store::Wav16 << u"in.wav"_s << 44100 << 2 << TolvaneDefault << 44100 << 2;
    // -sr 44100 and -tfc 2 come along, but the header wins.
    QTest::newRow("22.05 kHz mono WAV: the header wins")
        << Store::Wav16 << u"in.wav"_s << 22050 << 1 << QStringList{u"-sr"_s, u"44100"_s, u"-tfc"_s, u"2"_s} << 22050
        << 1;
    QTest::newRow("48 kHz stereo AIFF") << Store::Aiff << u"in.aif"_s << 48000 << 2 << TolvaneDefault << 48000 << 2;
    QTest::newRow("32 kHz mono AU") << Store::Au << u"in.au"_s << 32000 << 1 << TolvaneDefault << 32000 << 1;
    QTest::newRow("24-bit WAV") << Store::Wav24 << u"in.wav"_s << 44100 << 2 << TolvaneDefault << 44100 << 2;
    QTest::newRow("float WAV, 11.025 kHz mono (MPEG-2.5)")
        << Store::WavFloat << u"in.wav"_s << 11025 << 1 << QStringList{u"-br"_s, u"32000"_s} << 11025 << 1;
    // No -tfc here: raw input without it must be taken as two channels, low byte first.
    QTest::newRow("headerless .pcm, little-endian")
        << Store::RawLittle << u"in.pcm"_s << 44100 << 2 << TolvaneDefault << 44100 << 2;
    // The fixture is written high byte first and -tfs goes with it. Rate and channels differ from
    // the 44100 Hz stereo of the row above, so ignoring -sr or -tfc would fail the comparisons.
    QTest::newRow("headerless with -tfs -tfc 1 -sr 16000")
        << Store::RawBig << u"voice.dat"_s << 16000 << 1
        << QStringList{u"-sr"_s, u"16000"_s, u"-tfs"_s, u"-tfc"_s, u"1"_s} << 16000 << 1;
}

void TestL3enc::roundTrip()
{
    QFETCH(Store, kind);
    QFETCH(QString, name);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QStringList, switches);
    QFETCH(int, expectedRate);
    QFETCH(int, expectedChannels);

    TempCwd cwd;
    const std::vector<short> tone = sineTone(rate, channels, 2.5);
    store(kind, name, rate, channels, tone);

    // The two file names lead and the switches follow, the order the usage line gives.
    const ToolRun run = runTool(l3encPath(), QStringList{name, u"out.mp3"_s} + switches);
    QVERIFY2(run.exitCode == 0, run.err.constData());

    const Decoded decoded = decodeMp3(readBytes(u"out.mp3"_s));
    // QVERIFY and QCOMPARE return from the function on failure, so the division by
    // decoded.channels below is reached only with the expected, nonzero count.
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.rate, expectedRate);
    QCOMPARE(decoded.channels, expectedChannels);
    // Sizes count single values, so they are divided by the channels to get sample frames: 2.5 s
    // at 44100 Hz stereo is 220500 values, or 110250 frames.
    const auto inputFrames = static_cast<qint64>(tone.size() / channels);
    const auto outputFrames = static_cast<qint64>(decoded.samples.size() / decoded.channels);
    // The length may be off by less than one MP3 frame, which a lost or an extra whole frame would
    // exceed.
    QVERIFY2(std::abs(outputFrames - inputFrames) < decoded.samplesPerFrame,
             qPrintable(u"%1 frames in, %2 out"_s.arg(inputFrames).arg(outputFrames)));
    // The sound itself, in place: a wrong byte order or a lost channel turns this into noise.
    for (int c = 0; c < channels; ++c)
        QVERIFY2(correlation(tone, decoded.samples, channels, c) > 0.9, qPrintable(u"channel %1"_s.arg(c)));
}

void TestL3enc::frameHeaders_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<bool>("crc");

    QTest::newRow("-br 112000") << 44100 << TolvaneDefault << 112 << false << false;
    // MPEG-1 Layer III has no rate below 32 kbps, so 8000, the lowest value -br accepts, is raised
    // to it at 44.1 kHz.
    QTest::newRow("-br 8000 rises to MPEG-1's lowest")
        << 44100 << QStringList{u"-br"_s, u"8000"_s} << 32 << false << false;
    QTest::newRow("-br 256000") << 44100 << QStringList{u"-br"_s, u"256000"_s} << 256 << false << false;
    // 100 lies 4 above 96 and 12 below 112, so 96 wins.
    QTest::newRow("-br 100000 goes to the nearest")
        << 44100 << QStringList{u"-br"_s, u"100000"_s} << 96 << false << false;
    // 36 is 4 away from both 32 and 40; this row fixes which neighbour is taken.
    QTest::newRow("-br 36000, a tie, goes lower") << 44100 << QStringList{u"-br"_s, u"36000"_s} << 32 << false << false;
    // 22.05 kHz belongs to MPEG-2, whose Layer III table ends at 160 kbps, so the bitrate limit
    // depends on the input's rate and not on the switch alone.
    QTest::newRow("-br 256000 at 22.05 kHz stops at MPEG-2's highest")
        << 22050 << QStringList{u"-br"_s, u"256000"_s} << 160 << false << false;
    // Without -br the expected bitrate is 112, so this row and the next also pin the default.
    QTest::newRow("-dm") << 44100 << QStringList{u"-dm"_s} << 112 << true << false;
    QTest::newRow("-crc") << 44100 << QStringList{u"-crc"_s} << 112 << false << true;
    QTest::newRow("all of them") << 44100 << QStringList{u"-br"_s,  u"64000"_s, u"-dm"_s,  u"-hq"_s,
                                                         u"-crc"_s, u"-sr"_s,   u"44100"_s}
                                 << 64 << true << true;
}

void TestL3enc::frameHeaders()
{
    QFETCH(int, rate);
    QFETCH(QStringList, switches);
    QFETCH(int, kbps);
    QFETCH(bool, mono);
    QFETCH(bool, crc);

    TempCwd cwd;
    // The input is stereo in every row, so a mono result can only come from -dm.
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, sineTone(rate, 2, 1.0));
    const ToolRun run = runTool(l3encPath(), QStringList{u"in.wav"_s, u"out.mp3"_s} + switches);
    QVERIFY2(run.exitCode == 0, run.err.constData());

    const Decoded decoded = decodeMp3(readBytes(u"out.mp3"_s));
    // Keeps the loop below from passing on an empty or nearly empty list. One second at 44.1 kHz
    // is about 38 frames of 1152 samples, and at 22.05 kHz about 38 of 576.
    QVERIFY(decoded.frames.size() > 10);
    QCOMPARE(decoded.channels, mono ? 1 : 2);
    for (const FrameInfo& frame : decoded.frames) {
        QCOMPARE(frame.bitrate, kbps);
        QCOMPARE(frame.mono, mono);
        QCOMPARE(frame.crc, crc);
    }
}

// Encodes one input twice, with -hq as the only difference. Equal sizes show that the bitrate
// stayed, and differing bytes show that the switch reached the encoder.
void TestL3enc::highQualityChangesTheEncoding()
{
    TempCwd cwd;
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 1.0));
    QCOMPARE(runTool(l3encPath(), {u"in.wav"_s, u"plain.mp3"_s}).exitCode, 0);
    QCOMPARE(runTool(l3encPath(), {u"in.wav"_s, u"hq.mp3"_s, u"-hq"_s}).exitCode, 0);
    const QByteArray plain = readBytes(u"plain.mp3"_s);
    const QByteArray hq = readBytes(u"hq.mp3"_s);
    QCOMPARE(hq.size(), plain.size()); // CBR: same frames, other choices inside them
    QVERIFY(hq != plain);
}

// The rows come in pairs that straddle the bound, so a mistake of a few bytes in the size
// calculation flips one of the two.
void TestL3enc::infoFrameWhereItFits_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("info");

    // Each side of the bound the README gives: header, side information, CRC and 156 bytes of tag.
    QTest::newRow("44.1 kHz stereo 56k: none") << 44100 << 2 << 56 << false << false;
    // An MPEG-1 frame has 144 * bitrate / rate bytes, rounded down. Stereo needs 4 + 32 + 156 =
    // 192: at 44.1 kHz, 56 kbps gives 182 and has no room, while 64 kbps gives 208.
    QTest::newRow("44.1 kHz stereo 64k") << 44100 << 2 << 64 << false << true;
    // Mono side information is 17 bytes instead of 32, so 177 are needed: 48 kbps gives 156, and
    // the next row's 56 kbps gives 182.
    QTest::newRow("44.1 kHz mono 48k: none") << 44100 << 1 << 48 << false << false;
    QTest::newRow("44.1 kHz mono 56k") << 44100 << 1 << 56 << false << true;
    // The tightest pair: the frame is 144 * 64000 / 48000 = 192 bytes. That is exactly enough
    // without a CRC, but its 2 bytes raise the need to 194. A comparison with the wrong strictness
    // fails the next row.
    QTest::newRow("48 kHz stereo 64k -crc: none") << 48000 << 2 << 64 << true << false;
    QTest::newRow("48 kHz stereo 64k") << 48000 << 2 << 64 << false << true;
    QTest::newRow("32 kHz stereo 40k: none") << 32000 << 2 << 40 << false << false;
    QTest::newRow("32 kHz stereo 48k") << 32000 << 2 << 48 << false << true;
    // MPEG-2 frames hold half the samples, so the factor is 72, and stereo side information is 17
    // bytes. Needed are 177: 48 kbps gives 156 and 56 kbps gives 182.
    QTest::newRow("22.05 kHz stereo 48k: none") << 22050 << 2 << 48 << false << false;
    QTest::newRow("22.05 kHz stereo 56k") << 22050 << 2 << 56 << false << true;
    // Mono below MPEG-1 has 9 bytes of side information, so 169 are needed: 16 kbps gives 144 and
    // 24 kbps gives 216.
    QTest::newRow("8 kHz mono 16k: none") << 8000 << 1 << 16 << false << false;
    QTest::newRow("8 kHz mono 24k") << 8000 << 1 << 24 << false << true;
}

// Checks both the tag and its effect. With it the decoded length is exact and the sound sits in
// place; without it the codec's delay and the padding of the last frame stay in the output.
void TestL3enc::infoFrameWhereItFits()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, kbps);
    QFETCH(bool, crc);
    QFETCH(bool, info);

    TempCwd cwd;
    // A sweep from 200 Hz up: unlike a steady tone, it matches itself at one delay only.
    std::vector<short> tone(std::size_t(rate) * channels);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        // The division i / channels is on integers on purpose: all channels of one sample frame
        // share the same t and so carry the same sweep.
        const double t = double(i / channels) / rate;
        // The frequency is the derivative of the bracket, 200 + 1800 * t, so it climbs to 2000 Hz
        // within the second. That stays below half of 8000 Hz, the lowest rate in the table.
        tone[i] = short(12000 * std::sin(2 * std::numbers::pi * (200 * t + 900 * t * t)));
    }
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, tone);
    QStringList arguments{u"in.wav"_s, u"out.mp3"_s, u"-br"_s, QString::number(kbps * 1000)};
    if (crc)
        arguments << u"-crc"_s;
    const ToolRun run = runTool(l3encPath(), arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray mp3 = readBytes(u"out.mp3"_s);
    const Decoded decoded = decodeMp3(mp3);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.frames.first().bitrate, kbps);
    // Searches only the bytes ahead of the first frame the decoder lists, so the same four letters
    // inside audio data cannot count as a tag.
    QCOMPARE(mp3.left(decoded.frames.first().offset).contains("Info"), info);

    const auto inputFrames = qsizetype(tone.size()) / channels;
    const auto outputFrames = qsizetype(decoded.samples.size()) / channels;
    if (info) {
        QCOMPARE(outputFrames, inputFrames);
        QVERIFY(correlation(tone, decoded.samples, channels, 0) > 0.9);
        return;
    }
    // Every frame whole, the sound 1105 samples late (576 of the encoder's delay, 529 of the decoder's).
    QCOMPARE(outputFrames % decoded.samplesPerFrame, 0);
    // This also guards the next line, which skips 1105 sample frames from the start and needs that
    // many to exist.
    QVERIFY(outputFrames > inputFrames + 1105);
    const std::vector<short> late(decoded.samples.begin() + 1105 * channels, decoded.samples.end());
    QVERIFY(correlation(tone, late, channels, 0) > 0.9);
    // The counter-check: compared without the shift, the sweep must not match. Otherwise the test
    // above would say nothing about the delay.
    QVERIFY(correlation(tone, decoded.samples, channels, 0) < 0.5);
}

// Builds every case once per input source. A note starting with a bracket is expected in the
// summary of a successful run, any other text is the message of a refusal, and an empty one means
// no remark about the length.
void TestL3enc::streamedInput_data()
{
    QTest::addColumn<InputSource>("source");
    QTest::addColumn<Store>("kind");
    QTest::addColumn<QString>("field"); // the size field to change: data, or none
    QTest::addColumn<qint64>("value");  // what it then says; -1: the true size plus 4000 bytes
    QTest::addColumn<int>("cut");       // bytes taken off the end
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("note"); // in the summary line (in brackets), or the error

    const QString open = u"(input read to the end of the file: its header leaves the length open)"_s;
    const QString more = u"(input read to the end of the file: its header announces more than the file holds)"_s;
    const QString cutFrame = u"is truncated: it ends inside a 4-byte sample frame"_s;
    // The same bytes from a file, through a pipe and from a FIFO: a stream is read to its end, as a file is.
    const std::array<std::pair<InputSource, QString>, 3> sources{
        {{InputSource::File, QString()}, {InputSource::Pipe, u"pipe: "_s}, {InputSource::Fifo, u"FIFO: "_s}}};
    for (const auto& [source, prefix] : sources) {
        // The lambda uses the source and prefix of the current pass, and the prefix keeps the row
        // names distinct. The switches come last because only headerless rows need them.
        auto row = [&](const QString& name, Store kind, const QString& field, qint64 value, int cut,
                       const QString& note, const QStringList& switches = {}) {
            QTest::newRow(qPrintable(prefix + name)) << source << kind << field << value << cut << switches << note;
        };
        row(u"WAV written to a pipe, size 0xFFFFFFFF"_s, Store::Wav16, u"data"_s, 0xFFFFFFFFLL, 0, open);
        row(u"WAV written to a pipe, size 0x7FFFF000"_s, Store::Wav16, u"data"_s, 0x7FFFF000LL, 0, open);
        row(u"WAV announcing more than it holds"_s, Store::Wav16, u"data"_s, -1LL, 0, more);
        // 4000 bytes are 1000 whole frames of 16-bit stereo, so the header, left as it was, now
        // promises more than is there, yet no sample frame is broken.
        row(u"WAV cut at a sample frame"_s, Store::Wav16, u"none"_s, 0LL, 4000, more);
        row(u"24-bit WAV written to a pipe"_s, Store::Wav24, u"data"_s, 0xFFFFFFFFLL, 0, open);
        // libsndfile loses the first 8 data bytes of RF64 from a pipe, so a stream is refused.
        row(u"RF64 announcing more than it holds"_s, Store::Rf64, u"ds64"_s, -1LL, 0,
            source == InputSource::File ? more : u"is RF64, which libsndfile reads wrongly from a pipe"_s);
        row(u"AIFF announcing more than it holds"_s, Store::Aiff, u"SSND"_s, -1LL, 0, more);
        row(u"AIFF written to a pipe"_s, Store::Aiff, u"SSND"_s, 0xFFFFFFFFLL, 0, open);
        row(u"AU of unknown length"_s, Store::Au, u".snd"_s, 0xFFFFFFFFLL, 0, open);
        row(u"a whole WAV says nothing"_s, Store::Wav16, u"none"_s, 0LL, 0, QString());
        row(u"streamed WAV cut inside a sample frame: refused"_s, Store::Wav16, u"data"_s, 0xFFFFFFFFLL, 1, cutFrame);
        // A 24-bit stereo frame has 6 bytes, so cutting 3 leaves half of one.
        row(u"streamed 24-bit WAV cut inside a sample frame: refused"_s, Store::Wav24, u"data"_s, 0xFFFFFFFFLL, 3,
            u"is truncated: it ends inside a 6-byte sample frame"_s);
        row(u"AIFF cut inside a sample frame: refused"_s, Store::Aiff, u"none"_s, 0LL, 2, cutFrame);
        // Headerless input has no length to announce: it is read to its end and says nothing of it.
        row(u"headerless, -tfc 2"_s, Store::RawLittle, u"none"_s, 0LL, 0, QString(), {u"-tfc"_s, u"2"_s});
        row(u"headerless big-endian, -tfs"_s, Store::RawBig, u"none"_s, 0LL, 0, QString(), {u"-tfs"_s});
        row(u"headerless cut inside a sample frame: refused"_s, Store::RawLittle, u"none"_s, 0LL, 1, cutFrame,
            {u"-tfc"_s, u"2"_s});
    }
}

// Writes a correct file, changes its size fields in memory, cuts its end and hands the result to
// the tool through the row's source. The cut comes last because the positions and the container
// size are worked out on the whole file.
void TestL3enc::streamedInput()
{
    QFETCH(InputSource, source);
    QFETCH(Store, kind);
    QFETCH(QString, field);
    QFETCH(qint64, value);
    QFETCH(int, cut);
    QFETCH(QStringList, switches);
    QFETCH(QString, note);

    TempCwd cwd;
    const std::vector<short> tone = sineTone(44100, 2, 2.0);
    store(kind, u"in.snd"_s, 44100, 2, tone);
    QByteArray bytes = readBytes(u"in.snd"_s);
    const bool bigEndian = kind == Store::Aiff || kind == Store::Au;
    // Writes 32 bits in the byte order of the format. 4000 is 0x0FA0: a WAV gets A0 0F 00 00, an
    // AIFF or AU file gets 00 00 0F A0.
    auto put = [&](qsizetype at, quint32 number) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(number >> (bigEndian ? 24 - 8 * i : 8 * i));
    };
    if (field == u"ds64") {
        // RF64 keeps the 64-bit data size in its ds64 chunk, after the RIFF size.
        const qsizetype at = bytes.indexOf("ds64") + 16;
        // indexOf gives -1 for a missing name, which makes the position 15, so this catches it.
        // The 16 bytes skipped are the name, the chunk size and the 8-byte RIFF size.
        QVERIFY(at >= 16);
        quint64 size = 0;
        // Each byte passes through quint8 first; as a signed char, a value from 0x80 up would
        // spread ones over the higher bits.
        for (int i = 0; i < 8; ++i)
            size |= quint64(quint8(bytes[at + i])) << 8 * i;
        size += 4000;
        for (int i = 0; i < 8; ++i)
            bytes[at + i] = char(size >> 8 * i);
    } else if (field != u"none") {
        // The size field follows the chunk name; in AU it is the third word.
        const qsizetype at = field == u".snd" ? 8 : bytes.indexOf(field.toLatin1()) + 4;
        // A missing chunk name gives -1 + 4 = 3 and stops here, before any byte is overwritten.
        QVERIFY(at >= 4);
        quint32 old = 0;
        for (int i = 0; i < 4; ++i)
            old |= quint32(quint8(bytes[at + i])) << (bigEndian ? 24 - 8 * i : 8 * i);
        // For 16-bit WAV the true size is 88200 frames * 4 = 352800 bytes, so -1 writes 356800,
        // which is 1000 frames too many.
        put(at, value < 0 ? old + 4000 : quint32(value));
        // RIFF and FORM files keep the container size at byte 4, counted without the first 8
        // bytes. In AU that word is the offset of the sound data and must stay.
        if (field != u".snd")
            put(4, value < 0 ? quint32(bytes.size() - 8 + 4000) : quint32(value)); // the container's size too
    }
    bytes.chop(cut);
    writeBytes(u"in.snd"_s, bytes);

    const bool refused = !note.isEmpty() && !note.startsWith(u'(');
    // One encoder, so that a stream's result can be held against the file's byte for byte.
    const QStringList rest = QStringList{u"out.mp3"_s, u"--threads"_s, u"1"_s} + switches;
    const ToolRun run = runToolFrom(source, l3encPath(), u"in.snd"_s, rest);
    QCOMPARE(run.exitCode, refused ? 1 : 0);
    QVERIFY2(QString::fromUtf8(run.err).contains(note), run.err.constData());
    // Every string contains the empty one, so the check above proves nothing for rows without a
    // note; this one does.
    if (note.isEmpty())
        QVERIFY2(!run.err.contains("read to the end"), run.err.constData());
    if (refused) {
        // A refused run may leave nothing beside the input, neither a partial output nor a
        // temporary file.
        QCOMPARE(folderContents(cwd.path()).keys(), QStringList{u"in.snd"_s});
        return;
    }
    // Every whole sample frame there is, and no more.
    const QByteArray mp3 = readBytes(u"out.mp3"_s);
    const Decoded decoded = decodeMp3(mp3);
    // Dividing by 4 suits 16-bit stereo, the format of the only accepted row with a cut: 88200 -
    // 4000 / 4 = 87200 frames.
    const qint64 frames = qint64(tone.size() / 2) - cut / 4;
    const qint64 got = qint64(decoded.samples.size() / 2);
    QVERIFY2(std::abs(got - frames) < decoded.samplesPerFrame, qPrintable(u"%1 of %2 frames"_s.arg(got).arg(frames)));
    QVERIFY(correlation(tone, decoded.samples, 2, 0) > 0.9);
    if (source != InputSource::File) {
        // Not a byte lost or moved on the way.
        QCOMPARE(runTool(l3encPath(), QStringList{u"in.snd"_s} + rest).exitCode, 0);
        QVERIFY(mp3 == readBytes(u"out.mp3"_s));
    }
}

// Status 1 goes with input and output that cannot be used, status 2 with a command line that
// cannot be understood. The fixture word selects what is written before the run; an empty one
// leaves the folder empty.
void TestL3enc::badInputLeavesNothing_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString out = u"out.mp3"_s;
    QTest::newRow("missing file") << u""_s << QStringList{u"absent.wav"_s, out} << 1
                                  << u"cannot open input \"absent.wav\": No such file"_s;
    QTest::newRow("empty input path") << u""_s << QStringList{u""_s, out} << 1 << u"no input file given"_s;
    QTest::newRow("text named .wav") << u"text"_s << QStringList{u"in.wav"_s, out} << 1
                                     << u"is no WAV, AIFF or AU file"_s;
    QTest::newRow("an MP3") << u"mp3"_s << QStringList{u"in.wav"_s, out} << 1 << u"is no WAV, AIFF or AU file"_s;
    QTest::newRow("WAV cut inside a sample frame")
        << u"cut"_s << QStringList{u"in.wav"_s, out} << 1 << u"is truncated: it ends inside a 4-byte sample frame"_s;
    QTest::newRow("WAV header cut") << u"stub"_s << QStringList{u"in.wav"_s, out} << 1
                                    << u"damaged or truncated header"_s;
    QTest::newRow("headerless, odd length") << u"odd"_s << QStringList{u"in.pcm"_s, out} << 1 << u"is truncated"_s;
    QTest::newRow("five channels") << u"five"_s << QStringList{u"in.wav"_s, out} << 1 << u"has 5 channels"_s;
    QTest::newRow("unknown switch") << u"wav"_s << QStringList{u"in.wav"_s, out, u"-xq"_s} << 2
                                    << u"unknown switch \"-xq\""_s;
    QTest::newRow("not a number") << u"wav"_s << QStringList{u"in.wav"_s, out, u"-br"_s, u"112k"_s} << 2
                                  << u"-br needs a whole number"_s;
    QTest::newRow("empty value field: -br last")
        << u"wav"_s << QStringList{u"in.wav"_s, out, u"-br"_s} << 2 << u"-br needs a number after it"_s;
    QTest::newRow("empty value field: -br then -dm")
        << u"wav"_s << QStringList{u"in.wav"_s, out, u"-br"_s, u"-dm"_s} << 2 << u"not the switch \"-dm\""_s;
    // 7999 and the 256001 of the next row lie one step outside the accepted range, so they catch a
    // limit that is off by one.
    QTest::newRow("bitrate too low") << u"wav"_s << QStringList{u"in.wav"_s, out, u"-br"_s, u"7999"_s} << 2
                                     << u"-br 7999 is out of range (8000-256000 bit/s)"_s;
    QTest::newRow("bitrate too high") << u"wav"_s << QStringList{u"in.wav"_s, out, u"-br"_s, u"256001"_s} << 2
                                      << u"is out of range"_s;
    QTest::newRow("three channels asked")
        << u"wav"_s << QStringList{u"in.wav"_s, out, u"-tfc"_s, u"3"_s} << 2 << u"-tfc 3 is out of range"_s;
    QTest::newRow("no output name") << u"wav"_s << QStringList{u"in.wav"_s, u""_s} << 1 << u"no output file given"_s;
    QTest::newRow("output folder missing")
        << u"wav"_s << QStringList{u"in.wav"_s, u"nowhere/out.mp3"_s} << 1 << u"cannot create output in \"nowhere\""_s;
    // Success here would destroy the user's recording; the folder comparison in the test shows
    // that in.wav keeps its contents.
    QTest::newRow("output is the input") << u"wav"_s << QStringList{u"in.wav"_s, u"in.wav"_s} << 1
                                         << u"is the input file"_s;
    QTest::newRow("disk full") << u"full"_s << QStringList{u"in.wav"_s, out} << 1 << u"cannot write \"out.mp3\""_s;
    QTest::newRow("disk full keeps an old output")
        << u"old full"_s << QStringList{u"in.wav"_s, out} << 1 << u"cannot write \"out.mp3\""_s;
    QTest::newRow("no arguments") << u""_s << QStringList{} << 2 << u"missing the input and output"_s;
}

// Prepares the fixture, takes a picture of the folder, runs the tool and demands the same picture
// afterwards. A new case needs its fixture word handled here, before that picture is taken.
void TestL3enc::badInputLeavesNothing()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    TempCwd cwd;
    const std::vector<short> tone = sineTone(44100, 2, 1.0);
    if (fixture == u"text")
        writeBytes(u"in.wav"_s, "Dear diary, today I recorded nothing.\n");
    if (fixture == u"mp3")
        writeBytes(u"in.wav"_s, encodeMp3(tone, 44100, 2, 128));
    // endsWith matches both "full" and "old full"; the latter also gets an earlier out.mp3 further
    // down.
    if (fixture == u"wav" || fixture.endsWith(u"full") || fixture == u"cut" || fixture == u"stub")
        writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone);
    if (fixture == u"cut" || fixture == u"stub")
        QVERIFY(QFile::resize(u"in.wav"_s, fixture == u"cut" ? 100002 : 20));
    if (fixture == u"odd")
        writeBytes(u"in.pcm"_s, pcmBytes(tone, false) + "x");
    if (fixture == u"five")
        writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 5, std::vector<short>(5 * 4410, 100));
    if (fixture.startsWith(u"old"))
        writeBytes(u"out.mp3"_s, "an older encoding");
    // Holds contents as well as names, so the comparison at the end also notices a changed input
    // or a damaged older output.
    const QMap<QString, QByteArray> before = folderContents(cwd.path());

    ToolRun run;
    {
        // Room for the first frames only, as on a nearly full disk.
        std::optional<FileSizeLimit> limit;
        if (fixture.endsWith(u"full"))
            limit.emplace(4096);
        run = runTool(l3encPath(), arguments);
    }
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    // Errors must carry the program's name or be the usage text, so that a bare library message
    // does not pass.
    QVERIFY2(run.err.startsWith("l3enc: ") || run.err.startsWith("Usage:"), run.err.constData());
    QCOMPARE(folderContents(cwd.path()), before);
}

void TestL3enc::helpPrintsUsage()
{
    const ToolRun run = runTool(l3encPath(), {u"--help"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("Usage: l3enc.exe INPUT OUTPUT [switches]"));
    // Each switch must open its own line, indented by two spaces and followed by a space, so a
    // mention within another switch's description does not count.
    for (const char* name : {"-br", "-dm", "-hq", "-crc", "-sr", "-tfs", "-tfc"})
        QVERIFY2(run.out.contains(QByteArray("\n  ") + name + ' '), name);
    // The progress form a front end parses is part of the usage.
    QVERIFY(run.out.contains("exactly this form: \"l3enc: N%\" with N a whole number from 0 to 100"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The include below brings in
// the meta-object code for the Q_OBJECT class, which has to follow the class because that is
// declared in this source file.
QTEST_GUILESS_MAIN(TestL3enc)
#include "tst_l3enc.moc"
