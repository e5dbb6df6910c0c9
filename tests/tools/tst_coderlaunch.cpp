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
    QTest::newRow("Encode It, design options") << true << false;
    QTest::newRow("Decode It, -wav ticked") << false << false;
    QTest::newRow("Decode It, -wav, through standard input and output") << false << true;
}

void TestCoderLaunch::launchedCoderWritesItsOutput()
{
    QFETCH(bool, encoder);
    QFETCH(bool, streams);

    TempCwd cwd;
    // Blanks inside the paths: each must reach the tool as one argument.
    const QString input = cwd.filePath(encoder ? u"my take.wav"_s : u"my take.mp3"_s);
    const QString output = cwd.filePath(encoder ? u"my take out.mp3"_s : u"my take out.wav"_s);
    const std::vector<short> tone = sineTone(44100, 2, 2.0);
    if (encoder)
        writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone);
    else
        writeBytes(input, encodeMp3(tone, 44100, 2, 112));

    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    OptionStates options = designOptions(kind);
    if (!encoder)
        options.ticks[optionRow(kind, u"Check13")] = Qt::Checked; // -wav
    if (streams) {
        options.ticks[optionRow(kind, u"Check18")] = Qt::Checked; // -sti
        options.ticks[optionRow(kind, u"Check19")] = Qt::Checked; // -sto
    }
    const Command command = composeCommand(kind, encoder ? l3encPath() : l3decPath(), input, output, options);
    JobRunner jobs;
    QSignalSpy finished(&jobs, &JobRunner::finished);
    bool succeeded = false;
    QObject::connect(&jobs, &JobRunner::finished, [&](int id) { succeeded = jobs.job(id)->succeeded(); });
    const std::optional<int> id = jobs.start({kind, command.program(), command.arguments(), command.line(), input,
                                              output, usesStream(kind, options, StandardStream::Input),
                                              usesStream(kind, options, StandardStream::Output)});
    QVERIFY(id);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(succeeded);
    QVERIFY(QFile::exists(output));
    if (encoder) {
        const Decoded decoded = decodeMp3(readBytes(output));
        QVERIFY(decoded.ok);
        QCOMPARE(decoded.rate, 44100L);
        QCOMPARE(decoded.channels, 2);
        QCOMPARE(decoded.frames.first().bitrate, 112);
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
