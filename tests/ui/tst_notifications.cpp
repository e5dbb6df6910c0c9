#include "DesktopNotifier.h"
#include "FakeNotificationService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// A blocking call waits for the D-Bus timeout, 25 s; an asynchronous one costs microseconds.
constexpr qint64 returnsAtOnceMs = 1000;

QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages += text;
}

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void connectsOnFirstNotification();
    void arrives_data();
    void arrives();
    void everyCallArrives();
    void notifierGoneBeforeTheServerAnswered();
    void markupFollowsTheServer_data();
    void markupFollowsTheServer();
    void doesNotWaitForAHangingServer();
    void noServerIsSilentAndLosesNothingElse();
    void noBus_data();
    void noBus();

private:
    // Our process's connections to the private bus, as the bus counts them.
    int connectionsOfThisProcess();
    // A round trip on the session bus: answers to calls made before it have arrived once it returns.
    void syncWithBus();

    FakeNotificationService m_fake;
    std::unique_ptr<DesktopNotifier> m_shared;
};

void TestNotifications::initTestCase()
{
    QVERIFY2(m_fake.startBus(), qPrintable(m_fake.errorString()));
    QVERIFY2(m_fake.startServer(), qPrintable(m_fake.errorString()));
    m_fake.useAsSessionBus();
    m_shared = std::make_unique<DesktopNotifier>();
}

void TestNotifications::cleanupTestCase()
{
    m_shared.reset();
    QDBusConnection::disconnectFromBus(u"observer"_s);
}

int TestNotifications::connectionsOfThisProcess()
{
    QDBusConnection observer = QDBusConnection::connectToBus(m_fake.address(), u"observer"_s);
    int count = 0;
    for (const QString& name : observer.interface()->registeredServiceNames().value()) {
        if (name.startsWith(u':') && observer.interface()->servicePid(name).value() == uint(getpid()))
            ++count;
    }
    return count - 1; // less the observer
}

void TestNotifications::syncWithBus()
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                             u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
    QCOMPARE(QDBusConnection::sessionBus().call(ping).type(), QDBusMessage::ReplyMessage);
    QCoreApplication::processEvents();
}

void TestNotifications::connectsOnFirstNotification()
{
    DesktopNotifier notifier;
    QCoreApplication::processEvents();
    QCOMPARE(connectionsOfThisProcess(), 0);
    notifier.notify(u"Tolvane"_s, u"first"_s);
    QCOMPARE(connectionsOfThisProcess(), 1);
    QTRY_COMPARE(m_fake.records().size(), 1);
}

void TestNotifications::arrives_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("ready") << u"take one.mp3 is ready."_s << QString();
    QTest::newRow("failure with its reason")
        << u"The encoder stopped"_s << u"l3enc: take one.wav is not a sound file this encoder reads (exit 1)"_s;
    QTest::newRow("file name as typed") << u"Bj\u00f6rk \"live\" & 'more' $(rm -rf ~) *.mp3 is ready."_s
                                        << u"<b>not bold</b>\nsecond line"_s;
}

void TestNotifications::arrives()
{
    QFETCH(QString, summary);
    QFETCH(QString, body);
    const qsizetype before = m_fake.records().size();
    m_shared->notify(summary, body);
    QTRY_COMPARE(m_fake.records().size(), before + 1);

    const NotificationRecord r = m_fake.records().constLast();
    QCOMPARE(r.appName, u"Tolvane"_s);
    QCOMPARE(r.appIcon, u"tolvane"_s);
    QCOMPARE(r.summary, summary);
    QCOMPARE(r.body, body);
    QCOMPARE(r.replacesId, 0u);
    QCOMPARE(r.actions, QStringList());
    // The desktop entry the build installs, so the server shows this program's name and icon.
    QCOMPARE(r.hints, (QVariantMap{{u"desktop-entry"_s, QStringLiteral(TOLVANE_APP_ID)}}));
    QCOMPARE(r.expireTimeout, -1);
}

void TestNotifications::everyCallArrives()
{
    const qsizetype before = m_fake.records().size();
    DesktopNotifier notifier;
    constexpr int count = 50;
    for (int i = 0; i < count; ++i)
        notifier.notify(u"Job ended"_s, QString::number(i));
    QTRY_COMPARE(m_fake.records().size(), before + count);
    const QList<NotificationRecord> records = m_fake.records().mid(before);
    for (int i = 0; i < count; ++i)
        QCOMPARE(records.at(i).body, QString::number(i));
}

// What waits for the server's capabilities is not lost with the notifier (the program ending).
void TestNotifications::notifierGoneBeforeTheServerAnswered()
{
    const qsizetype before = m_fake.records().size();
    DesktopNotifier().notify(u"Decoder finished"_s, u"take two.wav is ready."_s);
    QTRY_COMPARE(m_fake.records().size(), before + 1);
    QCOMPARE(m_fake.records().constLast().body, u"take two.wav is ready."_s);
}

void TestNotifications::markupFollowsTheServer_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("arrives");
    QTest::addColumn<int>("asks"); // how often the notifier asks, for two notifications at once and then one
    const QString typed = u"a & b <i>x</i> <img src=\"file:///etc/passwd\"/> &amp; \"q\" 'q'.mp3 is ready."_s;
    const QString escaped =
        u"a &amp; b &lt;i&gt;x&lt;/i&gt; &lt;img src=\"file:///etc/passwd\"/&gt; &amp;amp; \"q\" 'q'.mp3 is ready."_s;
    QTest::newRow("plain server: as it is") << QStringList{u"body"_s} << typed << typed << 1;
    QTest::newRow("markup server: escaped")
        << QStringList{u"body"_s, u"body-markup"_s, u"actions"_s} << typed << escaped << 1;
    QTest::newRow("markup server, nothing to escape")
        << QStringList{u"body-markup"_s} << u"take one.mp3 is ready."_s << u"take one.mp3 is ready."_s << 1;
    // It may read markup: escaped, to be safe; and asked again next time.
    QTest::newRow("server that fails to say") << QStringList{u"!error"_s} << typed << escaped << 2;
}

// The server is asked once what it reads; a new server is asked again.
void TestNotifications::markupFollowsTheServer()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    QFETCH(QString, arrives);
    QFETCH(int, asks);
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(FakeNotificationService::Answer::Always, capabilities),
             qPrintable(m_fake.errorString()));
    syncWithBus(); // the notifier has heard that the server changed
    const qsizetype before = m_fake.records().size();
    const int asked = m_fake.capabilityQueries();
    // One notifier for every row, as in the program: each new server must be asked anew.
    DesktopNotifier& notifier = *m_shared;
    const QString summary = u"Encoder finished <&>"_s;
    notifier.notify(summary, body);
    notifier.notify(summary, body);
    QTRY_COMPARE(m_fake.records().size(), before + 2);
    notifier.notify(summary, body);
    QTRY_COMPARE(m_fake.records().size(), before + 3);
    QCOMPARE(m_fake.capabilityQueries(), asked + asks);
    for (const NotificationRecord& r : m_fake.records().mid(before)) {
        QCOMPARE(r.body, arrives);
        QCOMPARE(r.summary, summary); // plain text for every server
    }
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(), qPrintable(m_fake.errorString()));
    syncWithBus();
}

void TestNotifications::doesNotWaitForAHangingServer()
{
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(FakeNotificationService::Answer::Never), qPrintable(m_fake.errorString()));
    const qsizetype before = m_fake.records().size();
    DesktopNotifier notifier;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 3; ++i)
        notifier.notify(u"Job ended"_s, u"unanswered"_s);
    QCOMPARE_LT(timer.elapsed(), returnsAtOnceMs);
    QTRY_COMPARE(m_fake.records().size(), before + 3);
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(), qPrintable(m_fake.errorString()));
}

void TestNotifications::noServerIsSilentAndLosesNothingElse()
{
    m_fake.stopServer();
    DesktopNotifier notifier;
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
    QElapsedTimer timer;
    timer.start();
    notifier.notify(u"Job ended"_s, u"nobody listens"_s);
    const qint64 took = timer.elapsed();
    syncWithBus();
    qInstallMessageHandler(previous);
    QCOMPARE_LT(took, returnsAtOnceMs);
    QCOMPARE(g_messages, QStringList());

    // A server that comes later gets the next notification from the same notifier.
    const qsizetype before = m_fake.records().size();
    QVERIFY2(m_fake.startServer(), qPrintable(m_fake.errorString()));
    notifier.notify(u"Job ended"_s, u"heard"_s);
    QTRY_COMPARE(m_fake.records().size(), before + 1);
    QCOMPARE(m_fake.records().constLast().body, u"heard"_s);
}

void TestNotifications::noBus_data()
{
    QTest::addColumn<QString>("address"); // %1 is a fresh folder
    QTest::newRow("no socket there") << u"unix:path=%1/bus"_s;
    QTest::newRow("a file, not a socket") << u"unix:path=%1/file"_s;
    QTest::newRow("not an address") << u"nowhere"_s;
}

// The session bus is chosen once a process, so each case is a process of its own.
void TestNotifications::noBus()
{
    QFETCH(QString, address);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"file"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address.replace(u"%1"_s, dir.path()));
    // Nothing may lead the probe to a real bus instead: no runtime folder of ours, no display to autolaunch on.
    env.insert(u"XDG_RUNTIME_DIR"_s, dir.path());
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(TOLVANE_NOTIFY_PROBE_PATH), {});
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardError(), QByteArray());
    bool ok = false;
    const qint64 longestUs = probe.readAllStandardOutput().trimmed().toLongLong(&ok);
    QVERIFY(ok);
    QCOMPARE_LT(longestUs, returnsAtOnceMs * 1000);
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
