/*
 * Runs the decoder program on streams encoded here and compares what it writes with a reference
 * decode of the same bytes, sample for sample wherever the outcome is exact. The streams and
 * references are made once in initTestCase, and the tests only read them or damage copies. Each
 * row then works in a fresh temporary folder: it writes in.mp3 if needed, runs the tool, and
 * checks exit status, messages and output. Failure rows also compare the folder's contents, since
 * a failed run must leave no partial file.
 */
#include "CoderFixtures.h"
#include "FileSizeLimit.h"
#include "TempCwd.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sndfile.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Tolvane's texts when no decoder input or output was picked.
const QString UnpickedInput = u"*.mp3"_s;
const QString UnpickedOutput = u"default.ext of file type"_s;

// Cuts out the half-open range from, to, counted in single values over all channels. The end is
// clamped to the size before the two are compared, so a range running past the end is shortened
// and one lying wholly beyond it gives an empty vector instead of an invalid iterator.
std::vector<short> slice(const std::vector<short>& samples, std::size_t from, std::size_t to)
{
    to = std::min(to, samples.size());
    return from < to ? std::vector<short>(samples.begin() + from, samples.begin() + to) : std::vector<short>{};
}

} // namespace

// The members are filled once and shared by all rows, so a test must not change them;
// damagedStreams and formatChanges build their input in a local copy.
class TestL3dec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void headerKinds_data();
    void headerKinds();
    void rawIsLittleEndian();
    void hex24ParsesBack();
    void frameSelection_data();
    void frameSelection();
    void pipes_data();
    void pipes();
    void damagedStreams_data();
    void damagedStreams();
    void badInputLeavesNothing_data();
    void badInputLeavesNothing();
    void formatChanges_data();
    void formatChanges();
    void headerByName_data();
    void headerByName();
    void helpPrintsUsage();

private:
    QByteArray m_stereo; // 3 s, 44.1 kHz, 128 kbit/s
    Decoded m_stereoRef;
    QByteArray m_mono; // 2 s, 22.05 kHz, 64 kbit/s: MPEG-2
    Decoded m_monoRef;
    // No reference decode is kept for it: it serves only as the foreign part in formatChanges,
    // which the output must not contain.
    QByteArray m_mono44; // 2 s, 44.1 kHz mono, 64 kbit/s
    QByteArray m_free;   // free format, 120 kbit/s
    Decoded m_freeRef;
};

// Qt Test runs this before the first row function, which matters because formatChanges_data
// already reads m_stereoRef. If a check fails here, none of the tests run.
void TestL3dec::initTestCase()
{
    m_stereo = encodeMp3(sineTone(44100, 2, 3.0), 44100, 2, 128);
    m_stereoRef = decodeMp3(m_stereo);
    m_mono = encodeMp3(sineTone(22050, 1, 2.0), 22050, 1, 64);
    m_monoRef = decodeMp3(m_mono);
    m_mono44 = encodeMp3(sineTone(44100, 1, 2.0), 44100, 1, 64);
    m_free = encodeMp3(sineTone(44100, 2, 2.0), 44100, 2, 120, true);
    m_freeRef = decodeMp3(m_free);
    QVERIFY(m_stereoRef.ok && m_monoRef.ok && m_freeRef.ok);
    // Confirms that the fixtures are what the tests take them for: 576 samples per frame means the
    // low sample rate gave MPEG-2, and a bitrate of 0 in the frame header marks free format.
    QCOMPARE(m_monoRef.samplesPerFrame, 576);
    QCOMPARE(m_freeRef.frames.first().bitrate, 0);
}

void TestL3dec::headerKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<int>("major");
    // The first bytes expected in the file. A dot after the first position matches any byte, as
    // the size field does in RIFF....WAVE.
    QTest::addColumn<QByteArray>("magic");

    QTest::newRow("-wav") << u"-wav"_s << false << int(SF_FORMAT_WAV) << QByteArray("RIFF....WAVE");
    QTest::newRow("-snd") << u"-snd"_s << false << int(SF_FORMAT_AU) << QByteArray(".snd");
    QTest::newRow("-aif") << u"-aif"_s << false << int(SF_FORMAT_AIFF) << QByteArray("FORM....AIFF");
    QTest::newRow("-aic") << u"-aic"_s << false << int(SF_FORMAT_AIFF) << QByteArray("FORM....AIFC");
    QTest::newRow("-wav, mono 22.05 kHz") << u"-wav"_s << true << int(SF_FORMAT_WAV) << QByteArray("RIFF....WAVE");
}

void TestL3dec::headerKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, mono);
    QFETCH(int, major);
    QFETCH(QByteArray, magic);

    TempCwd cwd;
    const Decoded& ref = mono ? m_monoRef : m_stereoRef;
    writeBytes(u"in.mp3"_s, mono ? m_mono : m_stereo);
    // The output is named out.snd for each kind, so in all rows but -snd the switch has to win
    // over the extension.
    const ToolRun run = runTool(l3decPath(), {u"in.mp3"_s, u"out.snd"_s, kind});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    const QByteArray head = readBytes(u"out.snd"_s).left(magic.size());
    // Index 0 is compared even if it is a dot, because .snd really begins with one. In
    // RIFF....WAVE positions 4 to 7 are passed over.
    for (qsizetype i = 0; i < magic.size(); ++i) {
        if (magic[i] != '.' || i == 0)
            QCOMPARE(head[i], magic[i]);
    }
    const Sound sound = readSound(u"out.snd"_s);
    QCOMPARE(sound.format & SF_FORMAT_TYPEMASK, major);
    QCOMPARE(sound.format & SF_FORMAT_SUBMASK, int(SF_FORMAT_PCM_16));
    QCOMPARE(sound.rate, int(ref.rate));
    QCOMPARE(sound.channels, ref.channels);
    // The sizes are compared first because a mismatch then prints both numbers; the comparison of
    // whole vectors after it can only say that they differ.
    QCOMPARE(sound.samples.size(), ref.samples.size());
    QVERIFY(sound.samples == ref.samples);
}

void TestL3dec::rawIsLittleEndian()
{
    TempCwd cwd;
    writeBytes(u"in.mp3"_s, m_stereo);
    const ToolRun run = runTool(l3decPath(), {u"in.mp3"_s, u"out.pcm"_s});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Comparing the whole file also proves that there is no header: one extra byte would fail it.
    QCOMPARE(readBytes(u"out.pcm"_s), pcmBytes(m_stereoRef.samples, false));
}

// The format is text with one sample per line, channels interleaved: six upper-case hexadecimal
// digits holding a 24-bit two's complement number.
void TestL3dec::hex24ParsesBack()
{
    TempCwd cwd;
    writeBytes(u"in.mp3"_s, m_stereo);
    const ToolRun run = runTool(l3decPath(), {u"in.mp3"_s, u"out.h24"_s, u"-h24"_s});
    QVERIFY2(run.exitCode == 0, run.err.constData());

    const QByteArray text = readBytes(u"out.h24"_s);
    QVERIFY(text.endsWith('\n'));
    // The last line end is taken off first, or split would add an empty line and the count would
    // be one too high.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    QCOMPARE(std::size_t(lines.size()), m_stereoRef.samples.size());
    int negatives = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        QVERIFY2(line.size() == 6 && line == line.toUpper(), line.constData());
        bool ok = false;
        int value = line.toInt(&ok, 16);
        QVERIFY2(ok, line.constData());
        // Parsing gives 0 to 0xFFFFFF, so the upper half has to be moved below zero by hand.
        // FFFF00 is 16776960, less 16777216 gives -256, and divided by 256 that is -1.0 on the
        // 16-bit scale.
        if (value >= 0x800000)
            value -= 0x1000000;
        negatives += value < 0;
        // The 16-bit reference is the same sample rounded to 16 bits.
        const double sixteen = value / 256.0;
        // Rounding to the nearest 16-bit step moves a sample by half a step at most, so a
        // difference of 1.0 leaves room for that but not for a wrong sign or byte order.
        QVERIFY2(std::abs(sixteen - m_stereoRef.samples[i]) <= 1.0,
                 qPrintable(u"sample %1: %2 against %3"_s.arg(i).arg(sixteen).arg(m_stereoRef.samples[i])));
    }
    // A tone spends about half its time below zero; asking for more than a quarter makes sure the
    // negative branch above was truly exercised.
    QVERIFY(negatives > lines.size() / 4);
}

void TestL3dec::frameSelection_data()
{
    QTest::addColumn<bool>("mono");
    // A value of -1 leaves -fb off the line, while 0 passes it explicitly; both must begin at the
    // first frame.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count"); // -1: no -fn
    QTest::addColumn<int>("samplesPerFrame");

    QTest::newRow("-fb 0 -fn 4") << false << 0 << 4 << 1152;
    QTest::newRow("-fb 10 -fn 3") << false << 10 << 3 << 1152;
    QTest::newRow("-fb 50 to the end") << false << 50 << -1 << 1152;
    QTest::newRow("-fn 1 alone") << false << -1 << 1 << 1152;
    // The stream has 132300 samples per channel, which is 114 whole frames and a part. From frame
    // 113 only 1152 + 972 = 2124 per channel are left, and asking for ten frames must yield those
    // without an error.
    QTest::newRow("-fn runs past the end") << false << 113 << 10 << 1152;
    QTest::newRow("MPEG-2 frames hold 576") << true << 5 << 2 << 576;
}

void TestL3dec::frameSelection()
{
    QFETCH(bool, mono);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, samplesPerFrame);

    TempCwd cwd;
    const Decoded& ref = mono ? m_monoRef : m_stereoRef;
    writeBytes(u"in.mp3"_s, mono ? m_mono : m_stereo);
    QStringList arguments{u"in.mp3"_s, u"out.pcm"_s};
    if (first >= 0)
        arguments << u"-fb"_s << QString::number(first);
    if (count >= 0)
        arguments << u"-fn"_s << QString::number(count);
    const ToolRun run = runTool(l3decPath(), arguments);
    QVERIFY2(run.exitCode == 0, run.err.constData());

    // Values in one frame over all channels: 1152 * 2 = 2304 for the stereo stream, 576 for the
    // mono one. With -fb 10 -fn 3 the range runs from 23040 to 29952.
    const std::size_t perFrame = std::size_t(samplesPerFrame) * std::size_t(ref.channels);
    const std::size_t from = std::size_t(std::max(first, 0)) * perFrame;
    const std::size_t to = count < 0 ? ref.samples.size() : from + std::size_t(count) * perFrame;
    const std::vector<short> expected = slice(ref.samples, from, to);
    // Guards the test itself: against an empty expectation, a tool that wrote nothing would pass.
    QVERIFY(!expected.empty());
    const std::vector<short> got = littleEndianSamples(readBytes(u"out.pcm"_s));
    QCOMPARE(got.size(), expected.size());
    // Equality must be exact even when starting in mid-stream. Layer III frames draw on bits and
    // overlap from the frames before them, so a decoder starting cold at frame 10 would give other
    // samples.
    QVERIFY(got == expected);
}

void TestL3dec::pipes_data()
{
    QTest::addColumn<QStringList>("arguments");
    // When true the stream comes through standard input and in.mp3 is not written, so a tool that
    // tried to open a file instead would find none.
    QTest::addColumn<bool>("feed");
    QTest::addColumn<QString>("file"); // where the output lands when not on standard output

    QTest::newRow("-sti") << QStringList{UnpickedInput, u"out.pcm"_s, u"-sti"_s} << true << u"out.pcm"_s;
    QTest::newRow("-sto") << QStringList{u"in.mp3"_s, UnpickedOutput, u"-sto"_s} << false << QString();
    QTest::newRow("-sti -sto") << QStringList{UnpickedInput, UnpickedOutput, u"-sti"_s, u"-sto"_s} << true << QString();
    QTest::newRow("-sti -sto -wav") << QStringList{UnpickedInput, UnpickedOutput, u"-wav"_s, u"-sti"_s, u"-sto"_s}
                                    << true << QString();
}

void TestL3dec::pipes()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, feed);
    QFETCH(QString, file);

    TempCwd cwd;
    if (!feed)
        writeBytes(u"in.mp3"_s, m_stereo);
    const ToolRun run = runTool(l3decPath(), arguments, feed ? m_stereo : QByteArray());
    QVERIFY2(run.exitCode == 0, run.err.constData());

    const QByteArray output = file.isEmpty() ? run.out : readBytes(file);
    if (arguments.contains(u"-wav"_s)) {
        // The captured bytes must be a complete WAV by themselves, so they go into a file for
        // reading back. That file is removed afterwards, or the folder check at the end would find
        // it.
        writeBytes(u"piped.wav"_s, output);
        const Sound sound = readSound(u"piped.wav"_s);
        QCOMPARE(sound.format & SF_FORMAT_TYPEMASK, int(SF_FORMAT_WAV));
        QVERIFY(sound.samples == m_stereoRef.samples);
        QFile::remove(u"piped.wav"_s);
    } else {
        QCOMPARE(output, pcmBytes(m_stereoRef.samples, false));
    }
    if (!file.isEmpty())
        QVERIFY(run.out.isEmpty());
    // The ignored path is not used: nothing but the input and the chosen output is here.
    QStringList expected;
    if (!feed)
        expected << u"in.mp3"_s;
    if (!file.isEmpty())
        expected << file;
    // With both -sti and -sto the expected list is empty: the placeholder texts on the line must
    // not turn into files.
    QCOMPARE(folderContents(cwd.path()).keys(), expected);
}

void TestL3dec::damagedStreams_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("status");
    // An empty message is contained in any text, so those rows leave standard error unchecked.
    QTest::addColumn<QString>("message");
    // The words choose the check: none means no output file, all the exact reference, prefix an
    // exact beginning of it, and most a length close to it.
    QTest::addColumn<QString>("output"); // none, all, prefix, most

    const QStringList none;
    QTest::newRow("cut inside a frame") << u"cut"_s << none << 1 << u"is truncated"_s << u"none"_s;
    QTest::newRow("cut inside a frame, -ign") << u"cut"_s << QStringList{u"-ign"_s} << 0 << u"warning"_s << u"prefix"_s;
    // Each frame that remains is whole, so the loss can only show against a total stated elsewhere
    // in the stream, such as the count in its Info frame.
    QTest::newRow("cut between frames") << u"cut between"_s << none << 1 << u"is truncated"_s << u"none"_s;
    QTest::newRow("junk inside") << u"junk"_s << none << 1 << u"lost synchronisation"_s << u"none"_s;
    QTest::newRow("junk inside, -sa") << u"junk"_s << QStringList{u"-sa"_s} << 0 << QString() << u"most"_s;
    QTest::newRow("junk inside, -ign") << u"junk"_s << QStringList{u"-ign"_s} << 0 << u"warning"_s << u"prefix"_s;
    QTest::newRow("junk after the end is no damage") << u"trailing"_s << none << 0 << QString() << u"all"_s;
    QTest::newRow("free format") << u"free"_s << none << 1 << u"free-format stream; -ff decodes it"_s << u"none"_s;
    QTest::newRow("free format, -ff") << u"free"_s << QStringList{u"-ff"_s} << 0 << QString() << u"all"_s;
}

void TestL3dec::damagedStreams()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, switches);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, output);

    const Decoded& ref = damage == u"free" ? m_freeRef : m_stereoRef;
    QByteArray stream = damage == u"free" ? m_free : m_stereo;
    // The byte offset of frame 60 in the stereo stream; the free-format rows do not use it. A
    // frame at 128 kbit/s and 44.1 kHz takes 417 or 418 bytes, so cutting 100 bytes further on
    // lands inside one.
    const qint64 middle = m_stereoRef.frames[60].offset;
    QByteArray junk;
    for (int i = 0; i < 3000; ++i)
        junk.append(char((i * 37 + 11) % 255)); // never 0xFF, so no false frame start
    if (damage == u"cut")
        stream.truncate(middle + 100);
    else if (damage == u"cut between")
        stream.truncate(middle);
    else if (damage == u"junk")
        stream.insert(middle, junk);
    else if (damage == u"trailing")
        stream.append(junk);

    TempCwd cwd;
    writeBytes(u"in.mp3"_s, stream);
    const ToolRun run = runTool(l3decPath(), QStringList{u"in.mp3"_s, u"out.pcm"_s} + switches);
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());

    if (output == u"none") {
        QCOMPARE(folderContents(cwd.path()).keys(), QStringList{u"in.mp3"_s});
        return;
    }
    const std::vector<short> got = littleEndianSamples(readBytes(u"out.pcm"_s));
    // The unit of the tolerances below, 1152 * 2 = 2304 values here. A prefix has to keep more
    // than 50 frames, or 115200 values, of the roughly 60 before the damage, which leaves some
    // slack for frames held back near it.
    const std::size_t frame = std::size_t(ref.samplesPerFrame * ref.channels);
    if (output == u"all") {
        QVERIFY(got == ref.samples);
    } else if (output == u"prefix") {
        // Frames before the damage, exactly as an undamaged decode has them.
        QVERIFY(got.size() > 50 * frame && got.size() < ref.samples.size());
        QVERIFY(got == slice(ref.samples, 0, got.size()));
    } else {
        // After resuming behind the junk the samples near it may differ, so only the length is
        // judged: more than 264600 - 6912 = 257688 values and fewer than 264600 + 2304 = 266904.
        QVERIFY2(got.size() + 3 * frame > ref.samples.size() && got.size() < ref.samples.size() + frame,
                 qPrintable(u"%1 samples of %2"_s.arg(got.size()).arg(ref.samples.size())));
    }
}

void TestL3dec::badInputLeavesNothing_data()
{
    // Says what in.mp3 holds; empty means there is no such file. The ending full adds a file size
    // limit while the tool runs.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QString in = u"in.mp3"_s;
    const QString out = u"out.wav"_s;
    QTest::newRow("missing file") << u""_s << QStringList{u"absent.mp3"_s, out} << 1
                                  << u"cannot open input \"absent.mp3\": No such file"_s;
    QTest::newRow("Tolvane's texts when nothing was picked")
        << u""_s << QStringList{UnpickedInput, UnpickedOutput} << 1 << u"no input file was picked"_s;
    QTest::newRow("empty input path") << u""_s << QStringList{u""_s, out} << 1 << u"no input file given"_s;
    QTest::newRow("a WAV") << u"wav"_s << QStringList{in, out} << 1 << u"is no MP3 file"_s;
    QTest::newRow("text") << u"text"_s << QStringList{in, out} << 1 << u"is no MP3 file"_s;
    QTest::newRow("empty file") << u"empty"_s << QStringList{in, out} << 1 << u"input \"in.mp3\" is empty"_s;
    QTest::newRow("-sti with nothing piped")
        << u""_s << QStringList{UnpickedInput, out, u"-sti"_s} << 1 << u"standard input is empty"_s;
    QTest::newRow("unknown switch") << u"mp3"_s << QStringList{in, out, u"-wave"_s} << 2
                                    << u"unknown switch \"-wave\""_s;
    QTest::newRow("empty value field: -fb last")
        << u"mp3"_s << QStringList{in, out, u"-fb"_s} << 2 << u"-fb needs a number after it"_s;
    // The next argument is a switch, so it must not be swallowed as the value of -fb; the message
    // names it to show what went wrong.
    QTest::newRow("empty value field: -fb then -sa")
        << u"mp3"_s << QStringList{in, out, u"-fb"_s, u"-sa"_s} << 2 << u"not the switch \"-sa\""_s;
    QTest::newRow("not a number") << u"mp3"_s << QStringList{in, out, u"-fn"_s, u"ten"_s} << 2
                                  << u"-fn needs a whole number"_s;
    QTest::newRow("-fn 0") << u"mp3"_s << QStringList{in, out, u"-fn"_s, u"0"_s} << 2 << u"-fn 0 is out of range"_s;
    // A minus before digits is read as a number, not as a switch: -3 is reported as out of range,
    // where -sa in the same place is called a switch.
    QTest::newRow("negative -fb") << u"mp3"_s << QStringList{in, out, u"-fb"_s, u"-3"_s} << 2
                                  << u"-fb -3 is out of range"_s;
    QTest::newRow("two output kinds") << u"mp3"_s << QStringList{in, out, u"-wav"_s, u"-aif"_s} << 2
                                      << u"both choose the output kind"_s;
    // The stream holds about 115 frames, but that is known only after reading it, hence status 1.
    // A negative number can be refused from the line alone, with status 2.
    QTest::newRow("-fb past the end") << u"mp3"_s << QStringList{in, out, u"-fb"_s, u"1000"_s} << 1
                                      << u"-fb 1000 is past the end"_s;
    // The comparison of contents matters most here: opening the output before noticing the clash
    // would destroy the input.
    QTest::newRow("output is the input") << u"mp3"_s << QStringList{in, in} << 1 << u"is the input file"_s;
    QTest::newRow("disk full") << u"mp3 full"_s << QStringList{in, out, u"-wav"_s} << 1
                               << u"cannot write \"out.wav\""_s;
}

void TestL3dec::badInputLeavesNothing()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);

    TempCwd cwd;
    if (fixture.startsWith(u"mp3"))
        writeBytes(u"in.mp3"_s, m_stereo);
    if (fixture == u"wav")
        writeSound(u"in.mp3"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 2.0));
    if (fixture == u"text")
        writeBytes(u"in.mp3"_s, QByteArray("Not a sound, only words.\n").repeated(200));
    if (fixture == u"empty")
        writeBytes(u"in.mp3"_s, {});
    // Taken after the fixture is written, so for a missing file it is empty and the tool must
    // leave it so.
    const QMap<QString, QByteArray> before = folderContents(cwd.path());

    ToolRun run;
    {
        // Set only after in.mp3 exists, because the input is itself larger than 8192 bytes, and
        // lifted at the closing brace before the results are examined. The decoded sound needs
        // 529200 bytes, so the write fails well before the end.
        std::optional<FileSizeLimit> limit;
        if (fixture.endsWith(u"full"))
            limit.emplace(8192);
        run = runTool(l3decPath(), arguments);
    }
    QCOMPARE(run.exitCode, status);
    QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
    // Covers the disk-full row as well: an output already begun must be gone again after the
    // failure.
    QCOMPARE(folderContents(cwd.path()), before);
}

void TestL3dec::formatChanges_data()
{
    QTest::addColumn<QString>("parts"); // s: 44.1 kHz stereo, m: 22.05 kHz mono, c: 44.1 kHz mono
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("pattern"); // of the error or warning
    QTest::addColumn<int>("keptParts");   // how many stereo parts the output holds, 0 for none

    // Frames as -fb counts them: the last one of the stereo part.
    const qsizetype lastStereo = qsizetype(m_stereoRef.samples.size() / 2 + 1151) / 1152 - 1;
    // The division above rounds up, so a last partial frame counts: (132300 + 1151) / 1152 = 115
    // frames, the last being number 114. That is the number the message has to give.
    const QString change =
        uR"(input "in.mp3": the stream changes from 44100 Hz stereo to 22050 Hz mono after frame %1; -sa skips)"_s.arg(
            lastStereo);
    // The mono part is 2 s, with its Info frame and the encoder's padding a little more.
    const QString skipped =
        uR"(warning: input "in.mp3": skipped \d+ frames \(2\.\d s\) in another sample rate or channel count than the stream's 44100 Hz stereo)"_s;
    // The message is escaped because its dots would otherwise match any character. The skipped
    // text is already a pattern, with open digits, and is passed as it stands.
    QTest::newRow("rate and channels change: refused, naming the frame")
        << u"sm"_s << QStringList{} << 1 << u"^l3dec: "_s + QRegularExpression::escape(change) << 0;
    QTest::newRow("channels change alone")
        << u"sc"_s << QStringList{} << 1 << u"changes from 44100 Hz stereo to 44100 Hz mono after frame"_s << 0;
    QTest::newRow("-ign keeps what decoded")
        << u"sm"_s << QStringList{u"-ign"_s} << 0 << u"warning: "_s + QRegularExpression::escape(change) << 1;
    QTest::newRow("-sa skips the other part, saying how much") << u"sm"_s << QStringList{u"-sa"_s} << 0 << skipped << 1;
    // With both switches -sa takes precedence: the foreign part is skipped with its own warning,
    // and decoding does not stop at the change.
    QTest::newRow("-sa -ign skips as -sa does") << u"sm"_s << QStringList{u"-sa"_s, u"-ign"_s} << 0 << skipped << 1;
    // The stereo part after the mono one has to be decoded again, so the output holds two parts
    // and the warning still counts just the middle one.
    QTest::newRow("-sa keeps the stream's format after the other part")
        << u"sms"_s << QStringList{u"-sa"_s} << 0 << skipped << 2;
}

void TestL3dec::formatChanges()
{
    QFETCH(QString, parts);
    QFETCH(QStringList, switches);
    QFETCH(int, status);
    QFETCH(QString, pattern);
    QFETCH(int, keptParts);

    QByteArray stream;
    // MP3 has no file-wide container, so encoded streams can simply be joined; each part brings
    // its own Info frame along.
    for (QChar part : parts)
        stream += part == u's' ? m_stereo : part == u'm' ? m_mono : m_mono44;
    TempCwd cwd;
    writeBytes(u"in.mp3"_s, stream);
    const ToolRun run = runTool(l3decPath(), QStringList{u"in.mp3"_s, u"out.pcm"_s} + switches);
    QCOMPARE(run.exitCode, status);
    // The multiline option lets ^ match at the start of any line, as progress lines may come
    // before the error.
    const QRegularExpression expected(pattern, QRegularExpression::MultilineOption);
    QVERIFY2(expected.match(QString::fromUtf8(run.err)).hasMatch(), run.err.constData());
    // One warning at most, however many frames were left out.
    QVERIFY2(run.err.count("warning") <= 1, run.err.constData());

    if (keptParts == 0) {
        QCOMPARE(folderContents(cwd.path()).keys(), QStringList{u"in.mp3"_s});
        return;
    }
    const std::vector<short> got = littleEndianSamples(readBytes(u"out.pcm"_s));
    if (keptParts == 1) {
        // Exact equality also shows that nothing of the foreign part, not even silence in its
        // place, was written.
        QVERIFY(got == m_stereoRef.samples);
    } else {
        // The second part's Info frame decodes as one more frame of silence, and its delay stays in.
        QVERIFY2(got.size() >= 2 * m_stereoRef.samples.size()
                     && got.size() <= 2 * m_stereoRef.samples.size() + 4 * 1152 * 2,
                 qPrintable(u"%1 samples"_s.arg(got.size())));
        // The first part must still be exact; for the whole, only the length is bounded, between
        // 529200 values and 529200 + 9216 = 538416, four stereo frames more.
        QVERIFY(slice(got, 0, m_stereoRef.samples.size()) == m_stereoRef.samples);
    }
}

void TestL3dec::headerByName_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QString>("kind"); // wav, au, aiff, aifc, h24, raw

    QTest::newRow(".wav") << u"out.wav"_s << QStringList{} << u"wav"_s;
    QTest::newRow(".WAV") << u"OUT.WAV"_s << QStringList{} << u"wav"_s;
    QTest::newRow(".snd") << u"out.snd"_s << QStringList{} << u"au"_s;
    QTest::newRow(".au") << u"out.au"_s << QStringList{} << u"au"_s;
    QTest::newRow(".aif") << u"out.aif"_s << QStringList{} << u"aiff"_s;
    QTest::newRow(".aiff") << u"out.aiff"_s << QStringList{} << u"aiff"_s;
    QTest::newRow(".aic") << u"out.aic"_s << QStringList{} << u"aifc"_s;
    QTest::newRow(".aifc") << u"out.aifc"_s << QStringList{} << u"aifc"_s;
    QTest::newRow(".h24") << u"out.h24"_s << QStringList{} << u"h24"_s;
    QTest::newRow(".pcm stays raw") << u"out.pcm"_s << QStringList{} << u"raw"_s;
    QTest::newRow("no extension stays raw") << u"out"_s << QStringList{} << u"raw"_s;
    // The last dot of the whole path belongs to the folder, so the extension has to be looked for
    // in the file name alone.
    QTest::newRow("a dot in the folder only") << u"take.wav/out"_s << QStringList{} << u"raw"_s;
    QTest::newRow("-aif wins over .wav") << u"out.wav"_s << QStringList{u"-aif"_s} << u"aiff"_s;
    QTest::newRow("-h24 wins over .aif") << u"out.aif"_s << QStringList{u"-h24"_s} << u"h24"_s;
    QTest::newRow("-wav wins over .pcm") << u"out.pcm"_s << QStringList{u"-wav"_s} << u"wav"_s;
    // The name is not used as a file here, yet its extension still sets the header of what goes to
    // standard output.
    QTest::newRow("-sto: the name still chooses") << u"out.wav"_s << QStringList{u"-sto"_s} << u"wav"_s;
}

void TestL3dec::headerByName()
{
    QFETCH(QString, output);
    QFETCH(QStringList, switches);
    QFETCH(QString, kind);

    TempCwd cwd;
    writeBytes(u"in.mp3"_s, m_stereo);
    // Made for every row, though only the one writing to take.wav/out needs it.
    QVERIFY(QDir().mkdir(u"take.wav"_s));
    const ToolRun run = runTool(l3decPath(), QStringList{u"in.mp3"_s, output} + switches);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The note is due only if the name decided the kind. -sto chooses no kind and does not count,
    // while -aif with out.wav does, and raw output is not announced. The next line checks its
    // absence as strictly as its presence.
    const bool byName = (switches.isEmpty() || switches == QStringList{u"-sto"_s}) && kind != u"raw";
    QCOMPARE(run.err.contains("(chosen by the output's name)"), byName);

    const QByteArray bytes = switches.contains(u"-sto"_s) ? run.out : readBytes(output);
    if (kind == u"raw") {
        QCOMPARE(bytes, pcmBytes(m_stereoRef.samples, false));
        return;
    }
    if (kind == u"h24") {
        // One line per sample, and the seventh byte ends the first line after its six digits. The
        // values themselves are left to hex24ParsesBack.
        QCOMPARE(bytes.count('\n'), qsizetype(m_stereoRef.samples.size()));
        QVERIFY(bytes.left(7).endsWith('\n'));
        return;
    }
    const QMap<QString, QByteArray> magic{
        {u"wav"_s, "RIFF"}, {u"au"_s, ".snd"}, {u"aiff"_s, "FORM"}, {u"aifc"_s, "FORM"}};
    QVERIFY(bytes.startsWith(magic[kind]));
    // Both kinds begin with FORM, so they are told apart by the four characters at offset 8, AIFF
    // or AIFC.
    if (kind.startsWith(u"aif"))
        QCOMPARE(bytes.mid(8, 4), kind.toUpper().toLatin1());
    // The copy has no extension, so reading it back depends on its header alone.
    writeBytes(u"written"_s, bytes);
    QVERIFY(readSound(u"written"_s).samples == m_stereoRef.samples);
}

void TestL3dec::helpPrintsUsage()
{
    const ToolRun run = runTool(l3decPath(), {u"--help"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("Usage: l3dec.exe INPUT OUTPUT [switches]"));
    // Each name must open a line of its own after two blanks and be followed by a blank; a mere
    // mention in running text would not count. QByteArray comes first because adding two character
    // pointers does not compile.
    for (const char* name :
         {"-fb", "-fn", "-sa", "-ff", "-snd", "-wav", "-aif", "-aic", "-h24", "-ign", "-sti", "-sto"})
        QVERIFY2(run.out.contains(QByteArray("\n  ") + name + ' '), name);
    // The progress form a front end parses is part of the usage.
    QVERIFY(run.out.contains("exactly this form: \"l3dec: N%\" with N a whole number from 0 to 100"));
}

QTEST_GUILESS_MAIN(TestL3dec)
#include "tst_l3dec.moc"
