#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "ReadOnlyFolder.h"
#include "SettingsFile.h"
#include "TempCwd.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Tolvane::SettingsRecord)

namespace {

SettingsRecord sample()
{
    return {u"/opt/coders/l3enc.exe"_s, u"l3enc.exe"_s,      u"/opt/coders/l3dec.exe"_s, u"l3dec.exe"_s,
            u"Ada Lovelace"_s,          u"ada@example.org"_s};
}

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
    void hugeAndBinaryFilesRead();
    void existsOnlyForRegularFiles_data();
    void existsOnlyForRegularFiles();
};

void TestSettingsFile::roundTrip_data()
{
    QTest::addColumn<SettingsRecord>("record");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("paths, a name with a blank, an address")
        << sample()
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Ada Lovelace\",\"ada@example.org\"\r\n");
    SettingsRecord comma = sample();
    comma.UserName = u"Lovelace, Ada"_s;
    comma.EncoderPath = u"/home/ada/my coders, old/l3enc.exe"_s;
    QTest::newRow("commas and blanks inside fields")
        << comma
        << QByteArray("\"/home/ada/my coders, old/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Lovelace, Ada\",\"ada@example.org\"\r\n");
    SettingsRecord empty = sample();
    empty.EncoderPath.clear();
    empty.EncoderFileName.clear();
    empty.DecoderPath.clear();
    empty.DecoderFileName.clear();
    QTest::newRow("empty path fields") << empty
                                       << QByteArray("\"\",\"\",\"\",\"\",\"Ada Lovelace\",\"ada@example.org\"\r\n");
    SettingsRecord quotes = sample();
    quotes.UserName = u"Ada \"Countess\" Lovelace"_s;
    quotes.UserEmail = u"\""_s;
    QTest::newRow("quotes are doubled")
        << quotes
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Ada \"\"Countess\"\" Lovelace\",\"\"\"\"\r\n");
    SettingsRecord utf8 = sample();
    utf8.UserName = u"Zoë Ångström"_s;
    QTest::newRow("non-ASCII is UTF-8")
        << utf8
        << QByteArray("\"/opt/coders/l3enc.exe\",\"l3enc.exe\",\"/opt/coders/l3dec.exe\",\"l3dec.exe\","
                      "\"Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m\",\"ada@example.org\"\r\n");
}

void TestSettingsFile::roundTrip()
{
    QFETCH(SettingsRecord, record);
    QFETCH(QByteArray, bytes);
    TempCwd cwd;

    QVERIFY(writeSettings(record));
    QCOMPARE(readBytes(iniName), bytes);
    QVERIFY(settingsFileExists());
    SettingsRecord read;
    QVERIFY(readSettings(read));
    QCOMPARE(read, record);
}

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

void TestSettingsFile::lenientReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("fields");

    const QStringList six{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s};
    QTest::newRow("unquoted, blanks around") << QByteArray(" a , b,c ,\td,e , f ") << six;
    QTest::newRow("quoted with blanks around") << QByteArray(" \"a\" ,\"b\" , \"c\",\"d\",\"e\",\"f\"\r\n") << six;
    QTest::newRow("no final line end") << QByteArray("\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"") << six;
    QTest::newRow("fields over several lines") << QByteArray("\"a\",\"b\"\r\n\"c\"\n\"d\",\"e\"\r\r\n\"f\"\r\n") << six;
    QTest::newRow("unix line ends") << QByteArray("a,b,c\nd,e,f\n") << six;
    QTest::newRow("fewer than six fields")
        << QByteArray("\"a\",\"b\"\r\n") << QStringList{u"a"_s, u"b"_s, {}, {}, {}, {}};
    QTest::newRow("empty file") << QByteArray() << QStringList(6, QString());
    QTest::newRow("trailing fields ignored") << QByteArray("a,b,c,d,e,f,g,h\r\nmore,lines\r\n") << six;
    QTest::newRow("quoted comma, blank and quote") << QByteArray("\"x, y\",\"\"\"q\"\"\",,\"  \",e,f")
                                                   << QStringList{u"x, y"_s, u"\"q\""_s, {}, u"  "_s, u"e"_s, u"f"_s};
    QTest::newRow("unterminated quote runs to the end")
        << QByteArray("a,\"b,c,d") << QStringList{u"a"_s, u"b,c,d"_s, {}, {}, {}, {}};
    QTest::newRow("text after a closing quote is dropped") << QByteArray("\"a\"zz,b,c,d,e,f") << six;
    QTest::newRow("NUL bytes are kept as text")
        << QByteArray("a\0b,c,d,e,f,g", 13)
        << QStringList{QString::fromLatin1("a\0b", 3), u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
}

void TestSettingsFile::lenientReader()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    TempCwd cwd;
    writeBytes(iniName, text);

    SettingsRecord read;
    read.UserName = u"left over"_s;
    QVERIFY(readSettings(read));
    const QStringList got{read.EncoderPath,     read.EncoderFileName, read.DecoderPath,
                          read.DecoderFileName, read.UserName,        read.UserEmail};
    QCOMPARE(got, fields);
    // Reading never rewrites the file, whatever it held.
    QCOMPARE(readBytes(iniName), text);
}

void TestSettingsFile::hugeAndBinaryFilesRead()
{
    // A 100 MB line without a single separator, and bytes that are no text at all.
    QByteArray huge(100 * 1024 * 1024, 'z');
    QCOMPARE(parseSettingsText(huge).EncoderPath.size(), huge.size());
    QByteArray huge2 = '"' + huge;
    QCOMPARE(parseSettingsText(huge2).EncoderPath.size(), huge.size());

    // Bytes that are no text at all, neither quote nor NUL among them, inside the first field's quotes
    // and again after the sixth field.
    QByteArray binary;
    for (int i = 0; i < 65536; ++i) {
        const char c = char((i * 7919) >> 3);
        if (c != '"' && c != '\0')
            binary += c;
    }
    TempCwd cwd;
    writeBytes(iniName, '"' + binary + "\",b,c,d,e,f\r\n" + binary);
    SettingsRecord read;
    QVERIFY(readSettings(read));
    QCOMPARE(read.EncoderPath, QString::fromLocal8Bit(binary));
    QCOMPARE(read.UserEmail, u"f"_s);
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
    QTest::newRow("other case") << u"case"_s << false;
}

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
    QCOMPARE(readSettings(read), exists);
    if (kind == u"dir"_s)
        QVERIFY(!writeSettings(sample()));
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
