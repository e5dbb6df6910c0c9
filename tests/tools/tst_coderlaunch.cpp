// End to end: Tolvane's own launcher starts a companion coder with the line Tolvane composes.

#include "CoderFixtures.h"
#include "CoderOptions.h"
#include "FileBytes.h"
#include "JobRunner.h"
#include "TempCwd.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

using namespace Qt::StringLiterals;
using namespace Tolvane;

// Composes a coder's command line from option states, starts it through JobRunner and waits for
// the finished signal, so composing, launching and the tool's own parsing are tested as one chain.
// A row with a slip puts a help word into a value box and must end in failure with the output path
// untouched. The other rows must succeed, and their output is read back and compared in format and
// length with the tone that went in.
class TestCoderLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launchedCoderWritesItsOutput_data();
    void launchedCoderWritesItsOutput();
};

void TestCoderLaunch::launchedCoderWritesItsOutput_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<bool>("streams"); // -sti and -sto ticked
    QTest::addColumn<QString>("slip"); // ticked into the first value field (-br, -fb); empty: design values
    QTest::newRow("Encode It, design options") << true << false << QString();
    QTest::newRow("Decode It, -wav ticked") << false << false << QString();
    QTest::newRow("Decode It, -wav, through standard input and output") << false << true << QString();
    // Help words in a value box are a bad line, never a run that did its work.
    QTest::newRow("Encode It, the bitrate box holding -h: refused, no file") << true << false << u"-h"_s;
    QTest::newRow("Decode It, -sto, the -fb box holding --help: the older file stays") << false << true << u"--help"_s;
}

void TestCoderLaunch::launchedCoderWritesItsOutput()
{
    QFETCH(bool, encoder);
    QFETCH(bool, streams);
    QFETCH(QString, slip);

    TempCwd cwd;
    // Blanks inside the paths: each must reach the tool as one argument.
    const QString input = cwd.filePath(encoder ? u"my take.wav"_s : u"my take.mp3"_s);
    const QString output = cwd.filePath(encoder ? u"my take out.mp3"_s : u"my take out.wav"_s);
    const std::vector<short> tone = sineTone(44100, 2, 2.0);
    if (encoder)
        writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone);
    else
        writeBytes(input, encodeMp3(tone, 44100, 2, 112));
    // Only the refused decode starts with an older file in place; the refused encode has none and
    // must not create one.
    const QByteArray older = "an older decoding";
    if (!slip.isEmpty() && !encoder)
        writeBytes(output, older);

    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    // The encoding row without a slip leaves these states alone, and the 112 kbit/s checked at the
    // end rests on that.
    OptionStates options = designOptions(kind);
    if (!encoder)
        options.ticks[optionRow(kind, u"Check13")] = Qt::Checked; // -wav
    if (streams) {
        options.ticks[optionRow(kind, u"Check18")] = Qt::Checked; // -sti
        options.ticks[optionRow(kind, u"Check19")] = Qt::Checked; // -sto
    }
    if (!slip.isEmpty()) {
        // One row index serves both lists: the tick puts the switch on the line and the value at
        // the same index follows it.
        const qsizetype row = optionRow(kind, encoder ? u"Check1" : u"Check8"); // -br, -fb
        options.ticks[row] = Qt::Checked;
        options.values[row] = slip;
    }
    const Command command = composeCommand(kind, encoder ? l3encPath() : l3decPath(), input, output, options);
    JobRunner jobs;
    // Both listeners are connected before the start, so even a job that ends at once is counted
    // and its result kept.
    QSignalSpy finished(&jobs, &JobRunner::finished);
    bool succeeded = false;
    QObject::connect(&jobs, &JobRunner::finished, [&](int id) { succeeded = jobs.job(id)->succeeded(); });
    // The two stream flags are derived from the same options as the command line, so launcher and
    // tool agree on whether -sti and -sto are in use.
    const std::optional<int> id = jobs.start({kind, command.program(), command.arguments(), command.line(), input,
                                              output, usesStream(kind, options, StandardStream::Input),
                                              usesStream(kind, options, StandardStream::Output)});
    QVERIFY(id);
    // Runs the event loop while waiting, which the job's signals need, and gives up after 20
    // seconds.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    if (!slip.isEmpty()) {
        QVERIFY(!succeeded);
        if (encoder)
            QVERIFY(!QFile::exists(output));
        else
            QCOMPARE(readBytes(output), older);
        return;
    }
    QVERIFY(succeeded);
    QVERIFY(QFile::exists(output));
    if (encoder) {
        const Decoded decoded = decodeMp3(readBytes(output));
        QVERIFY(decoded.ok);
        QCOMPARE(decoded.rate, 44100L);
        QCOMPARE(decoded.channels, 2);
        QCOMPARE(decoded.frames.first().bitrate, 112);
        // Two seconds are 88200 samples per channel, no multiple of the 1152 in a frame, so the
        // sizes agree only if the encoder's delay and padding are trimmed.
        QCOMPARE(decoded.samples.size(), tone.size());
    } else {
        const Sound sound = readSound(output);
        QCOMPARE(sound.format & SF_FORMAT_TYPEMASK, int(SF_FORMAT_WAV));
        QCOMPARE(sound.rate, 44100);
        QCOMPARE(sound.samples.size(), tone.size());
    }
}

QTEST_GUILESS_MAIN(TestCoderLaunch)
#include "tst_coderlaunch.moc"
