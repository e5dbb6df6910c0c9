/*
 * Checks the button on a notification about a file: when it is offered, and what a press on it
 * opens. A DesktopNotifier sends to a fake notification server on a private bus, the server sends
 * an action back for the id it gave, and the test looks at what followed. That shows in one of two
 * lists: what the fake file manager was asked to show, or which folders the folder opener was
 * given. The private bus must become the session bus before anything uses it, because Qt connects
 * to the session bus once a process.
 */
#include "DesktopNotifier.h"
#include "FakeNotificationService.h"
#include "Messages.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTest>
#include <QUrl>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// A file manager on the private bus that records what it was asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QPair<QStringList, QString>> shown; // uris, startup id

public Q_SLOTS:
    // Exported by its own name and argument types under the interface named above, so both belong
    // to the D-Bus contract: renamed or with other types, the notifier's call would no longer find
    // it.
    void ShowItems(const QStringList& uris, const QString& startupId) { shown.append({uris, startupId}); }
};

class TestNotifyAction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void offeredOnlyWhereItCanWork_data();
    void offeredOnlyWhereItCanWork();
    void showsTheFileInTheFileManager();
    void opensTheFolderWithoutAFileManager();
    void otherActionsAndIdsOpenNothing_data();
    void otherActionsAndIdsOpenNothing();

private:
    bool startFileManager();
    // Sends one notification about the file and returns the id the server gave it.
    uint notifyAbout(const QString& filePath);

    FakeNotificationService m_fake;
    FakeFileManager m_fileManager;
    // Its folder opener writes to m_opened, which is declared later and so destroyed earlier;
    // cleanupTestCase() therefore ends the notifier while the list still exists.
    std::unique_ptr<DesktopNotifier> m_notifier;
    QList<QUrl> m_opened; // folders opened without a file manager
};

void TestNotifyAction::initTestCase()
{
    QVERIFY2(m_fake.startBus(), qPrintable(m_fake.errorString()));
    // "actions" has to be among the capabilities: without it the notifier offers no button, and
    // the tests that press it would have nothing to press.
    QVERIFY2(m_fake.startServer(FakeNotificationService::Answer::Always, {u"body"_s, u"actions"_s}),
             qPrintable(m_fake.errorString()));
    m_fake.useAsSessionBus();
    m_notifier = std::make_unique<DesktopNotifier>();
    // Stands in for really opening a folder, so a test can read which one was asked for.
    m_notifier->setFolderOpener([this](const QUrl& folder) { m_opened.append(folder); });
}

// Runs after each test and each data row, also after those that started no file manager; taking
// back a name or object that is not registered does no harm. Without it
// opensTheFolderWithoutAFileManager() would still find the file manager of the test before.
void TestNotifyAction::cleanup()
{
    // Asking for a connection name that is already open gives back that connection, so this is the
    // one startFileManager() registered on.
    QDBusConnection files = QDBusConnection::connectToBus(m_fake.address(), u"file-manager"_s);
    files.unregisterService(u"org.freedesktop.FileManager1"_s);
    files.unregisterObject(u"/org/freedesktop/FileManager1"_s);
    m_fileManager.shown.clear();
    m_opened.clear();
}

void TestNotifyAction::cleanupTestCase()
{
    m_notifier.reset();
    QDBusConnection::disconnectFromBus(u"file-manager"_s);
}

bool TestNotifyAction::startFileManager()
{
    // A connection of its own, as a file manager is another program on the bus.
    QDBusConnection files = QDBusConnection::connectToBus(m_fake.address(), u"file-manager"_s);
    // The object comes first: once the name is on the bus a call may arrive at any time, and it
    // must find the object there. If the object cannot be registered, the name is not asked for.
    return files.registerObject(u"/org/freedesktop/FileManager1"_s, &m_fileManager, QDBusConnection::ExportAllSlots)
           && files.registerService(u"org.freedesktop.FileManager1"_s);
}

// Returns 0 if the notification does not arrive in time, which is why callers check the id before
// they use it. The wait is for exactly one more record, so two arriving together would count as a
// failure too.
uint TestNotifyAction::notifyAbout(const QString& filePath)
{
    const qsizetype before = m_fake.records().size();
    m_notifier->notifyAboutFile(u"Encoder finished"_s, u"take one.mp3 is ready."_s, filePath);
    if (!QTest::qWaitFor([&] { return m_fake.records().size() == before + 1; }))
        return 0;
    return m_fake.records().constLast().id;
}

void TestNotifyAction::offeredOnlyWhereItCanWork_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<bool>("offered");
    QTest::newRow("server with actions, a file") << QStringList{u"body"_s, u"actions"_s} << u"/music/a.mp3"_s << true;
    // An empty path means there is no file to show, so no button even though the server could draw
    // one.
    QTest::newRow("server with actions, no file") << QStringList{u"body"_s, u"actions"_s} << QString() << false;
    QTest::newRow("server without actions") << QStringList{u"body"_s, u"body-markup"_s} << u"/music/a.mp3"_s << false;
}

void TestNotifyAction::offeredOnlyWhereItCanWork()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, filePath);
    QFETCH(bool, offered);
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(FakeNotificationService::Answer::Always, capabilities),
             qPrintable(m_fake.errorString()));
    // A new notifier for each row, so nothing learned from an earlier server can decide what is
    // offered.
    DesktopNotifier notifier;
    const qsizetype before = m_fake.records().size();
    notifier.notifyAboutFile(u"Encoder finished"_s, u"a.mp3 is ready."_s, filePath);
    QTRY_COMPARE(m_fake.records().size(), before + 1);
    // Actions travel as a flat list of key and label in turn, so one button makes two strings: the
    // key that comes back with a click, then the text the user reads.
    const QStringList expected{QString::fromLatin1(DesktopNotifier::ShowInFolderAction), Messages::ShowInFolder.text()};
    QCOMPARE(m_fake.records().constLast().actions, offered ? expected : QStringList());

    // Later tests share m_notifier and press its button, so the server that offers actions has to
    // be back; the last row leaves one without them.
    m_fake.stopServer();
    QVERIFY2(m_fake.startServer(FakeNotificationService::Answer::Always, {u"body"_s, u"actions"_s}),
             qPrintable(m_fake.errorString()));
}

void TestNotifyAction::showsTheFileInTheFileManager()
{
    QVERIFY(startFileManager());
    // Space, # and % all have a meaning in a URL or may not stand in one. Encoded, the name ends
    // in take%20%231%20&%20100%25.mp3; a bare # would start a fragment and cut the path off after
    // "take ".
    const QString file = u"/home/ada/My Music/take #1 & 100%.mp3"_s;
    const uint id = notifyAbout(file);
    QVERIFY(id != 0);
    QVERIFY2(m_fake.invokeAction(id, QString::fromLatin1(DesktopNotifier::ShowInFolderAction)),
             qPrintable(m_fake.errorString()));
    QTRY_COMPARE(m_fileManager.shown.size(), 1);
    QCOMPARE(m_fileManager.shown.first().first, QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    // Decoding must give the very path back, as a file manager would do it.
    QCOMPARE(QUrl(m_fileManager.shown.first().first.first()).toLocalFile(), file);
    // The token the server sent with the click, so the file manager's window may come to the front.
    QCOMPARE(m_fileManager.shown.first().second, u"token-"_s + QString::number(id));
    // The folder opener is only the fallback; a file manager that answered must not be followed by
    // a second window.
    QCOMPARE(m_opened, QList<QUrl>());
}

// No file manager is started here, so nobody owns its name on the bus and the notifier has to fall
// back to the folder opener. That gets the folder the file is in, not the file: /home/ada/My
// Music/take one.mp3 gives /home/ada/My Music.
void TestNotifyAction::opensTheFolderWithoutAFileManager()
{
    const uint id = notifyAbout(u"/home/ada/My Music/take one.mp3"_s);
    QVERIFY(id != 0);
    QVERIFY2(m_fake.invokeAction(id, QString::fromLatin1(DesktopNotifier::ShowInFolderAction)),
             qPrintable(m_fake.errorString()));
    QTRY_COMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first(), QUrl::fromLocalFile(u"/home/ada/My Music"_s));
}

void TestNotifyAction::otherActionsAndIdsOpenNothing_data()
{
    QTest::addColumn<int>("idOffset"); // from the id of the notification about the file
    QTest::addColumn<QString>("key");
    QTest::newRow("the default action") << 0 << u"default"_s;
    // The right key, but with the id one above that of our notification. The signal reaches every
    // listener on the bus, so the notifier has to compare ids.
    QTest::newRow("another notification") << 1 << QString::fromLatin1(DesktopNotifier::ShowInFolderAction);
}

void TestNotifyAction::otherActionsAndIdsOpenNothing()
{
    QFETCH(int, idOffset);
    QFETCH(QString, key);
    QVERIFY(startFileManager());
    const uint id = notifyAbout(u"/music/a.mp3"_s);
    QVERIFY(id != 0);
    QVERIFY(m_fake.invokeAction(id + uint(idOffset), key));
    // A click that does count, after the one that does not: once it arrives, the first was handled.
    QVERIFY(m_fake.invokeAction(id, QString::fromLatin1(DesktopNotifier::ShowInFolderAction)));
    QTRY_COMPARE(m_fileManager.shown.size(), 1);
    // Anything the first click had set off has reached the file manager by the end of a round trip.
    const QDBusMessage ping = QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                                             u"org.freedesktop.DBus.Peer"_s, u"Ping"_s);
    QCOMPARE(QDBusConnection::sessionBus().call(ping).type(), QDBusMessage::ReplyMessage);
    // The second ping goes over the file manager's own connection: its reply comes behind any call
    // the bus had already passed on there. The order matters, as the first ping makes sure the bus
    // has taken what the notifier sent.
    QCOMPARE(QDBusConnection::connectToBus(m_fake.address(), u"file-manager"_s).call(ping).type(),
             QDBusMessage::ReplyMessage);
    // Calls that came in during the blocking pings are handed to ShowItems() only by the event
    // loop; without this pass a second one could go uncounted.
    QCoreApplication::processEvents();
    QCOMPARE(m_fileManager.shown.size(), 1);
    QCOMPARE(m_opened, QList<QUrl>());
}

QTEST_MAIN(TestNotifyAction)
#include "tst_notifyaction.moc"
