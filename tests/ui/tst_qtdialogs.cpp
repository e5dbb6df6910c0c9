/*
 * Checks how a prompt's settings become a QFileDialog. The first test covers the filter text, a
 * row of labels and patterns parted by bars, turned into Qt's name filters; the second sets up a
 * dialog from a prompt and a remembered name, then reads its properties back. The dialog is never
 * shown, so no user or event loop is needed.
 */
#include "CoderActions.h"
#include "QtDialogs.h"
#include "TempCwd.h"

#include <QDir>
#include <QFileDialog>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

class TestQtDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nameFilters_data();
    void nameFilters();
    void configure_data();
    void configure();
};

void TestQtDialogs::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("qt");
    // Label and pattern become "label (pattern)". The label here already ends in brackets, so the
    // pattern shows twice; Qt takes its wildcards from the last pair.
    QTest::newRow("pair") << u"WAV File (*.wav)|*.wav"_s << QStringList{u"WAV File (*.wav) (*.wav)"_s};
    QTest::newRow("lone field is both") << u"*.mp3"_s << QStringList{u"*.mp3 (*.mp3)"_s};
    // The bar format parts wildcards with a semicolon, Qt with a space; the label keeps its
    // semicolon.
    QTest::newRow("several wildcards") << u"*.bat;*.bat*"_s << QStringList{u"*.bat;*.bat* (*.bat *.bat*)"_s};
    // "*.*" turns into "*", since as a Qt wildcard it would leave out names without a dot.
    QTest::newRow("six entries, all files first")
        << MainPrompts().CommonDialog5.setup.filter
        << QStringList{u"All Files (*.*) (*)"_s,         u"WAV Files (*.wav) (*.wav)"_s,
                       u"Sound Files (*.snd) (*.snd)"_s, u"AIF Files (*.aif) (*.aif)"_s,
                       u"Hex24 Files (*.h24) (*.h24)"_s, u"AIC Files (*.aic) (*.aic)"_s};
}

void TestQtDialogs::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, qt);
    QCOMPARE(QtFilePrompt::nameFilters(filter), qt);
}

void TestQtDialogs::configure_data()
{
    QTest::addColumn<int>("prompt");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("folder"); // empty: the current directory
    QTest::newRow("encoder input, nothing yet") << 1 << QString() << false << u"wav"_s << QString();
    QTest::newRow("decoder input, wildcard") << 2 << u"*.mp3"_s << false << u"mp3"_s << QString();
    // Only the folder of the remembered path has to exist, not the file.
    QTest::newRow("batch file in another folder") << 3 << u"/usr/share/x.bat"_s << true << u"bat"_s << u"/usr/share"_s;
    // The remembered text is no path, so the dialog starts in the current directory; an empty
    // suffix means nothing is added to a typed name.
    QTest::newRow("decoder output takes names as typed")
        << 5 << u"default.ext of file type"_s << true << QString() << QString();
}

void TestQtDialogs::configure()
{
    QFETCH(int, prompt);
    QFETCH(QString, remembered);
    QFETCH(bool, save);
    QFETCH(QString, suffix);
    QFETCH(QString, folder);
    // A fresh current directory, so a row with an empty folder has a known place to compare with.
    TempCwd cwd;
    MainPrompts prompts;
    const Prompt* all[] = {&prompts.CommonDialog1, &prompts.CommonDialog2, &prompts.CommonDialog3,
                           &prompts.CommonDialog4, &prompts.CommonDialog5};
    // Rows count prompts from 1: row value 3 takes all[2], which is CommonDialog3.
    const Prompt& p = *all[prompt - 1];

    QFileDialog dialog;
    QtFilePrompt::configure(dialog, p.setup, {remembered, {}});
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog.windowTitle(), p.setup.title);
    QCOMPARE(dialog.acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(dialog.fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog.defaultSuffix(), suffix);
    QCOMPARE(dialog.nameFilters(), QtFilePrompt::nameFilters(p.setup.filter));
    QCOMPARE(dialog.directory().absolutePath(), folder.isEmpty() ? cwd.path() : folder);
    // Setting up a dialog must not move the process to another directory, or relative paths would
    // change their meaning.
    QCOMPARE(QDir::currentPath(), cwd.path());
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
