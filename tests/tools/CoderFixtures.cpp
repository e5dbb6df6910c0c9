/*
 * Makes test audio, runs command-line tools on it and takes the results apart for checking. Sound
 * travels between the helpers as interleaved 16-bit samples: generated tones go out through
 * libsndfile, libmp3lame or raw bytes, and come back through the matching readers, ready for
 * correlation(). The tool runners collect exit code and both output streams, with the input given
 * as a file, a pipe or a FIFO. Broken set-up mostly ends the test program through qFatal, while
 * failures of the thing under test come back as values such as exit code -1 or an empty result.
 */
#include "CoderFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <lame/lame.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString l3encPath()
{
    return QString::fromUtf8(L3ENC_PATH);
}

QString l3decPath()
{
    return QString::fromUtf8(L3DEC_PATH);
}

std::vector<short> sineTone(int rate, int channels, double seconds)
{
    // The fraction of a frame is cut off: 0.0001 s at 44100 Hz is 4.41, so 4 frames. The vector
    // holds frames times channels values.
    const auto frames = static_cast<std::size_t>(rate * seconds);
    std::vector<short> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            samples[i * channels + c] = static_cast<short>(16000.0 * std::sin(2 * std::numbers::pi * hz * i / rate));
        }
    }
    return samples;
}

void writeSound(const QString& path, int format, int rate, int channels, const std::vector<short>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        qFatal("cannot write a sound fixture: %s", sf_strerror(nullptr));
    // libsndfile's writef calls count frames, one value per channel, not single samples: 2000
    // stereo values are 1000 frames.
    const auto frames = static_cast<sf_count_t>(samples.size() / channels);
    // Closing is checked as well, since the file is only finished then.
    if (sf_writef_short(file, samples.data(), frames) != frames || sf_close(file) != 0)
        qFatal("cannot write a sound fixture");
}

QByteArray pcmBytes(const std::vector<short>& samples, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(samples.size() * 2));
    for (short sample : samples) {
        // Going through unsigned keeps the bit pattern and makes the shift well defined: -2
        // becomes 0xFFFE, so low is 0xFE and high is 0xFF.
        const auto value = static_cast<unsigned short>(sample);
        const char low = static_cast<char>(value & 0xFF);
        const char high = static_cast<char>(value >> 8);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

Sound readSound(const QString& path)
{
    Sound sound;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // A file that libsndfile cannot open gives a Sound with rate 0, channels 0 and no samples,
    // leaving the verdict to the caller.
    if (!file)
        return sound;
    sound.format = info.format;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    // The first resize makes room for the frame count in the header; this one cuts the vector to
    // the frames really read, so a short file leaves no run of zeros at its end.
    sound.samples.resize(static_cast<std::size_t>(sf_readf_short(file, sound.samples.data(), info.frames))
                         * static_cast<std::size_t>(info.channels));
    sf_close(file);
    return sound;
}

QByteArray encodeMp3(const std::vector<short>& samples, int rate, int channels, int kbps, bool freeFormat)
{
    lame_t lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, kbps);
    lame_set_free_format(lame, freeFormat ? 1 : 0);
    if (channels == 1)
        lame_set_mode(lame, MONO);
    if (lame_init_params(lame) < 0)
        qFatal("libmp3lame refused the fixture settings");
    const int frames = static_cast<int>(samples.size() / channels);
    std::vector<short> left(frames), right(frames);
    for (int i = 0; i < frames; ++i) {
        left[i] = samples[i * channels];
        // With one channel the index is i itself, so right repeats left; with two it picks the odd
        // values.
        right[i] = samples[i * channels + channels - 1];
    }
    // LAME's worst case for one encode call is 1.25 bytes per sample plus 7200; the other 16384
    // bytes leave room for the flush. For 1152 frames that makes 1440 + 7200 + 16384 = 25024
    // bytes.
    QByteArray out(frames * 5 / 4 + 7200 + 16384, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    int size = lame_encode_buffer(lame, left.data(), right.data(), frames, bytes, static_cast<int>(out.size()));
    size += lame_encode_flush(lame, bytes + size, static_cast<int>(out.size()) - size);
    out.resize(size);
    std::vector<unsigned char> tag(8192);
    // LAME keeps a placeholder frame at the start of the stream, and the real Info frame can be
    // built only once the flush has settled the totals. It overwrites the placeholder in place, so
    // the length of out stays the same, and it must be fetched before lame_close frees the
    // encoder.
    const std::size_t tagSize = lame_get_lametag_frame(lame, tag.data(), tag.size());
    std::copy(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(tagSize), out.begin());
    lame_close(lame);
    return out;
}

Decoded decodeMp3(const QByteArray& stream)
{
    Decoded decoded;
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Clears the accepted output formats, then allows 16-bit alone at every rate, mono or stereo.
    // That is what makes it valid to read the decoded bytes as short further down.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(stream.constData()),
                static_cast<std::size_t>(stream.size()));
    // The whole stream has been fed already, so a request for more data means its end. That and
    // any error leave the loop alike, and the frames decoded so far are kept.
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        const int result = mpg123_decode_frame(mh, &number, &audio, &bytes);
        // This result announces a format and brings no audio; the next call delivers the frame. If
        // the format changes midway, rate and channels hold the last one.
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &decoded.rate, &decoded.channels, &encoding);
            continue;
        }
        if (result != MPG123_OK)
            break;
        // Asked right after the decode, so that the header details and the position belong to the
        // frame just delivered.
        mpg123_frameinfo2 info{};
        mpg123_info(mh, &info);
        decoded.frames.append({static_cast<int>(info.bitrate), info.mode == MPG123_M_MONO,
                               (info.flags & MPG123_CRC) != 0, static_cast<qint64>(mpg123_framepos(mh)),
                               static_cast<qint64>(info.framesize)});
        decoded.samplesPerFrame = mpg123_spf(mh);
        const auto* samples = reinterpret_cast<const short*>(audio);
        decoded.samples.insert(decoded.samples.end(), samples, samples + bytes / 2);
    }
    // One decoded frame is enough for ok; a stream that breaks off later still counts, so compare
    // the frame or sample count to notice that.
    decoded.ok = !decoded.frames.isEmpty();
    mpg123_delete(mh);
    return decoded;
}

std::vector<short> littleEndianSamples(const QByteArray& bytes)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<short> samples(static_cast<std::size_t>(bytes.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 * i]);
        const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Undoes the little-endian form of pcmBytes: 0xFE, 0xFF gives 65534, which as a short is
        // -2.
        samples[i] = static_cast<short>(low | high << 8);
    }
    return samples;
}

double correlation(const std::vector<short>& a, const std::vector<short>& b, int channels, int channel)
{
    // Sample i is compared with sample i, with no search for a delay, so the caller has to line
    // the signals up first.
    const std::size_t frames = std::min(a.size(), b.size()) / channels;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double x = a[i * channels + channel];
        const double y = b[i * channels + channel];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // Dividing by both energies takes loudness out: a signal against its half-volume copy still
    // gives 1, an inverted one -1. A silent channel gives 0 instead of a division by zero.
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // Closes standard input once the pending bytes are written, so a tool that reads to the end
    // gets its end of file.
    process.closeWriteChannel();
    // While waiting, QProcess also feeds the input and drains both outputs, so a full pipe does
    // not stall the tool. After 60 s the tool is killed and its output dropped.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    ToolRun run;
    // A tool that died of a signal also reports -1, but unlike one that never started or timed out
    // it keeps its output.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ToolRun runToolFrom(InputSource source, const QString& program, const QString& file, const QStringList& rest)
{
    if (source == InputSource::File)
        return runTool(program, QStringList{file} + rest);
    if (source == InputSource::Pipe)
        return runTool(program, QStringList{u"/dev/stdin"_s} + rest, readBytes(file));

    QTemporaryDir folder; // apart, so that a look at the current folder never opens the FIFO
    const QString fifo = folder.filePath(u"input"_s);
    if (mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
        qFatal("cannot make a FIFO");
    // The writer opens the FIFO in a process of its own, as that open waits for the reader.
    QProcess writer;
    // The two paths go in as $1 and $2 rather than as script text, so blanks and quotes in them
    // mean nothing to the shell. With exec, cat takes over the shell's process, and kill() below
    // reaches it.
    writer.start(u"/bin/sh"_s,
                 {u"-c"_s, u"exec cat -- \"$1\" > \"$2\""_s, u"sh"_s, QFileInfo(file).absoluteFilePath(), fifo});
    if (!writer.waitForStarted())
        qFatal("cannot start a FIFO writer");
    const ToolRun run = runTool(program, QStringList{fifo} + rest);
    // A tool that never opened the FIFO leaves the writer waiting for a reader: be that reader, and go.
    const int reader = open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    // The non-blocking open returns at once even without a writer. Closing again leaves a writer
    // that still has data with a broken pipe, which ends it.
    if (reader >= 0)
        close(reader);
    if (!writer.waitForFinished(60000))
        writer.kill();
    // Collects the writer after a kill, before folder removes the FIFO; if it had already
    // finished, this returns at once.
    writer.waitForFinished();
    return run;
}

qint64 largestOpenFile(qint64 pid, const QStringList& folders)
{
    QStringList prefixes;
    // Links under /proc show resolved paths, hence the canonical form. The closing slash keeps
    // /tmp/out from matching /tmp/out2/file.
    for (const QString& folder : folders)
        prefixes << QFileInfo(folder).canonicalFilePath() + u'/';
    qint64 largest = -1;
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    // System is needed to list links whose target has no name in the file system, such as a
    // deleted file.
    for (const QString& name : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QByteArray fd = QFile::encodeName(fds.filePath(name));
        char target[4096];
        const ssize_t size = readlink(fd.constData(), target, sizeof target - 1);
        if (size <= 0)
            continue;
        const QString path = QFile::decodeName(QByteArray(target, size));
        struct stat info
        {
        };
        const bool inside =
            std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return path.startsWith(p); });
        // stat follows the /proc link to the open file itself, so this works for a file without a
        // name too. An empty file counts as 0, which differs from the -1 for none found.
        if (inside && stat(fd.constData(), &info) == 0 && S_ISREG(info.st_mode))
            largest = std::max<qint64>(largest, info.st_size);
    }
    return largest;
}

QMap<QString, QByteArray> folderContents(const QString& dir)
{
    QMap<QString, QByteArray> contents;
    const QDir folder(dir);
    for (const QString& name : folder.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        QFile file(folder.filePath(name));
        // A subfolder cannot be opened for reading as a file, so it shows up as the marker and is
        // not descended into.
        contents.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<folder>"));
    }
    return contents;
}
