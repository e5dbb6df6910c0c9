/*
 * Checks how settings are written, read and recognised in a one-line, comma-separated file of six
 * fields. Rows of test data feed each scenario, which works on relative names under a TempCwd,
 * builds the files, links, modes or owners it needs, and then calls the settings functions.
 * Results are compared with exact bytes, with a SettingsRead status and with the record, so that
 * the writer and reader are checked separately as well as together. The scenarios also cover
 * failed saves, oversized and binary input, and files or links that other users own or may change.
 */
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "ReadOnlyFolder.h"
#include "SettingsFile.h"
#include "TempCwd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Tolvane::SettingsRecord)
Q_DECLARE_METATYPE(Tolvane::SettingsRead)

namespace Tolvane {
// QCOMPARE finds this by argument-dependent lookup, so it has to sit in the enum's namespace. The
// names are indexed by the enumerator's integer value: a new or moved enumerator needs the same
// change here, or the index picks a wrong name or runs past the array. QTest frees the result with
// delete[], which is why it comes from qstrdup.
char* toString(SettingsRead read)
{
    static const char* const names[] = {"Complete", "Incomplete", "Unreadable", "OtherUsersFile", "WritableByAll"};
    return qstrdup(names[int(read)]);
}
} // namespace Tolvane

namespace {

// Someone the tests are not: a file chowned to this uid belongs to another user, for root too.
constexpr uid_t otherUid = 65534;

// Lists the fields in the order in which they stand in the file, so that one list can be compared
// with the expected columns of a row.
QStringList fieldsOf(const SettingsRecord& r)
{
    return {r.EncoderPath, r.EncoderFileName, r.DecoderPath, r.DecoderFileName, r.UserName, r.UserEmail};
}

// Both tool paths are filled in, so a file written from this record reads back as Complete; the
// ownership and link tests rely on that.
SettingsRecord sample()
{
    return {u"/opt/coders/l3enc.exe"_s, u"l3enc.exe"_s,      u"/opt/coders/l3dec.exe"_s, u"l3dec.exe"_s,
            u"Ada Lovelace"_s,          u"ada@example.org"_s};
}

// The QString form is for Qt calls; the POSIX calls below take SettingsFileName itself. Both are
// relative, so they name a file in the current folder.
const QString iniName = QString::fromLatin1(SettingsFileName);

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void secondWriteReplacesFirst();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void lenientReader_data();
    void lenientReader();
    void unreadableBytes_data();
    void unreadableBytes();
    void hugeAndBinaryFilesRead();
    void sparseGigabyteIsNotLoaded();
    void whoMayChangeTheFile_data();
    void whoMayChangeTheFile();
    void savingOverLinks_data();
    void savingOverLinks();
    void existsOnlyForRegularFiles_data();
    void existsOnlyForRegularFiles();
};

// Each row gives a record, the exact bytes that saving it must produce and the status of reading
// those bytes back.
void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<SettingsRecord>("record");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<SettingsRead>("status");

    QTest::newRow("paths, a name with a blank, an address")
        << sample()
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Ada Lovelace\",\"ada@example.org\"\r\n")
        << SettingsRead::Complete;
    SettingsRecord comma = sample();
    comma.UserName = u"Lovelace, Ada"_s;
    comma.EncoderPath = u"/home/ada/my coders, old/l3enc.exe"_s;
    QTest::newRow("commas and blanks inside fields")
        << comma
        << QByteArray("\"/home/ada/my coders, old/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Lovelace, Ada\",\"ada@example.org\"\r\n")
        << SettingsRead::Complete;
    // A record without either tool path is still saved and read back unchanged, but its status is
    // Incomplete, so the status says whether the settings can be used, not whether the text was
    // well formed.
    SettingsRecord empty = sample();
    empty.EncoderPath.clear();
    empty.EncoderFileName.clear();
    empty.DecoderPath.clear();
    empty.DecoderFileName.clear();
    QTest::newRow("empty path fields") << empty
                                       << QByteArray("\"\",\"\",\"\",\"\",\"Ada Lovelace\",\"ada@example.org\"\r\n")
                                       << SettingsRead::Incomplete;
    // A quote inside a field is written twice, within the quotes around the field. The address
    // here is a single quote mark and so becomes four: the opening one, the doubled one and the
    // closing one.
    SettingsRecord quotes = sample();
    quotes.UserName = u"Ada \"Countess\" Lovelace"_s;
    quotes.UserEmail = u"\""_s;
    QTest::newRow("quotes are doubled")
        << quotes
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Ada \"\"Countess\"\" Lovelace\",\"\"\"\"\r\n")
        << SettingsRead::Complete;
    SettingsRecord utf8 = sample();
    utf8.UserName = u"Zoë Ångström"_s;
    QTest::newRow("non-ASCII is UTF-8")
        << utf8
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m\",\"ada@example.org\"\r\n")
        << SettingsRead::Complete;
}

// The bytes are checked before the record is read back; otherwise a mistake made alike by writer
// and reader would cancel out and go unseen.
void TestSettingsFile::roundTrip()
{
    QFETCH(SettingsRecord, record);
    QFETCH(QByteArray, bytes);
    QFETCH(SettingsRead, status);
    TempCwd cwd;

    QVERIFY(writeSettings(record));
    QCOMPARE(readBytes(iniName), bytes);
    QVERIFY(settingsFileExists());
    SettingsRecord read;
    QCOMPARE(readSettings(read), status);
    QCOMPARE(read, record);
}

// The first line holds a 200-character name and the second is only 20 bytes long, so a save that
// wrote over the old bytes without cutting the file would leave a tail. The folder listing
// includes hidden files, to show that no temporary file stays behind.
void TestSettingsFile::secondWriteReplacesFirst()
{
    TempCwd cwd;
    SettingsRecord longer = sample();
    longer.UserName = QString(200, QLatin1Char('x'));
    QVERIFY(writeSettings(longer));
    SettingsRecord shorter;
    shorter.UserName = u"B"_s;
    QVERIFY(writeSettings(shorter));
    QCOMPARE(readBytes(iniName), QByteArray("\"\",\"\",\"\",\"\",\"B\",\"\"\r\n"));
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{iniName});
}

void TestSettingsFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("disk full") << u"full"_s;
    QTest::newRow("read-only folder") << u"readonly"_s;
}

void TestSettingsFile::failedWriteKeepsOldFile()
{
    QFETCH(QString, how);
    TempCwd cwd;
    QVERIFY(writeSettings(sample()));
    const QByteArray before = readBytes(iniName);
    SettingsRecord other;
    other.UserName = QString(4096, QLatin1Char('y'));

    // Starts as true so that only a save that reports failure can satisfy the check below. The
    // limit and the read-only folder each end with their own block, before the old file is read
    // and the folder is listed.
    bool written = true;
    if (how == u"full"_s) {
        FileSizeLimit limit(16);
        written = bool(writeSettings(other));
    } else {
        ReadOnlyFolder readOnly(cwd.path());
        if (!readOnly.isReadOnly())
            QSKIP(qPrintable(u"no read-only mount can be made here: "_s + readOnly.why()));
        written = bool(writeSettings(other));
    }
    QVERIFY(!written);
    QCOMPARE(readBytes(iniName), before);
    QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden), QStringList{iniName});
}

// The rows fix what the reader forgives. Blanks and tabs around a field are dropped, while those
// inside quotes stay. Complete takes six fields and at least one non-empty tool path; the text is
// otherwise read as far as it goes and reported as Incomplete.
void TestSettingsFile::lenientReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<SettingsRead>("status");

    const QStringList six{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    const auto complete = SettingsRead::Complete;
    const auto incomplete = SettingsRead::Incomplete;
    QTest::newRow("unquoted, blanks around") << QByteArray(" a , b,c ,\td,e , f ") << six << complete;
    QTest::newRow("quoted with blanks around")
        << QByteArray(" \"a\" ,\"b\" , \"c\",\"d\",\"e\",\"f\"\r\n") << six << complete;
    QTest::newRow("no final line end") << QByteArray("\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"") << six << complete;
    // A line end separates fields just as a comma does, and a run such as CR CR LF counts once:
    // three lines holding two, one and two fields, then a last one with the sixth, give a to f
    // with no empty field between them.
    QTest::newRow("fields over several lines")
        << QByteArray("\"a\",\"b\"\r\n\"c\"\n\"d\",\"e\"\r\r\n\"f\"\r\n") << six << complete;
    QTest::newRow("unix line ends") << QByteArray("a,b,c\nd,e,f\n") << six << complete;
    QTest::newRow("fewer than six fields")
        << QByteArray("\"a\",\"b\"\r\n") << QStringList{u"a"_s, u"b"_s, {}, {}, {}, {}} << incomplete;
    QTest::newRow("five fields") << QByteArray("a,b,c,d,e\r\n")
                                 << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, {}} << incomplete;
    QTest::newRow("empty file") << QByteArray() << QStringList(6, QString()) << incomplete;
    QTest::newRow("CR only") << QByteArray("\r") << QStringList(6, QString()) << incomplete;
    // All six fields are present here, yet the status is Incomplete because the first and third
    // are empty. The next row fills only the third, and that is enough for Complete.
    QTest::newRow("six fields, both tool paths empty")
        << QByteArray("\"\",b,\"\",d,e,f") << QStringList{{}, u"b"_s, {}, u"d"_s, u"e"_s, u"f"_s} << incomplete;
    QTest::newRow("only the decoder path")
        << QByteArray("\"\",,c,d,e,f") << QStringList{{}, {}, u"c"_s, u"d"_s, u"e"_s, u"f"_s} << complete;
    QTest::newRow("trailing fields ignored") << QByteArray("a,b,c,d,e,f,g,h\r\nmore,lines\r\n") << six << complete;
    // The second field is q in doubled quotes within its own quotes, so it reads as q with one
    // quote on each side. Nothing between two commas is an empty field, and the two quoted blanks
    // are kept.
    QTest::newRow("quoted comma, blank and quote")
        << QByteArray("\"x, y\",\"\"\"q\"\"\",,\"  \",e,f")
        << QStringList{u"x, y"_s, u"\"q\""_s, {}, u"  "_s, u"e"_s, u"f"_s} << complete;
    // The open quote swallows the commas after it, so the text yields only two fields, a and
    // "b,c,d", and the other four stay empty.
    QTest::newRow("unterminated quote runs to the end")
        << QByteArray("a,\"b,c,d") << QStringList{u"a"_s, u"b,c,d"_s, {}, {}, {}, {}} << incomplete;
    QTest::newRow("text after a closing quote is dropped") << QByteArray("\"a\"zz,b,c,d,e,f") << six << complete;
    // The mark has to go before the first field is parsed: left in place, it would stand ahead of
    // the opening quote, and the field would no longer begin with one.
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBF\"/usr/bin/a b\",b,c,d,e,f\r\n")
        << QStringList{u"/usr/bin/a b"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s} << complete;
    QTest::newRow("byte-order mark alone") << QByteArray("\xEF\xBB\xBF") << QStringList(6, QString()) << incomplete;
    // The literal is split because b is a hexadecimal digit and would otherwise be taken as part
    // of the \xBF escape.
    QTest::newRow("a mark inside is text")
        << QByteArray("a,\"\xEF\xBB\xBF"
                      "b\",c,d,e,f")
        << QStringList{u"a"_s, u"\uFEFFb"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s} << complete;
}

void TestSettingsFile::lenientReader()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    QFETCH(SettingsRead, status);
    TempCwd cwd;
    writeBytes(iniName, text);

    SettingsRecord read;
    // A value left from before must not survive the read: rows such as the empty file expect this
    // field to come back empty, so the reader has to replace the whole record.
    read.UserName = u"left over"_s;
    QCOMPARE(readSettings(read), status);
    QCOMPARE(fieldsOf(read), fields);
    // Reading never rewrites the file, whatever it held.
    QCOMPARE(readBytes(iniName), text);
}

void TestSettingsFile::unreadableBytes_data()
{
    QTest::addColumn<QByteArray>("text");

    const QByteArray line("\"/usr/bin/touch\",\"touch\",\"/usr/bin/true\",\"true\",\"A\",\"a@b\"\r\n");
    // The length is given because a QByteArray made from a plain C string would end at the first
    // NUL, and the row would lose the very byte it tests.
    QTest::newRow("NUL inside a path") << QByteArray("\"/usr/bin/touch\0 looks harmless\",t,c,d,e,f\r\n", 45);
    QTest::newRow("NUL first") << QByteArray(1, '\0') + line;
    QTest::newRow("NUL last") << line + QByteArray(1, '\0');
    // Blanks fill a valid line up to exactly one byte more than the limit, so its size is the only
    // reason to refuse it.
    QTest::newRow("one byte over 64 KiB") << line + QByteArray(SettingsSizeLimit + 1 - line.size(), ' ');
}

// An Unreadable result must leave the caller's record alone: it goes in as the sample and has to
// come out as the sample, not cleared or half filled.
void TestSettingsFile::unreadableBytes()
{
    QFETCH(QByteArray, text);
    TempCwd cwd;
    writeBytes(iniName, text);
    SettingsRecord read = sample();
    QCOMPARE(readSettings(read), SettingsRead::Unreadable);
    QCOMPARE(read, sample());
}

void TestSettingsFile::hugeAndBinaryFilesRead()
{
    // A 100 MB line without a single separator, and bytes that are no text at all.
    QByteArray huge(100 * 1024 * 1024, 'z');
    // The parser itself has no size limit; that belongs to readSettings. The whole text is one
    // field here, first without quotes, then behind an opening quote that is never closed, and no
    // byte may be lost either way.
    QCOMPARE(parseSettingsText(huge).EncoderPath.size(), huge.size());
    QByteArray huge2 = '"' + huge;
    QCOMPARE(parseSettingsText(huge2).EncoderPath.size(), huge.size());

    // Bytes that are no text at all, neither quote nor NUL among them, inside the first field's quotes
    // and again after the sixth field, as much as a settings file may hold.
    QByteArray binary;
    // Two copies of the bytes and 14 bytes of punctuation must fit under the limit. With 64 KiB,
    // each copy stops at 32752 bytes and the file comes to 65518.
    for (int i = 0; binary.size() < SettingsSizeLimit / 2 - 16; ++i) {
        // The remainder plus one lies between 1 and 255, so a NUL, which would make the file
        // Unreadable, cannot occur. For i = 1, 7919 shifted by 3 is 989, its remainder is 224 and
        // the byte is 225. Quotes are skipped below because one would end the field early.
        const char c = char(((i * 7919) >> 3) % 255 + 1);
        if (c != '"')
            binary += c;
    }
    TempCwd cwd;
    writeBytes(iniName, '"' + binary + "\",b,c,d,e,f\r\n" + binary);
    SettingsRecord read;
    QVERIFY(readSettings(read) != SettingsRead::Unreadable);
    // The bytes need not be valid in the local encoding, so the expected text goes through the
    // same decoding instead of being compared byte by byte.
    QCOMPARE(read.EncoderPath, QString::fromLocal8Bit(binary));
    QCOMPARE(read.UserEmail, u"f"_s);
}

void TestSettingsFile::sparseGigabyteIsNotLoaded()
{
    TempCwd cwd;
    writeBytes(iniName, "\"/usr/bin/true\",t,\"/usr/bin/true\",t,n,e\r\n");
    // Growing the file writes no data, so on a file system with sparse files it takes up almost no
    // disk space while reporting a size of 1 GiB.
    QVERIFY(QFile::resize(iniName, qint64(1) << 30));
    // The status alone cannot tell a refusal by size from a refusal after loading everything, so
    // the growth of the peak memory use around the call is measured too. The peak never falls, so
    // the difference cannot be negative.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    SettingsRecord read;
    QCOMPARE(readSettings(read), SettingsRead::Unreadable);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is the peak in KiB: loading the file would raise it by a gigabyte.
    QVERIFY2(after.ru_maxrss - before.ru_maxrss < 1024,
             qPrintable(QString::number(after.ru_maxrss - before.ru_maxrss)));
    QCOMPARE(read, SettingsRecord());
}

// The setup text is a small language that the test searches for words: a leading 0 is an octal
// mode for the file, link, hop and folder choose the path to it, chown and lchown give something
// to another user, and whatever follows "acl " goes to setfacl. The searches match substrings, so
// a new word must not contain an old one by accident.
void TestSettingsFile::whoMayChangeTheFile_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<SettingsRead>("status");
    QTest::newRow("own, 0644") << u"0644"_s << SettingsRead::Complete;
    QTest::newRow("own, group may write") << u"0664"_s << SettingsRead::Complete;
    QTest::newRow("own, every user may write") << u"0646"_s << SettingsRead::WritableByAll;
    QTest::newRow("another user's") << u"chown"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("own link to another user's file") << u"link to chown"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("another user's link to an own file") << u"lchown link"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("own link to an own file") << u"link"_s << SettingsRead::Complete;
    QTest::newRow("own link, then another user's link, to an own file")
        << u"link, lchown hop"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("own link through another user's folder link")
        << u"link, lchown folder"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("own link, then own folder link") << u"link, folder"_s << SettingsRead::Complete;
    QTest::newRow("ACL lets another user write") << u"acl u:65534:rw"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("ACL lets another group write") << u"acl g:65534:rw"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("own link to a file whose ACL lets another user write")
        << u"link, acl u:65534:w"_s << SettingsRead::OtherUsersFile;
    QTest::newRow("ACL lets another user read") << u"acl u:65534:r"_s << SettingsRead::Complete;
    // The mask caps what named users and groups really get: rw under a mask of r leaves only r, so
    // the reader must go by the effective rights and not by the entry alone.
    QTest::newRow("ACL mask takes the write away") << u"acl u:65534:rw,m::r"_s << SettingsRead::Complete;
    // Writing by the file's own group is accepted here just as with mode 0664 above; the named
    // user in the same list may only read.
    QTest::newRow("ACL lets the owning group write") << u"acl g::rw,u:65534:r"_s << SettingsRead::Complete;
}

void TestSettingsFile::whoMayChangeTheFile()
{
    QFETCH(QString, setup);
    QFETCH(SettingsRead, status);
    TempCwd cwd;
    const QByteArray line = formatSettingsLine(sample());
    const bool viaLink = setup.contains(u"link"_s);
    const bool viaFolder = setup.contains(u"folder"_s);
    // This is the real file, wherever the links lead. With "link, lchown folder" it is
    // elsewhere/real.ini, and the settings name links to folder/real.ini, where folder is itself a
    // link to elsewhere.
    const QString file = viaFolder ? u"elsewhere/real.ini"_s : viaLink ? u"real.ini"_s : iniName;
    if (viaFolder) {
        QVERIFY(QDir().mkdir(u"elsewhere"_s));
        QVERIFY(QFile::link(u"elsewhere"_s, u"folder"_s));
    }
    writeBytes(file, line);
    // Sets the mode outright, so that the umask of whoever runs the tests cannot change the
    // outcome.
    QCOMPARE(chmod(QFile::encodeName(file).constData(), 0644), 0);
    // A hop adds a second link, from the settings name to hop.ini to the real file, so that a link
    // in the middle of the chain can have another owner than both ends.
    if (setup.contains(u"hop"_s)) {
        QVERIFY(QFile::link(file, u"hop.ini"_s));
        QVERIFY(QFile::link(u"hop.ini"_s, iniName));
    } else if (viaFolder) {
        QVERIFY(QFile::link(u"folder/real.ini"_s, iniName));
    } else if (viaLink) {
        QVERIFY(QFile::link(file, iniName));
    }
    if (setup.startsWith(u'0'))
        QCOMPARE(chmod(SettingsFileName, setup.toUInt(nullptr, 8)), 0);
    if (setup.contains(u"chown"_s)) {
        if (geteuid() != 0)
            QSKIP("only root can give a file away");
        // lchown changes the link itself, whereas chown would follow it and change the file. Plain
        // chown comes last because "lchown" also contains "chown", so the cases for links have to
        // be ruled out first.
        if (setup.startsWith(u"lchown"_s))
            QCOMPARE(lchown(SettingsFileName, otherUid, otherUid), 0);
        else if (setup.contains(u"lchown hop"_s))
            QCOMPARE(lchown("hop.ini", otherUid, otherUid), 0);
        else if (setup.contains(u"lchown folder"_s))
            QCOMPARE(lchown("folder", otherUid, otherUid), 0);
        else
            QCOMPARE(chown(QFile::encodeName(file).constData(), otherUid, otherUid), 0);
    }
    if (const qsizetype acl = setup.indexOf(u"acl "_s); acl >= 0) {
        // The real tool, so the test reads ACLs exactly as users make them.
        QProcess setfacl;
        // All text after the four characters of "acl " is passed as a single argument, commas
        // included: "link, acl u:65534:w" gives "u:65534:w". The entry goes on the real file, not
        // on a link to it.
        setfacl.start(u"setfacl"_s, {u"-m"_s, setup.mid(acl + 4), file});
        QVERIFY2(setfacl.waitForFinished(10000), "setfacl (Debian package acl) did not run");
        const QString why = QString::fromLocal8Bit(setfacl.readAllStandardError());
        if (setfacl.exitCode() != 0 && why.contains(u"not supported"_s))
            QSKIP(qPrintable(u"this file system has no ACLs: "_s + why));
        QVERIFY2(setfacl.exitCode() == 0, qPrintable(why));
    }

    SettingsRecord read;
    QCOMPARE(readSettings(read), status);
    // A refused file must hand over none of its content, so the record is still empty then,
    // although the file holds a perfectly valid line.
    QCOMPARE(read, status == SettingsRead::Complete ? sample() : SettingsRecord());
    QCOMPARE(readBytes(file), line);
}

// throughLink tells which of two outcomes a save must have: the link stays and its target gets the
// new line, or the link gives way to a regular file of its own. The save succeeds in both cases.
void TestSettingsFile::savingOverLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("link to a regular file") << u"file"_s << true;
    QTest::newRow("link to a link to a regular file") << u"chain"_s << true;
    QTest::newRow("dangling link") << u"dangling"_s << false;
    QTest::newRow("link to a directory") << u"dir"_s << false;
    QTest::newRow("link to a FIFO") << u"fifo"_s << false;
    // A save follows a link only as far as a read would; any other link is replaced, its target untouched.
    QTest::newRow("another user's link to an own file") << u"file, lchown link"_s << false;
    QTest::newRow("own link, then another user's link, to an own file") << u"chain, lchown hop"_s << false;
    QTest::newRow("own link to another user's file") << u"file, chown target"_s << false;
    QTest::newRow("own link to a file every user may write") << u"file, 0646 target"_s << false;
}

void TestSettingsFile::savingOverLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, throughLink);
    TempCwd cwd;
    QVERIFY(QDir().mkdir(u"elsewhere"_s));
    const QString far = u"elsewhere/target.ini"_s;
    const QByteArray farName = QFile::encodeName(far);
    // For a dangling link nothing is created under the far name, so the link made below points to
    // nothing.
    const bool toFile = target.startsWith(u"file"_s) || target.startsWith(u"chain"_s);
    if (toFile) {
        writeBytes(far, "old");
        // The ordinary case uses 0600, so that the check after the save can tell whether writing
        // through the link widened the target's mode.
        QCOMPARE(chmod(farName.constData(), target.contains(u"0646"_s) ? 0646 : 0600), 0);
    } else if (target == u"dir"_s) {
        QVERIFY(QDir().mkdir(far));
    } else if (target == u"fifo"_s) {
        QCOMPARE(mkfifo(farName.constData(), 0600), 0);
    }
    if (target.startsWith(u"chain"_s)) {
        QVERIFY(QFile::link(far, u"hop.ini"_s));
        QVERIFY(QFile::link(u"hop.ini"_s, iniName));
    } else {
        QVERIFY(QFile::link(far, iniName));
    }
    if (target.contains(u"chown"_s)) {
        if (geteuid() != 0)
            QSKIP("only root can give a file away");
        if (target.contains(u"lchown link"_s))
            QCOMPARE(lchown(SettingsFileName, otherUid, otherUid), 0);
        else if (target.contains(u"lchown hop"_s))
            QCOMPARE(lchown("hop.ini", otherUid, otherUid), 0);
        else
            QCOMPARE(chown(farName.constData(), otherUid, otherUid), 0);
    }

    QVERIFY(writeSettings(sample()));
    const QByteArray line = formatSettingsLine(sample());
    QCOMPARE(readBytes(iniName), line);
    QCOMPARE(QFileInfo(iniName).isSymLink(), throughLink);
    if (throughLink) {
        QCOMPARE(readBytes(far), line);
        // Still the user's private file.
        struct stat st = {};
        QCOMPARE(stat(farName.constData(), &st), 0);
        // Only the permission bits are compared; the mask removes the file type that st_mode also
        // carries.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    } else if (toFile) {
        QCOMPARE(readBytes(far), QByteArray("old"));
    } else {
        // The link's target is exactly as it was: never created, never written.
        const QFileInfo left(far);
        QCOMPARE(left.exists(), target != u"dangling"_s);
        QVERIFY(!left.isFile());
    }
    // Whichever way the save went, its result must be acceptable to the reader, even where the old
    // link or target would have been refused for its owner or mode.
    SettingsRecord read;
    QCOMPARE(readSettings(read), SettingsRead::Complete);
    QCOMPARE(read, sample());
}

void TestSettingsFile::existsOnlyForRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("exists");
    QTest::newRow("nothing") << u"none"_s << false;
    QTest::newRow("regular file") << u"file"_s << true;
    QTest::newRow("link to a file") << u"link"_s << true;
    QTest::newRow("dangling link") << u"dangling"_s << false;
    QTest::newRow("directory") << u"dir"_s << false;
    QTest::newRow("fifo") << u"fifo"_s << false;
    // This row expects names that differ only in case to be different files, so it needs a
    // case-sensitive file system.
    QTest::newRow("other case") << u"case"_s << false;
}

// settingsFileExists and readSettings must agree on what counts as a file. The content is a single
// field, which reads as Incomplete, so the test asks only whether the status differs from
// Unreadable; a missing file is Unreadable too.
void TestSettingsFile::existsOnlyForRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, exists);
    TempCwd cwd;
    if (kind == u"file"_s)
        writeBytes(iniName, "\"a\"\r\n");
    else if (kind == u"link"_s) {
        writeBytes(u"real.ini"_s, "\"a\"\r\n");
        QVERIFY(QFile::link(u"real.ini"_s, iniName));
    } else if (kind == u"dangling"_s)
        QVERIFY(QFile::link(u"gone.ini"_s, iniName));
    else if (kind == u"dir"_s)
        QVERIFY(QDir().mkdir(iniName));
    else if (kind == u"fifo"_s)
        QCOMPARE(mkfifo(SettingsFileName, 0600), 0);
    else if (kind == u"case"_s)
        writeBytes(u"Tolvane.INI"_s, "\"a\"\r\n");

    QCOMPARE(settingsFileExists(), exists);
    SettingsRecord read;
    // Reading something that is not a regular file must fail at once, never block on a FIFO.
    QCOMPARE(readSettings(read) != SettingsRead::Unreadable, exists);
    // A directory under the settings name itself cannot be replaced by a file, so the save has to
    // report failure. A link to a directory is another matter: there the link is replaced and the
    // save succeeds.
    if (kind == u"dir"_s)
        QVERIFY(!writeSettings(sample()));
}

// The tests run under a QCoreApplication and need no display. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
