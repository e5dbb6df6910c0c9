#include "AllWindows.h"
#include "Appearance.h"
#include "QtDialogs.h"
#include "StandIn.h"
#include "TempCwd.h"
#include "Translations.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

QString accessibleName(QWidget* window, const QString& control)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(AllWindows::find(window, control));
    return face ? face->text(QAccessible::Name) : QString();
}

// The first message the setup window shows for four empty fields.
QString firstSetupMessage(AllWindows& w)
{
    w.form3->Command3_Click();
    return w.messages.sentences.value(0);
}

struct Entry
{
    QString source;
    QString translation;
    bool unfinished;
};

QList<Entry> entries(const QString& tsFile)
{
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&file);
    QList<Entry> list;
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == u"source")
            list.append({xml.readElementText(), {}, false});
        else if (xml.isStartElement() && xml.name() == u"translation" && !list.isEmpty()) {
            list.last().unfinished = xml.attributes().value(u"type"_s) == u"unfinished";
            list.last().translation = xml.readElementText();
        }
    }
    return list;
}

QStringList placeholders(const QString& text)
{
    QStringList found;
    static const QRegularExpression marker(u"%\\d"_s);
    for (const QRegularExpressionMatch& m : marker.globalMatch(text))
        found += m.captured();
    found.sort();
    return found;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void sourceTextsStay_data();
    void sourceTextsStay();
    void germanSession();
    void catalogueComplete();
};

void TestTranslations::initTestCase()
{
    applyAppearance(*qApp);
}

void TestTranslations::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestTranslations::sourceTextsStay_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << u"C"_s;
    QTest::newRow("en_US") << u"en_US"_s;
    QTest::newRow("en_GB") << u"en_GB"_s;
}

// Under C or English nothing is looked up, and every text is the source text. The folder offered for Qt's
// catalogues holds a German one under every name these locales could look for.
void TestTranslations::sourceTextsStay()
{
    QFETCH(QString, locale);
    QTemporaryDir qtFolder;
    QVERIFY(qtFolder.isValid());
    const QString german = Translations::qtTranslationsFolder() + u"/qtbase_de.qm"_s;
    for (const QString& name : {u"qtbase_C"_s, u"qtbase_en"_s, u"qtbase_en_US"_s, u"qtbase_en_GB"_s, u"qtbase"_s})
        QVERIFY(QFile::copy(german, qtFolder.filePath(name + u".qm"_s)));
    QLocale::setDefault(QLocale(locale));
    const Translations translations{QLocale(), qtFolder.path()};
    QCOMPARE(translations.installed(), 0);
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Cancel"_s);
    AllWindows w;
    QCOMPARE(firstSetupMessage(w), u"You must select a path to l3enc.exe!"_s);
    QCOMPARE(accessibleName(w.form1.get(), u"Command9"_s), u"Choose the WAV input file"_s);
    QCOMPARE(accessibleName(w.form3.get(), u"Text4"_s), u"Your e-mail address"_s);
}

// One text of each kind in German; the windows' own captions stay as they were designed.
void TestTranslations::germanSession()
{
    TempCwd cwd;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Translations translations{QLocale()};
    QCOMPARE(translations.installed(), 2);
    AllWindows w;

    // A message.
    QCOMPARE(firstSetupMessage(w), u"Sie müssen einen Pfad zu l3enc.exe auswählen!"_s);
    // Names a screen reader says.
    QCOMPARE(accessibleName(w.form1.get(), u"Command9"_s), u"WAV-Eingabedatei auswählen"_s);
    QCOMPARE(accessibleName(w.form3.get(), u"Text3"_s), u"Ihr Name"_s);

    // A status text and a notification: a run that ends while the main window is not active.
    qputenv("TOLVANE_STANDIN_MODE", "progress");
    const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_STANDIN_MODE"); });
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    w.settings.EncoderPath = tool.path();
    w.form1->prompts().CommonDialog1.choice = {cwd.filePath(u"take one.wav"_s), u"take one.wav"_s};
    w.prompt.answer(cwd.filePath(u"take one.mp3"_s));
    w.form1->Command3_Click();
    QVERIFY(w.form1->statusText().startsWith(u"\u2068take one.wav\u2069 wird kodiert: "_s));
    QTRY_COMPARE_WITH_TIMEOUT(w.form1->statusText(), u"\u2068take one.mp3\u2069 ist fertig."_s, 10000);
    QCOMPARE(w.notifier.notes, QStringList{u"Encoder fertig|\u2068take one.mp3\u2069 ist fertig."_s});

    // Qt's own dialogs follow the locale too.
    QFileDialog dialog;
    QtFilePrompt::configure(dialog, w.form1->prompts().CommonDialog1.setup, {});
    QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"Abbrechen"_s);
    // So does a field's context menu.
    const std::unique_ptr<QMenu> menu(
        AllWindows::find<QLineEdit>(w.form1.get(), u"Text14"_s)->createStandardContextMenu());
    QStringList items;
    for (QAction* action : menu->actions())
        items += action->text();
    QVERIFY2(items.contains(u"Alles auswählen\tStrg+A"_s), qPrintable(items.join(u", "_s)));

    // The designed captions do not change.
    QCOMPARE(w.form1->windowTitle(), u"Tolvane"_s);
    QCOMPARE(AllWindows::find<QPushButton>(w.form1.get(), u"Command3"_s)->text(), u"Encode It"_s);
    QCOMPARE(AllWindows::find<QPushButton>(w.form1.get(), u"Command9"_s)->text(), u"..."_s);
    QCOMPARE(w.form1->menuBar()->actions().constFirst()->text(), u"&File"_s);
    QCOMPARE(w.form3->windowTitle(), u"First Run Setup"_s);
    QCOMPARE(AllWindows::find<QLabel>(w.form3.get(), u"Label3"_s)->text(), u"Your Name:"_s);
    QVERIFY(AllWindows::find<QLabel>(w.form2.get(), u"Label1"_s)->text().startsWith(u"This program is entended"_s));
}

// Every sentence in the sources has its German text, with the same placeholders. lupdate runs on a copy, so a
// sentence added without `make translations` fails here rather than showing up in English.
void TestTranslations::catalogueComplete()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(u"tolvane_de.ts"_s);
    QVERIFY(QFile::copy(QStringLiteral(TOLVANE_TS_FILE), ts));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(TOLVANE_LUPDATE), {u"-no-obsolete"_s, u"-locations"_s, u"none"_s,
                                                    QStringLiteral(TOLVANE_SOURCE_DIR) + u"/src"_s, u"-ts"_s, ts});
    QVERIFY(lupdate.waitForFinished(60000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());

    const QList<Entry> list = entries(ts);
    QVERIFY(list.size() > 50);
    for (const Entry& entry : list) {
        QVERIFY2(!entry.unfinished && !entry.translation.isEmpty(), qPrintable(u"untranslated: "_s + entry.source));
        QVERIFY2(placeholders(entry.translation) == placeholders(entry.source), qPrintable(entry.source));
    }
}

QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
