// A companion coder stopped halfway through, as the user does from the status bar: nothing is left of it.

#include "CoderFixtures.h"
#include "FileBytes.h"
#include "JobStatus.h"
#include "ScriptedSeams.h"
#include "TempCwd.h"

#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

using namespace Qt::StringLiterals;
using namespace Tolvane;

class TestCoderStop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stoppedEncodeLeavesNothing_data();
    void stoppedEncodeLeavesNothing();
};

void TestCoderStop::stoppedEncodeLeavesNothing_data()
{
    QTest::addColumn<bool>("older"); // a file of the output's name was there before
    QTest::newRow("a new output") << false;
    QTest::newRow("an older file stays as it was") << true;
}

void TestCoderStop::stoppedEncodeLeavesNothing()
{
    QFETCH(bool, older);
    TempCwd cwd;
    const QString input = cwd.filePath(u"take one.wav"_s);
    const QString output = cwd.filePath(u"take one.mp3"_s);
    // Three minutes on one thread at high quality: long enough to be stopped on the way.
    writeSound(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, sineTone(44100, 2, 180.0));
    if (older)
        writeBytes(output, "the take of yesterday");

    JobRunner jobs;
    RecordingNotifier notifier;
    JobStatus status(jobs, notifier);
    status.setBundledTools({l3encPath()});
    QSignalSpy finished(&jobs, &JobRunner::finished);
    const QStringList arguments{input, output, u"-hq"_s, u"--threads"_s, u"1"_s};
    const std::optional<int> id = jobs.start(
        {CoderKind::Encoder, l3encPath(), arguments, l3encPath() + u' ' + arguments.join(u' '), input, output});
    QVERIFY(id);
    QTRY_VERIFY_WITH_TIMEOUT(jobs.job(*id) && jobs.job(*id)->output.progress().value_or(0) >= 1, 60000);
    QVERIFY(jobs.job(*id)->output.progress() < 100);
    QVERIFY(status.stop(*id));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

    QCOMPARE(status.jobText(*id), u"Stopped: \u2068take one.mp3\u2069 was not made."_s);
    const QMap<QString, QByteArray> left = folderContents(cwd.path());
    QCOMPARE(left.keys(), older ? (QStringList{u"take one.mp3"_s, u"take one.wav"_s}) : QStringList{u"take one.wav"_s});
    if (older)
        QCOMPARE(left.value(u"take one.mp3"_s), QByteArray("the take of yesterday"));
}

QTEST_GUILESS_MAIN(TestCoderStop)
#include "tst_coderstop.moc"
