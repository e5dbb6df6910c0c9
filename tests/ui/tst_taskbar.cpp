/*
 * Checks what a dock is told about running jobs, from the jobs' printed output to the D-Bus
 * signal. A listener on a second connection to a private bus records each Update with its time,
 * and the tests compare that list with the states they showed. The list is emptied before each
 * test, so counts start at zero. Where a test claims that nothing more was sent, it first calls
 * syncWithListener(), as a signal still under way would otherwise be missed. The last test runs
 * real processes through JobRunner.
 */
#include "FakeNotificationService.h"
#include "JobRunner.h"
#include "StandIn.h"
#include "TaskbarProgress.h"
#include "TempCwd.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// What a dock hears: every LauncherEntry Update on the bus.
class Listener : public QObject
{
    Q_OBJECT

public:
    struct Heard
    {
        QString appUri;
        QVariantMap properties;
        // Milliseconds on the clock below, taken on arrival, not on sending; only the difference
        // between two entries means anything.
        qint64 atMs;
    };
    QList<Heard> heard;
    QElapsedTimer clock;

public Q_SLOTS:
    // Connected by its text signature in initTestCase(), so the compiler does not notice when the
    // two part: change the arguments here and there together.
    void update(const QString& appUri, const QVariantMap& properties)
    {
        heard.append({appUri, properties, clock.elapsed()});
    }
};

namespace {

// A job that was never started: only its output is filled in, which is all the progress is read
// from in these rows.
Job runningJob(const QByteArray& printed)
{
    Job job;
    job.output.append(printed);
    return job;
}

} // namespace

class TestTaskbar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void stateOfJobs_data();
    void stateOfJobs();
    void updateCarriesTheState_data();
    void updateCarriesTheState();
    void aBurstIsThinnedAndEndsOnTheLastState();
    void clearedWhenTheProgramEnds();
    void followsRealJobsToTheirEnd();

private:
    // Every signal sent before this call has reached the listener once it returns.
    void syncWithListener();

    FakeNotificationService m_bus;
    Listener m_listener;
};

void TestTaskbar::initTestCase()
{
    QVERIFY2(m_bus.startBus(), qPrintable(m_bus.errorString()));
    m_bus.useAsSessionBus();
    // A connection of its own, as a dock is another program on the bus.
    QDBusConnection dock = QDBusConnection::connectToBus(m_bus.address(), u"dock"_s);
    // Empty service and path match any sender and any object, so only the interface and the signal
    // name choose what is heard.
    QVERIFY(dock.connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_s, u"Update"_s, &m_listener,
                         SLOT(update(QString, QVariantMap))));
    m_listener.clock.start();
    syncWithListener(); // the match rule is in place
}

void TestTaskbar::init()
{
    // Also runs before each data row. The clock goes on, as tests compare only times within one
    // list.
    m_listener.heard.clear();
}

void TestTaskbar::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"dock"_s);
}

void TestTaskbar::syncWithListener()
{
    // The bus handles each sender's messages in order: once the dock's own round trip is done after ours,
    // what we sent before has been passed on to it, and the next event loop pass delivers it.
    const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                             u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
    QCOMPARE(QDBusConnection::sessionBus().call(ping).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(QDBusConnection::connectToBus(m_bus.address(), u"dock"_s).call(ping).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
}

void TestTaskbar::stateOfJobs_data()
{
    QTest::addColumn<QByteArrayList>("printed"); // one entry a running job
    QTest::addColumn<int>("running");
    QTest::addColumn<double>("progress"); // -1: none shown
    QTest::newRow("no job") << QByteArrayList{} << 0 << -1.0;
    // Without a percentage from any job there is no progress at all, which is not the same as 0.
    QTest::newRow("a job that reports nothing") << QByteArrayList{"l3dec: decoding\n"} << 1 << -1.0;
    // The latest percentage counts: 10 and then 42 gives 0.42.
    QTest::newRow("one job at 42 %") << QByteArrayList{"l3enc: 10%\nl3enc: 42%\n"} << 1 << 0.42;
    QTest::newRow("the least advanced of two") << QByteArrayList{"l3enc: 80%\n", "l3enc: 42%\n"} << 2 << 0.42;
    // As soon as one job reports, a silent one counts as 0, so the least of 0.8 and 0 is shown.
    QTest::newRow("one not reported yet counts as begun")
        << QByteArrayList{"l3enc: 80%\n", "l3dec: decoding\n"} << 2 << 0.0;
    QTest::newRow("done") << QByteArrayList{"l3enc: 100%\n"} << 1 << 1.0;
}

void TestTaskbar::stateOfJobs()
{
    QFETCH(QByteArrayList, printed);
    QFETCH(int, running);
    QFETCH(double, progress);
    QList<Job> jobs;
    for (const QByteArray& bytes : printed)
        jobs.append(runningJob(bytes));
    // Pointers are taken in a second loop, once the list is complete: appending may move the jobs
    // and leave earlier pointers dangling.
    QList<const Job*> pointers;
    for (const Job& job : jobs)
        pointers.append(&job);
    const TaskbarState state = taskbarStateOf(pointers);
    QCOMPARE(state.running, running);
    // A state without progress becomes -1, the value the table uses for it.
    QCOMPARE(state.progress.value_or(-1.0), progress);
}

void TestTaskbar::updateCarriesTheState_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<double>("progress"); // -1: none
    QTest::addColumn<bool>("progressVisible");
    QTest::newRow("one job at 42 %") << 1 << 0.42 << true;
    QTest::newRow("three jobs, no progress known") << 3 << -1.0 << false;
}

// Shows one state, then the empty one, and expects exactly two signals. The inner block ends the
// TaskbarProgress before the last count, so that a signal from its destructor would be counted as
// well.
void TestTaskbar::updateCarriesTheState()
{
    QFETCH(int, running);
    QFETCH(double, progress);
    QFETCH(bool, progressVisible);
    {
        TaskbarProgress taskbar(TaskbarProgress::defaultAppUri());
        // The table's -1 becomes an empty optional; any other value is passed on as it is.
        taskbar.show({running, progress < 0 ? std::nullopt : std::optional<double>(progress)});
        QTRY_COMPARE(m_listener.heard.size(), 1);
        const Listener::Heard& first = m_listener.heard.first();
        // How docks find the icon: the desktop entry the build installs.
        QCOMPARE(first.appUri, u"application://" TOLVANE_APP_ID ".desktop"_s);
        QCOMPARE(first.properties.value(u"progress"_s).metaType(), QMetaType::fromType<double>());
        // With no progress known the signal still carries the key, as 0.0: qMax(-1.0, 0.0). Only
        // progress-visible tells the two cases apart.
        QCOMPARE(first.properties.value(u"progress"_s).toDouble(), qMax(progress, 0.0));
        QCOMPARE(first.properties.value(u"progress-visible"_s), QVariant(progressVisible));
        QCOMPARE(first.properties.value(u"count"_s), QVariant(qint64(running)));
        // D-Bus types as docks read them: a double, booleans, and an int64 ('x') count.
        QCOMPARE(first.properties.value(u"count"_s).metaType(), QMetaType::fromType<qint64>());
        QCOMPARE(first.properties.value(u"progress-visible"_s).metaType(), QMetaType::fromType<bool>());
        QCOMPARE(first.properties.value(u"count-visible"_s), QVariant(true));

        // The last job ends: the icon shows nothing any more.
        taskbar.show({});
        QTRY_COMPARE(m_listener.heard.size(), 2);
        const QVariantMap last = m_listener.heard.last().properties;
        QCOMPARE(last.value(u"progress-visible"_s), QVariant(false));
        QCOMPARE(last.value(u"count"_s), QVariant(qint64(0)));
        QCOMPARE(last.value(u"count-visible"_s), QVariant(false));
    }
    // Nothing more was sent, not even by its end.
    syncWithListener();
    // The icon was already cleared by the empty state, so the end has nothing to send;
    // clearedWhenTheProgramEnds() covers the other case.
    QCOMPARE(m_listener.heard.size(), 2);
}

// The loop shows 101 states without returning to the event loop. The first, 0.0, is sent at once;
// the others fall within the minimum interval and only the newest, 100 / 100.0 = 1.0, goes out
// when it is over. That makes two signals, and the final state is never the one dropped.
void TestTaskbar::aBurstIsThinnedAndEndsOnTheLastState()
{
    TaskbarProgress taskbar(TaskbarProgress::defaultAppUri());
    for (int percent = 0; percent <= 100; ++percent)
        taskbar.show({1, percent / 100.0});
    QTRY_COMPARE(m_listener.heard.size(), 2);
    QCOMPARE(m_listener.heard.first().properties.value(u"progress"_s).toDouble(), 0.0);
    QCOMPARE(m_listener.heard.last().properties.value(u"progress"_s).toDouble(), 1.0);
    // Timers may fire a little early, never much.
    QCOMPARE_GE(m_listener.heard.last().atMs - m_listener.heard.first().atMs,
                qint64(TaskbarProgress::MinimumIntervalMs * 8 / 10));
    // The same state again sends nothing.
    taskbar.show({1, 1.0});
    syncWithListener();
    QCOMPARE(m_listener.heard.size(), 2);
    // A changed state is sent again after the repeated one was held back, so the third signal is
    // the clearing one.
    taskbar.show({});
    QTRY_COMPARE(m_listener.heard.size(), 3);
}

void TestTaskbar::clearedWhenTheProgramEnds()
{
    // Held by pointer so the test can end it while the listener still listens and the state shown
    // is not empty.
    auto taskbar = std::make_unique<TaskbarProgress>(TaskbarProgress::defaultAppUri());
    taskbar->show({2, 0.5});
    QTRY_COMPARE(m_listener.heard.size(), 1);
    taskbar.reset(); // jobs go on after the program, but nothing would update the icon any more
    QTRY_COMPARE(m_listener.heard.size(), 2);
    QCOMPARE(m_listener.heard.last().properties.value(u"progress-visible"_s), QVariant(false));
    QCOMPARE(m_listener.heard.last().properties.value(u"count"_s), QVariant(qint64(0)));
}

void TestTaskbar::followsRealJobsToTheirEnd()
{
    TempCwd cwd;
    StandIn tool(cwd.filePath(u"l3 tool.exe"_s));
    // Set before the jobs start, because a process gets its copy of the environment when it is
    // started; it is taken back only after both have ended.
    qputenv("TOLVANE_STANDIN_MODE", "progress");
    JobRunner jobs;
    TaskbarProgress taskbar(TaskbarProgress::defaultAppUri());
    // Connected before any job starts, so the first start is already reported.
    followJobs(taskbar, jobs);
    int ended = 0;
    connect(&jobs, &JobRunner::finished, this, [&] { ++ended; });
    for (const QString& name : {u"one"_s, u"two"_s}) {
        QVERIFY(jobs.start({CoderKind::Encoder,
                            tool.path(),
                            {name + u".wav"_s, name + u".mp3"_s},
                            name,
                            cwd.filePath(name + u".wav"_s),
                            cwd.filePath(name + u".mp3"_s)}));
    }
    QTRY_COMPARE(ended, 2);
    qunsetenv("TOLVANE_STANDIN_MODE");
    // Both jobs having ended does not mean the last signal is here: updates are spaced out and
    // cross the bus. So this waits for a count of 0, and looks for an empty list first, since
    // last() needs an entry.
    QTRY_VERIFY(!m_listener.heard.isEmpty()
                && m_listener.heard.last().properties.value(u"count"_s) == QVariant(qint64(0)));
    const QVariantMap last = m_listener.heard.last().properties;
    QCOMPARE(last.value(u"progress-visible"_s), QVariant(false));
    qint64 most = 0;
    for (const Listener::Heard& h : std::as_const(m_listener.heard)) {
        most = qMax(most, h.properties.value(u"count"_s).toLongLong());
        const double progress = h.properties.value(u"progress"_s).toDouble();
        QVERIFY2(progress >= 0.0 && progress <= 1.0, qPrintable(QString::number(progress)));
    }
    // At least 1, not 2: the moment with both jobs running may fall between two updates and never
    // be sent.
    QCOMPARE_GE(most, 1);
}

QTEST_MAIN(TestTaskbar)
#include "tst_taskbar.moc"
