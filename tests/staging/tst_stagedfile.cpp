// The staging rules where neither a coder nor a job shows them: devices and FIFOs, the hidden name of a long
// output, the mode of a new file, and a staged file left for a writer that goes on without us.

#include "FileBytes.h"
#include "StagedFile.h"
#include "TempCwd.h"

#include <QDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Tolvane::Staging;

namespace {

// Counts the bytes without the closing zero, so "sound" is 5. A short write fails just as an error
// does, since neither -1 nor 3 equals 5.
bool writeText(const StagedFile& file, const char* text)
{
    const auto size = static_cast<ssize_t>(std::strlen(text));
    return ::write(file.fd(), text, size_t(size)) == size;
}

QStringList hiddenFiles()
{
    // Looks in the current folder, so it means something only while a TempCwd is in force. Without
    // QDir::Hidden, names that begin with a dot would be left out.
    return QDir().entryList({u".*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// Qt Test runs the slots in the order declared. A slot ending in _data is no test itself: it fills
// the table whose rows its namesake fetches.
class TestStagedFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fifoIsWrittenDirectly();
    void newFileGetsTheUmask_data();
    void newFileGetsTheUmask();
    void longNameThroughAHiddenFile();
    void abandonedFileKeepsItsBytes();
    void linkInASharedFolder_data();
    void linkInASharedFolder();
};

void TestStagedFile::fifoIsWrittenDirectly()
{
    // Replacing a FIFO (or /dev/null, as root) with a regular file would break what reads it.
    TempCwd cwd;
    QVERIFY(mkfifo("out.pipe", 0600) == 0);
    // Without O_NONBLOCK this open would wait for a writer, and the writer comes later in this
    // same thread.
    const int reader = ::open("out.pipe", O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    StagedFile file = StagedFile::create("out.pipe");
    QVERIFY(file.ok());
    QVERIFY(writeText(file, "sound"));
    QVERIFY(file.commit());
    char got[16] = {};
    // Five bytes fit in the pipe's buffer, so one thread can write first and read afterwards
    // without blocking.
    QCOMPARE(::read(reader, got, sizeof got), ssize_t(5));
    ::close(reader);
    struct stat info = {};
    QVERIFY(lstat("out.pipe", &info) == 0 && S_ISFIFO(info.st_mode));

    // Without a reader, a FIFO is refused at once, never waited on.
    StagedFile unread = StagedFile::create("out.pipe");
    // The only reader is closed by now. ENXIO is what a non-blocking open for writing gives on a
    // FIFO that nobody reads.
    QCOMPARE(int(unread.error().problem), int(Problem::Create));
    QCOMPARE(unread.error().code, ENXIO);
}

void TestStagedFile::newFileGetsTheUmask_data()
{
    // Each row takes away more ways to stage: with nothing refused the file has no name, without
    // the unnamed file it gets a hidden name, and without both it is written in place. All three
    // must end with the same mode.
    QTest::addColumn<unsigned>("refused");
    QTest::newRow("unnamed") << 0u;
    QTest::newRow("hidden file") << unsigned(RefuseTmpfile);
    QTest::newRow("in place") << unsigned(RefuseTmpfile | RefuseTemp);
}

void TestStagedFile::newFileGetsTheUmask()
{
    QFETCH(unsigned, refused);
    TempCwd cwd;
    // The mask is put back before the first check, because a failing QVERIFY returns at once and
    // would leave 027 to the tests that follow. It also means commit() runs under the old mask, so
    // the mode has to follow the one in force at create().
    const mode_t old = umask(027);
    Options options;
    options.refused = refused;
    StagedFile file = StagedFile::create("new.wav", options);
    umask(old);
    QVERIFY(file.ok());
    QVERIFY(file.commit());
    struct stat info = {};
    QVERIFY(stat("new.wav", &info) == 0);
    // The file type bits are masked off first. What remains is 0666 without the bits of 027, which
    // is 0640.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
    QCOMPARE(hiddenFiles(), QStringList());
}

void TestStagedFile::longNameThroughAHiddenFile()
{
    TempCwd cwd;
    const QByteArray name = QByteArray(251, 'n') + ".wav"; // 255 bytes, the most a name may have
    writeBytes(QString::fromLatin1(name), "old");
    Options options;
    // Rules out the unnamed file, so the staged bytes need a name that can be seen in the folder.
    options.refused = RefuseTmpfile;
    StagedFile file = StagedFile::create(name.toStdString(), options);
    QVERIFY2(file.ok(), std::strerror(file.error().code));
    QCOMPARE(hiddenFiles().size(), 1);
    // The target already uses all 255 bytes, so putting even a dot in front would make 256. The
    // hidden name has to be shorter than the target's name plus its additions.
    QVERIFY(hiddenFiles().first().size() <= 255);
    QVERIFY(writeText(file, "new"));
    QVERIFY(file.commit());
    QCOMPARE(readBytes(QString::fromLatin1(name)), QByteArray("new"));
    QCOMPARE(hiddenFiles(), QStringList());
}

void TestStagedFile::abandonedFileKeepsItsBytes()
{
    TempCwd cwd;
    writeBytes(u"out.wav"_s, "old");
    StagedFile file = StagedFile::create("out.wav");
    QVERIFY(file.ok());
    QVERIFY(writeText(file, "new"));
    // From here the staged file belongs to whoever holds the returned path. The discard() below
    // must therefore neither remove it nor touch out.wav.
    const std::string left = file.abandon();
    QVERIFY(!left.empty());
    file.discard();
    QCOMPARE(readBytes(QString::fromStdString(left)), QByteArray("new"));
    QCOMPARE(readBytes(u"out.wav"_s), QByteArray("old"));
    // The one hidden file is the abandoned one.
    QCOMPARE(hiddenFiles().size(), 1);
}

void TestStagedFile::linkInASharedFolder_data()
{
    QTest::addColumn<bool>("folderIsOthers");
    QTest::addColumn<bool>("linkIsOthers");
    QTest::addColumn<bool>("followed");
    // As the kernel has it for open() in /tmp: only the link's owner, or the folder's, is led by it.
    QTest::newRow("another user's link: refused") << false << true << false;
    QTest::newRow("our own link: followed") << false << false << true;
    QTest::newRow("the folder owner's link: followed") << true << true << true;
}

void TestStagedFile::linkInASharedFolder()
{
    QFETCH(bool, folderIsOthers);
    QFETCH(bool, linkIsOthers);
    QFETCH(bool, followed);
    // Tests the effective user, which is the one that decides whether chown and lchown may give
    // files away.
    if (geteuid() != 0)
        QSKIP("only root can give a link away");
    constexpr uid_t other = 65534;

    TempCwd cwd;
    writeBytes(u"victim.txt"_s, "precious");
    // The umask cuts the mode given to mkdir, so 022 would leave 01755. chmod ignores the umask
    // and makes the folder both sticky and writable by all, which the link rule depends on.
    QVERIFY(mkdir("shared", 01777) == 0 && chmod("shared", 01777) == 0);
    if (folderIsOthers)
        QVERIFY(chown("shared", other, other) == 0);
    // A relative target counts from the link's own folder, so this leads out of shared to
    // victim.txt.
    QVERIFY(symlink("../victim.txt", "shared/song.mp3") == 0);
    // lchown changes the link itself, where chown would follow it and give away victim.txt
    // instead.
    if (linkIsOthers)
        QVERIFY(lchown("shared/song.mp3", other, other) == 0);

    StagedFile file = StagedFile::create("shared/song.mp3");
    if (!followed) {
        QCOMPARE(int(file.error().problem), int(Problem::Create));
        QCOMPARE(file.error().code, EACCES);
        QCOMPARE(readBytes(u"victim.txt"_s), QByteArray("precious"));
        return;
    }
    QVERIFY(file.ok());
    QVERIFY(writeText(file, "sound"));
    QVERIFY(file.commit());
    QCOMPARE(readBytes(u"victim.txt"_s), QByteArray("sound"));
    struct stat info = {};
    // The new bytes went to the link's target, and the link was not replaced by a regular file.
    QVERIFY(lstat("shared/song.mp3", &info) == 0 && S_ISLNK(info.st_mode));
}

QTEST_GUILESS_MAIN(TestStagedFile)
#include "tst_stagedfile.moc"
