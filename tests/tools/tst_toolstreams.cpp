// The coders' standard streams as a front end meets them: progress lines on standard error, readers that go
// away, and regular files handed over as standard input and output.

#include "CoderFixtures.h"
#include "FileSizeLimit.h"
#include "TempCwd.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace Qt::StringLiterals;

namespace {

// Starts a tool with `actions` (and `attributes`, when given) and returns its wait status.
int spawnAndWait(const QString& program, const QStringList& arguments, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes)
{
    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words << argument.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], actions, attributes, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    return status;
}

// Runs a tool with its standard output and error on the given descriptors (-1: /dev/null) and returns its
// wait status.
int spawnWith(const QString& program, const QStringList& arguments, int out, int err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    for (const auto& [fd, target] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
        if (fd < 0)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
        else
            posix_spawn_file_actions_adddup2(&actions, fd, target);
    }
    // A front end may leave SIGPIPE at its default, which kills: the tool must not rely on an inherited SIG_IGN.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int status = spawnAndWait(program, arguments, &actions, &attributes);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return status;
}

// Runs a tool with the standard streams `closed` lists closed, and returns its wait status.
int spawnClosed(const QString& program, const QStringList& arguments, const QList<int>& closed)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : closed)
        posix_spawn_file_actions_addclose(&actions, fd);
    const int status = spawnAndWait(program, arguments, &actions, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

} // namespace

class TestToolStreams : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void progressLines_data();
    void progressLines();
    void brokenPipes_data();
    void brokenPipes();
    void standardStreamsAsFiles_data();
    void standardStreamsAsFiles();
    void closedStandardStreams_data();
    void closedStandardStreams();
    void closedStandardOutputWithSto();
    void encodeIntoFifo();

private:
    std::vector<short> m_tone; // 30 s, 44.1 kHz stereo
    QByteArray m_stream;
    Decoded m_ref;
};

void TestToolStreams::initTestCase()
{
    m_tone = sineTone(44100, 2, 30.0);
    m_stream = encodeMp3(m_tone, 44100, 2, 128);
    m_ref = decodeMp3(m_stream);
    QVERIFY(m_ref.ok);
}

void TestToolStreams::progressLines_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("input"); // file, stdin file, stdin pipe
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("progress");
    QTest::addColumn<QString>("last"); // the last line begins so

    QTest::newRow("l3enc on a WAV file") << true << u"file"_s << QString() << true << u"l3enc: wrote"_s;
    QTest::newRow("l3enc from a pipe, the header giving the length")
        << true << u"stdin pipe"_s << QString() << true << u"l3enc: wrote"_s;
    QTest::newRow("l3enc from a pipe, the header leaving the length open: no progress")
        << true << u"stdin pipe"_s << u"placeholder"_s << false << u"l3enc: wrote"_s;
    QTest::newRow("l3enc, disk full mid-way: the error comes last")
        << true << u"file"_s << u"full"_s << true << u"l3enc: cannot write"_s;
    QTest::newRow("l3dec on an MP3 file") << false << u"file"_s << QString() << true << u"l3dec: wrote"_s;
    QTest::newRow("l3dec -sti from a regular file")
        << false << u"stdin file"_s << QString() << true << u"l3dec: wrote"_s;
    QTest::newRow("l3dec -sti from a pipe: size unknown, no progress")
        << false << u"stdin pipe"_s << QString() << false << u"l3dec: wrote"_s;
    QTest::newRow("l3dec on a stream cut short: the error comes last")
        << false << u"file"_s << u"cut"_s << true << u"l3dec: input \"in.mp3\": the stream is truncated"_s;
}

void TestToolStreams::progressLines()
{
    QFETCH(bool, encoder);
    QFETCH(QString, input);
    QFETCH(QString, damage);
    QFETCH(bool, progress);
    QFETCH(QString, last);

    TempCwd cwd;
    const QString in = encoder ? u"in.wav"_s : u"in.mp3"_s;
    if (encoder)
        writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
                   std::vector<short>(m_tone.begin(), m_tone.begin() + 44100 * 2 * 20));
    else
        writeBytes(in, damage == u"cut" ? m_stream.left(m_stream.size() - 100) : m_stream);
    if (damage == u"placeholder") {
        // A streaming writer's WAV: both sizes 0xFFFFFFFF.
        QByteArray bytes = readBytes(in);
        bytes.replace(4, 4, QByteArray(4, '\xff'));
        bytes.replace(bytes.indexOf("data") + 4, 4, QByteArray(4, '\xff'));
        writeBytes(in, bytes);
    }
    QStringList arguments{encoder && input != u"file" ? u"/dev/stdin"_s : in, encoder ? u"out.mp3"_s : u"out.pcm"_s};
    QProcess process;
    if (input != u"file") {
        if (!encoder)
            arguments << u"-sti"_s;
        if (input == u"stdin file")
            process.setStandardInputFile(in);
    }
    process.setStandardOutputFile(QProcess::nullDevice());

    QElapsedTimer clock;
    clock.start();
    {
        std::optional<FileSizeLimit> limit;
        if (damage == u"full")
            limit.emplace(100000);
        process.start(encoder ? l3encPath() : l3decPath(), arguments);
        QVERIFY(process.waitForStarted());
    }
    if (input == u"stdin pipe")
        process.write(readBytes(in));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    const double seconds = clock.elapsed() / 1000.0;

    const QStringList lines = QString::fromUtf8(process.readAllStandardError()).split(u'\n');
    QVERIFY2(lines.size() >= 2 && lines.last().isEmpty(), "every line ends with LF");
    const QRegularExpression form(encoder ? u"^l3enc: (\\d+)%$"_s : u"^l3dec: (\\d+)%$"_s);
    int count = 0;
    int previous = -1;
    for (qsizetype i = 0; i < lines.size() - 2; ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        if (lines[i].contains(u"warning: "_s))
            continue;
        QVERIFY2(match.hasMatch(), qPrintable(lines[i]));
        const int percent = match.captured(1).toInt();
        QVERIFY2(percent > previous && percent <= 100, qPrintable(lines.join(u'|')));
        previous = percent;
        ++count;
    }
    QVERIFY2(lines[lines.size() - 2].startsWith(last), qPrintable(lines.join(u'|')));
    if (!progress) {
        QCOMPARE(count, 0);
        return;
    }
    // At most four a second: one at the start, then one a quarter of a second at most.
    QVERIFY2(count >= 1 && count <= 1 + int(seconds * 4) + 1,
             qPrintable(u"%1 lines in %2 s"_s.arg(count).arg(seconds)));
}

void TestToolStreams::brokenPipes_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<bool>("toStdout"); // -sto into the closed pipe; otherwise standard error is the pipe
    QTest::addColumn<int>("status");

    QTest::newRow("l3enc, standard error's reader gone") << true << false << 0;
    QTest::newRow("l3dec, standard error's reader gone") << false << false << 0;
    QTest::newRow("l3dec -sto, standard output's reader gone: a failed write") << false << true << 1;
}

void TestToolStreams::brokenPipes()
{
    QFETCH(bool, encoder);
    QFETCH(bool, toStdout);
    QFETCH(int, status);

    TempCwd cwd;
    const QString in = encoder ? u"in.wav"_s : u"in.mp3"_s;
    const QString out = encoder ? u"out.mp3"_s : u"out.pcm"_s;
    if (encoder)
        writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 5.0));
    else
        writeBytes(in, m_stream);
    int pipeFds[2];
    QVERIFY(pipe(pipeFds) == 0);
    close(pipeFds[0]); // the reader has gone before the tool writes a byte
    const int errFile = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QStringList arguments{in, out};
    if (toStdout)
        arguments << u"-sto"_s;
    const int wait = spawnWith(encoder ? l3encPath() : l3decPath(), arguments, toStdout ? pipeFds[1] : -1,
                               toStdout ? errFile : pipeFds[1]);
    close(pipeFds[1]);
    close(errFile);

    // Never killed by SIGPIPE.
    QVERIFY2(WIFEXITED(wait), qPrintable(u"wait status %1"_s.arg(wait)));
    QCOMPARE(WEXITSTATUS(wait), status);
    if (toStdout) {
        QVERIFY2(readBytes(u"err.txt"_s).contains("l3dec: cannot write standard output: Broken pipe"),
                 readBytes(u"err.txt"_s).constData());
        return;
    }
    if (encoder)
        QVERIFY(decodeMp3(readBytes(out)).samples.size() >= 5 * 44100 * 2);
    else
        QCOMPARE(readBytes(out), pcmBytes(m_ref.samples, false));
}

void TestToolStreams::standardStreamsAsFiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("wav"); // the result has a WAV header

    const QString unpickedIn = u"*.mp3"_s;
    QTest::newRow("-sti from a file") << QStringList{unpickedIn, u"named.pcm"_s, u"-sti"_s} << false;
    QTest::newRow("-sto into a file") << QStringList{u"in.mp3"_s, u"ignored.pcm"_s, u"-sto"_s} << false;
    QTest::newRow("-sti -sto, both files") << QStringList{unpickedIn, u"ignored.pcm"_s, u"-sti"_s, u"-sto"_s} << false;
    QTest::newRow("-sti -sto -wav, both files")
        << QStringList{unpickedIn, u"ignored"_s, u"-wav"_s, u"-sti"_s, u"-sto"_s} << true;
    QTest::newRow("-sto into a file, its name chooses WAV")
        << QStringList{u"in.mp3"_s, u"take.wav"_s, u"-sto"_s} << true;
}

void TestToolStreams::standardStreamsAsFiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, wav);

    TempCwd cwd;
    writeBytes(u"in.mp3"_s, m_stream);
    writeBytes(u"stdout"_s, "an older file, longer than nothing");
    QProcess process;
    const bool fromStdin = arguments.contains(u"-sti"_s);
    const bool toStdout = arguments.contains(u"-sto"_s);
    if (fromStdin)
        process.setStandardInputFile(u"in.mp3"_s);
    if (toStdout)
        process.setStandardOutputFile(u"stdout"_s); // truncated, as a front end opens it
    process.start(l3decPath(), arguments);
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    const QString result = toStdout ? u"stdout"_s : arguments[1];
    if (wav) {
        const Sound sound = readSound(result);
        QCOMPARE(sound.format & SF_FORMAT_TYPEMASK, int(SF_FORMAT_WAV));
        QVERIFY(sound.samples == m_ref.samples);
    } else {
        QCOMPARE(readBytes(result), pcmBytes(m_ref.samples, false));
    }
    // Nothing under the ignored name.
    QStringList expected{u"in.mp3"_s, u"stdout"_s};
    if (!toStdout)
        expected << result;
    expected.sort();
    QCOMPARE(folderContents(cwd.path()).keys(), expected);
}

void TestToolStreams::closedStandardStreams_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QList<int>>("closed");
    QTest::newRow("l3enc, all three closed") << true << QList<int>{0, 1, 2};
    QTest::newRow("l3dec, standard output and error closed") << false << QList<int>{1, 2};
    QTest::newRow("l3dec, standard input and error closed") << false << QList<int>{0, 2};
}

// Started from a launcher that closed them, the coders must not let the output file take their numbers: the
// progress lines would land in it, and the run would still end with status 0.
void TestToolStreams::closedStandardStreams()
{
    QFETCH(bool, encoder);
    QFETCH(QList<int>, closed);

    TempCwd cwd;
    const QString in = encoder ? u"in.wav"_s : u"in.mp3"_s;
    if (encoder)
        writeSound(in, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 5.0));
    else
        writeBytes(in, m_stream);
    const QString program = encoder ? l3encPath() : l3decPath();
    const QString extension = encoder ? u".mp3"_s : u".wav"_s;
    const int plain = spawnClosed(program, {in, u"open"_s + extension}, {});
    QVERIFY(WIFEXITED(plain) && WEXITSTATUS(plain) == 0);
    const int wait = spawnClosed(program, {in, u"closed"_s + extension}, closed);
    QVERIFY2(WIFEXITED(wait) && WEXITSTATUS(wait) == 0, qPrintable(u"wait status %1"_s.arg(wait)));
    const QByteArray made = readBytes(u"closed"_s + extension);
    QVERIFY2(!made.contains(encoder ? "l3enc:" : "l3dec:"), "a progress line went into the output");
    QVERIFY(made == readBytes(u"open"_s + extension));
}

// A FIFO as the output is written as it comes, as a shell redirection would; the Info frame at its start can
// no longer be given its counts, which must not fail a run whose stream is whole.
void TestToolStreams::encodeIntoFifo()
{
    TempCwd cwd;
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 5.0));
    QVERIFY(mkfifo("out.mp3", 0600) == 0);
    // Our reader is there before the tool opens the FIFO (it does so without waiting for one), and a writer of
    // ours holds off the end of the stream until the tool is done.
    const int readEnd = ::open("out.mp3", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(readEnd >= 0);
    ::fcntl(readEnd, F_SETFL, 0);
    const int holdOpen = ::open("out.mp3", O_WRONLY | O_CLOEXEC);
    QVERIFY(holdOpen >= 0);
    QByteArray streamed;
    std::thread reader([&streamed, readEnd] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
            streamed.append(buffer, n);
        ::close(readEnd);
    });
    QProcess process;
    process.start(l3encPath(), {u"in.wav"_s, u"out.mp3"_s});
    const bool finished = process.waitForFinished(30000);
    ::close(holdOpen);
    reader.join();
    QVERIFY(finished);
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    QVERIFY(spawnClosed(l3encPath(), {u"in.wav"_s, u"file.mp3"_s}, {}) == 0);
    const QByteArray file = readBytes(u"file.mp3"_s);
    // The same stream, but for the counts in its first frame.
    const Decoded fromFile = decodeMp3(file);
    QVERIFY(fromFile.ok && !fromFile.frames.isEmpty() && fromFile.frames.first().offset > 0);
    QCOMPARE(streamed.size(), file.size());
    const qint64 audio = fromFile.frames.first().offset;
    QVERIFY(streamed.mid(audio) == file.mid(audio));
    QVERIFY(decodeMp3(streamed).ok);
}

// What holds the number of a closed standard output must not swallow the stream: -sto into it fails, as into
// the closed descriptor, instead of a run that says it wrote what went nowhere.
void TestToolStreams::closedStandardOutputWithSto()
{
    TempCwd cwd;
    writeBytes(u"in.mp3"_s, m_stream);
    const int wait = spawnClosed(l3decPath(), {u"in.mp3"_s, u"out.pcm"_s, u"-sto"_s}, {1});
    QVERIFY2(WIFEXITED(wait), qPrintable(u"wait status %1"_s.arg(wait)));
    QCOMPARE(WEXITSTATUS(wait), 1);
    QVERIFY(folderContents(cwd.path()).keys() == QStringList{u"in.mp3"_s});
}

QTEST_GUILESS_MAIN(TestToolStreams)
#include "tst_toolstreams.moc"
