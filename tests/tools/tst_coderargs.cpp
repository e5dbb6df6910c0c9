// The coders' command line as a whole: help only when asked for alone, and every other slip a bad command line
// that touches no file.

#include "CoderFixtures.h"
#include "TempCwd.h"

#include <QProcess>
#include <QTest>

#include <sndfile.h>

using namespace Qt::StringLiterals;

// Runs the real encoder and decoder as separate processes with hand-written argument lists and
// judges them from outside: exit status, both output streams and the files left behind. Each test
// function takes its rows from the function of the same name ending in _data, so the column names
// and types there must match the QFETCH lines. Every row builds its own temporary folder and
// inputs, so no row depends on another. One test drives QProcess itself because it must redirect
// standard output to a file; the other is content with the shared runTool helper.
class TestCoderArgs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void helpOnlyAlone_data();
    void helpOnlyAlone();
    void namesStayOnOneLine_data();
    void namesStayOnOneLine();
};

void TestCoderArgs::helpOnlyAlone_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("standardOutput"); // a file to hand over as standard output; empty: a pipe
    // Three statuses are told apart: 0 when the work was done, 1 when a well-formed request failed
    // while being carried out, 2 when the line itself was refused.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // the one line on standard error; empty: nothing there, the usage out

    // The folder holds in.wav, in.mp3 and two older outputs, out.mp3 and keep.wav.
    QTest::newRow("l3enc --help") << true << QStringList{u"--help"_s} << QString() << 0 << QString();
    QTest::newRow("l3dec --help") << false << QStringList{u"--help"_s} << QString() << 0 << QString();
    // /dev/full is a Linux device on which each write fails for lack of space, so this row needs
    // that platform and the C library's English text for the error.
    QTest::newRow("l3enc --help into a full disk: a failed write")
        << true << QStringList{u"--help"_s} << u"/dev/full"_s << 1
        << u"l3enc: cannot write the usage to standard output: No space left on device"_s;
    QTest::newRow("l3enc, no arguments: no usage on standard error")
        << true << QStringList{} << QString() << 2
        << u"l3enc: missing the input and output file names (see l3enc.exe --help)"_s;
    QTest::newRow("l3dec, input only") << false << QStringList{u"in.mp3"_s} << QString() << 2
                                       << u"l3dec: missing the output file name (see l3dec.exe --help)"_s;
    QTest::newRow("l3enc -h alone") << true << QStringList{u"-h"_s} << QString() << 2
                                    << u"l3enc: unknown switch \"-h\" (see l3enc.exe --help)"_s;
    QTest::newRow("l3enc in.wav -h: no file named -h") << true << QStringList{u"in.wav"_s, u"-h"_s} << QString() << 2
                                                       << u"l3enc: unknown switch \"-h\" (see l3enc.exe --help)"_s;
    QTest::newRow("l3enc, -h after the files") << true << QStringList{u"in.wav"_s, u"out.mp3"_s, u"-h"_s} << QString()
                                               << 2 << u"l3enc: unknown switch \"-h\" (see l3enc.exe --help)"_s;
    // Here -h stands where -br expects its number, so the message must name the box and its range
    // instead of calling -h an unknown switch.
    QTest::newRow("l3enc, the bitrate box holding -h")
        << true << QStringList{u"in.wav"_s, u"out.mp3"_s, u"-br"_s, u"-h"_s, u"-sr"_s, u"44100"_s} << QString() << 2
        << u"l3enc: -br needs a number after it (8000-256000 bit/s), not the switch \"-h\" (see l3enc.exe --help)"_s;
    QTest::newRow("l3enc, --help after the files")
        << true << QStringList{u"in.wav"_s, u"out.mp3"_s, u"--help"_s} << QString() << 2
        << u"l3enc: --help must be the only argument (see l3enc.exe --help)"_s;
    QTest::newRow("l3enc --help --help") << true << QStringList{u"--help"_s, u"--help"_s} << QString() << 2
                                         << u"l3enc: --help must be the only argument (see l3enc.exe --help)"_s;
    // Unlike -h in a value box, --help is reported by its own rule even there. The older keep.wav
    // is also the standard output, so a decoder that began writing before checking its line would
    // change it.
    QTest::newRow("l3dec, the -fb box holding --help, -sto into keep.wav")
        << false << QStringList{u"in.mp3"_s, u"keep.wav"_s, u"-fb"_s, u"--help"_s, u"-sto"_s} << u"keep.wav"_s << 2
        << u"l3dec: --help must be the only argument (see l3dec.exe --help)"_s;
    QTest::newRow("l3dec --help in the input's place")
        << false << QStringList{u"--help"_s, u"keep.wav"_s} << QString() << 2
        << u"l3dec: --help must be the only argument (see l3dec.exe --help)"_s;
    QTest::newRow("l3dec, -h in the output's place")
        << false << QStringList{u"in.mp3"_s, u"-h"_s, u"-wav"_s} << QString() << 2
        << u"l3dec: unknown switch \"-h\" (see l3dec.exe --help)"_s;
    QTest::newRow("l3dec, -h after the files") << false << QStringList{u"in.mp3"_s, u"keep.wav"_s, u"-h"_s} << QString()
                                               << 2 << u"l3dec: unknown switch \"-h\" (see l3dec.exe --help)"_s;
}

void TestCoderArgs::helpOnlyAlone()
{
    QFETCH(bool, encoder);
    QFETCH(QStringList, arguments);
    QFETCH(QString, standardOutput);
    QFETCH(int, status);
    QFETCH(QString, message);

    TempCwd cwd;
    const std::vector<short> tone = sineTone(44100, 2, 1.0);
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone);
    // The inputs are real sound, so a refused line cannot owe its failure to a bad file.
    writeBytes(u"in.mp3"_s, encodeMp3(tone, 44100, 2, 128));
    writeBytes(u"out.mp3"_s, "an older encoding");
    writeBytes(u"keep.wav"_s, "an older decoding");
    // Taken after the last fixture is written and before the tool starts; names and contents are
    // both compared at the end.
    const QMap<QString, QByteArray> before = folderContents(cwd.path());

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // Append keeps what the file already holds. Truncating would empty keep.wav before the tool
    // even ran, and the folder comparison would then fail through the test's own doing.
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput, QIODevice::Append); // as a front end hands it over
    process.start(encoder ? l3encPath() : l3decPath(), arguments);
    // False on a failed start as well as after 60 seconds. The exit status is checked before the
    // exit code because the code means nothing after a crash.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), status);
    // When standard output goes to a file there is nothing to read here and out is empty; for
    // keep.wav it is the folder comparison that shows whether anything was written.
    const QByteArray out = process.readAllStandardOutput();
    const QString err = QString::fromUtf8(process.readAllStandardError());

    if (message.isEmpty()) {
        QVERIFY2(out.startsWith(encoder ? "Usage: l3enc.exe INPUT OUTPUT" : "Usage: l3dec.exe INPUT OUTPUT"),
                 out.constData());
        QCOMPARE(err, QString());
    } else {
        // The usage goes to standard output only when asked for, and the error is one line.
        QCOMPARE(out, QByteArray());
        QCOMPARE(err, message + u'\n');
    }
    // Holds for the successful rows too: printing the usage must not create or alter a file.
    QCOMPARE(folderContents(cwd.path()), before);
}

void TestCoderArgs::namesStayOnOneLine_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Expected text carries the escaped form: a line feed, byte 0x0a, must appear as the four
    // characters \x0a. The first row's name has a tail that looks like a progress line, so the
    // prefix check alone would let a broken line through and this comparison has to catch it.
    QTest::addColumn<QString>("last"); // the last line of standard error begins so

    // A front end shows the last line as the reason: a line end in a name would show only its tail.
    QTest::newRow("l3enc, a missing input") << true << QStringList{u"gone\nl3enc: 100%.wav"_s, u"out.mp3"_s} << 1
                                            << u"l3enc: cannot open input \"gone\\x0al3enc: 100%.wav\""_s;
    // The second control character starts a terminal sequence that clears the screen; it must be
    // printed as \x1b, while the printable [2J after it stays as it is.
    QTest::newRow("l3enc, the summary") << true << QStringList{u"in.wav"_s, u"new\nline\x1b[2J.mp3"_s} << 0
                                        << u"l3enc: wrote new\\x0aline\\x1b[2J.mp3: "_s;
    // A bare carriage return does not split the text at line feeds, so only the comparison with
    // \x0d shows that it was escaped.
    QTest::newRow("l3dec, the summary") << false << QStringList{u"in.mp3"_s, u"new\rline.wav"_s} << 0
                                        << u"l3dec: wrote new\\x0dline.wav: "_s;
    QTest::newRow("l3dec, an unexpected argument") << false << QStringList{u"in.mp3"_s, u"out.wav"_s, u"stray\nword"_s}
                                                   << 2 << u"l3dec: unexpected argument \"stray\\x0aword\""_s;
}

void TestCoderArgs::namesStayOnOneLine()
{
    QFETCH(bool, encoder);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, last);

    TempCwd cwd;
    const std::vector<short> tone = sineTone(44100, 2, 1.0);
    writeSound(u"in.wav"_s, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone);
    writeBytes(u"in.mp3"_s, encodeMp3(tone, 44100, 2, 128));
    const ToolRun run = runTool(encoder ? l3encPath() : l3decPath(), arguments);
    QCOMPARE(run.exitCode, status);
    const QString err = QString::fromUtf8(run.err);
    // The final line end is required first, so that chopping one character removes just that. Left
    // in, it would make split return an empty last line, which fails the prefix check.
    QVERIFY2(err.endsWith(u'\n'), qPrintable(err));
    const QStringList lines = err.chopped(1).split(u'\n');
    // Progress lines before it are fine; no line may be a piece of a name.
    for (const QString& line : lines)
        QVERIFY2(line.startsWith(encoder ? u"l3enc: "_s : u"l3dec: "_s), qPrintable(line));
    QVERIFY2(lines.last().startsWith(last), qPrintable(lines.last()));
    // The file itself has its name as given.
    if (status == 0)
        QVERIFY(QFile::exists(arguments[1]));
}

QTEST_GUILESS_MAIN(TestCoderArgs)
#include "tst_coderargs.moc"
