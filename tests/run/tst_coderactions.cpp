/*
 * Exercises running a coder and exporting its batch file, with scripted answers in place of
 * dialogs but real files and, where a tool must run, real child processes. A test builds a fresh
 * rig, sets tool paths, tick boxes and chosen files, and queues the prompt's answer before calling
 * the action, because the action asks while it runs. A run hands the tool a list of words and
 * stores them as an unquoted line; an export writes one line quoted for sh and stores that text.
 * The rig's folder is the current folder, so bare relative names and paths built from rig.cwd
 * reach the same files.
 */
#include "ActionsRig.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "ReadOnlyFolder.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// The two command lines are shared state that outlives a rig. Clearing them here keeps a line
// stored by one data row from satisfying, or spoiling, the checks of the next.
struct Rig : ActionsRig
{
    Rig()
    {
        EncoderCommandLine.clear();
        DecoderCommandLine.clear();
    }
};

} // namespace

// Qt Test runs each slot once per row that its _data partner adds, or once if it has none. The
// class is declared in a .cpp file, so its moc output has to be included at the end.
class TestCoderActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void launchArguments_data();
    void launchArguments();
    void launchIsItsOwnSession();
    void cancelStartsNothing_data();
    void cancelStartsNothing();
    void optionsAreReadAfterThePrompt();
    void failedStartIsReported_data();
    void failedStartIsReported();
    void refusedStreamsAreReported_data();
    void refusedStreamsAreReported();
    void batchBytes_data();
    void batchBytes();
    void outputBeforeAnyRun_data();
    void outputBeforeAnyRun();
    void batchRunsUnderSh_data();
    void batchRunsUnderSh();
    void namesThatCannotBeOneLine_data();
    void namesThatCannotBeOneLine();
    void secondExportReplacesFirst();
    void cancelledExportStoresLineOnly();
    void failedExportKeepsOldFile_data();
    void failedExportKeepsOldFile();
};

// The switches column holds what must follow the two file names. A switch with a value counts as
// two words: -br and 112000 are separate entries, as are -tfc and 2.
void TestCoderActions::launchArguments_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<bool>("allTicked");
    QTest::addColumn<QString>("input"); // empty: never chosen
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("switches");

    QTest::newRow("encoder defaults, no input chosen")
        << true << false << QString() << u"out.mp3"_s << QStringList{u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("encoder, all ticked") << true << true << u"in.wav"_s << u"out.mp3"_s
                                         << QStringList{u"-br"_s, u"112000"_s, u"-dm"_s,  u"-hq"_s,  u"-crc"_s,
                                                        u"-sr"_s, u"44100"_s,  u"-tfs"_s, u"-tfc"_s, u"2"_s};
    QTest::newRow("decoder defaults, no input chosen")
        << false << false << QString() << u"default.ext of file type"_s << QStringList{};
    // Includes -sti and -sto, with which the input and output are opened as the tool's standard
    // streams, so this row needs an input file that really exists.
    QTest::newRow("decoder, all ticked") << false << true << u"in.mp3"_s << u"out.wav"_s
                                         << QStringList{u"-fb"_s,  u"-fn"_s,  u"-sa"_s,  u"-ff"_s,
                                                        u"-snd"_s, u"-wav"_s, u"-aif"_s, u"-aic"_s,
                                                        u"-h24"_s, u"-ign"_s, u"-sti"_s, u"-sto"_s};
    // If a shell parsed this line, it would cut it at ; and && and create x.wav and y.mp3 in the
    // current folder. The test looks for exactly these names afterwards.
    QTest::newRow("shell command separator") << true << false << u"a; touch x.wav"_s << u"b && touch y.mp3"_s
                                             << QStringList{u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s};
    QTest::newRow("substitution and wildcard")
        << false << false << u"$(touch x.wav).mp3"_s << u"`touch y.wav` *"_s << QStringList{};
    QTest::newRow("quotes, pipe and redirection")
        << false << false << u"it's \"q\" | cat > z.mp3"_s << u"'<o>'.wav"_s << QStringList{};
    QTest::newRow("non-ASCII letters") << false << false << u"Süß ♫ ÆØÅ.mp3"_s << u"日本語.wav"_s << QStringList{};
}

void TestCoderActions::launchArguments()
{
    QFETCH(bool, encoder);
    QFETCH(bool, allTicked);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QStringList, switches);

    Rig rig;
    // A tool path with a blank in it still names one program.
    QVERIFY(QDir().mkdir(u"my coders"_s));
    StandIn standIn(rig.cwd.filePath(u"my coders/l3 tool.exe"_s));
    (encoder ? rig.settings.EncoderPath : rig.settings.DecoderPath) = standIn.path();
    // Both panels are ticked although one is run, so switches taken from the wrong panel would
    // show up in the argument list.
    if (allTicked) {
        rig.options.encoder.ticks.fill(Qt::Checked);
        rig.options.decoder.ticks.fill(Qt::Checked);
    }
    // CommonDialog1 holds the encoder's input and CommonDialog2 the decoder's. A choice left alone
    // stands for a picker that was never used.
    Prompt& inputPrompt = encoder ? rig.prompts.CommonDialog1 : rig.prompts.CommonDialog2;
    if (!input.isEmpty())
        inputPrompt.choice = {rig.cwd.filePath(input), input};
    // There, for a run that reads it as its standard input.
    if (!input.isEmpty())
        writeBytes(rig.cwd.filePath(input), "sound");
    // An input never chosen still takes its place among the arguments: the encoder passes an empty
    // word, the decoder its picker's initial *.mp3, unexpanded.
    const QString expectedInput = input.isEmpty() ? (encoder ? QString() : u"*.mp3"_s) : rig.cwd.filePath(input);
    rig.prompt.answer(rig.cwd.filePath(output));

    rig.actions.runCoder(encoder ? CoderKind::Encoder : CoderKind::Decoder);

    QCOMPARE(rig.jobs.startedCount(), 1);
    QVERIFY(rig.messages.sentences.isEmpty());
    // The start is counted as soon as runCoder returns, but the child works on its own time, so
    // its arguments can be read only after this wait.
    QTRY_VERIFY_WITH_TIMEOUT(standIn.ran(), 10000);
    // The list begins after the program name: input, output, then switches. Comparing whole lists
    // also catches a word that was split, joined or dropped.
    QCOMPARE(standIn.arguments(), QStringList({expectedInput, rig.cwd.filePath(output)}) + switches);
    // The stored line is the plain text, unquoted.
    const QString line = encoder ? EncoderCommandLine : DecoderCommandLine;
    // With no encoder input, expectedInput is empty and the stored line has two blanks in a row
    // between tool and output. Only the start is compared here, since the switches follow.
    QVERIFY(line.startsWith(standIn.path() + u' ' + expectedInput + u' ' + rig.cwd.filePath(output)));
    // Had a shell run, one of these would now exist.
    for (const QString& name : {u"x.wav"_s, u"y.mp3"_s, u"y.wav"_s, u"z.mp3"_s})
        QVERIFY2(!QFile::exists(rig.cwd.filePath(name)), qPrintable(name));
}

// Checks the child's surroundings with no stream switch ticked: it reads nothing, its output comes
// back through a pipe, and it leads a session separate from the test's.
void TestCoderActions::launchIsItsOwnSession()
{
    Rig rig;
    StandIn standIn(rig.cwd.filePath(u"l3enc.exe"_s));
    rig.settings.EncoderPath = standIn.path();
    // The spy is connected before the run, so a tool that ends quickly cannot finish unnoticed.
    // Waiting for the signal also ensures the child is gone before waitpid is asked about it.
    QSignalSpy finished(&rig.jobs, &JobRunner::finished);
    rig.prompt.answer(rig.cwd.filePath(u"out.mp3"_s));
    rig.actions.runCoder(CoderKind::Encoder);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);

    QCOMPARE(standIn.procField(u"stdin"_s), u"/dev/null"_s);
    QVERIFY(standIn.procField(u"stdout"_s).startsWith(u"pipe:"_s));
    QVERIFY(standIn.procField(u"sid"_s) != QString::number(getsid(0)));
    // A process whose session id equals its own process id is the leader of that session, which is
    // stricter than merely being outside ours.
    QCOMPARE(standIn.procField(u"sid"_s), standIn.procField(u"pid"_s));
    // We were its parent, and it is reaped: no child of ours is left.
    errno = 0;
    // With WNOHANG, a child still running would give 0 and an unreaped one its process id. The
    // result -1 with ECHILD means there is no child at all.
    QCOMPARE(waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
}

void TestCoderActions::cancelStartsNothing_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::newRow("encoder") << true;
    QTest::newRow("decoder") << false;
}

void TestCoderActions::cancelStartsNothing()
{
    QFETCH(bool, encoder);
    Rig rig;
    StandIn standIn(rig.cwd.filePath(u"tool.exe"_s));
    rig.settings.EncoderPath = rig.settings.DecoderPath = standIn.path();
    EncoderCommandLine = DecoderCommandLine = u"earlier line"_s;
    // A file remembered from an earlier run does not make a cancel count as a choice.
    (encoder ? rig.prompts.CommonDialog4 : rig.prompts.CommonDialog5).choice = {u"/tmp/old.out"_s, u"old.out"_s};
    // An empty optional is the scripted form of cancelling, as distinct from answering with an
    // empty name.
    rig.prompt.answer(std::nullopt);

    rig.actions.runCoder(encoder ? CoderKind::Encoder : CoderKind::Decoder);

    QCOMPARE(rig.prompt.asked.size(), 1);
    QCOMPARE(rig.prompt.asked[0].setup.title, encoder ? u"MP3 Output File Name"_s : u"Audio Output File Name "_s);
    // The remembered file is offered again as the prompt's starting name, yet it is not used once
    // the user cancels.
    QCOMPARE(rig.prompt.asked[0].shownFileName, u"/tmp/old.out"_s);
    QCOMPARE(rig.jobs.startedCount(), 0);
    QCOMPARE(EncoderCommandLine, u"earlier line"_s);
    QCOMPARE(DecoderCommandLine, u"earlier line"_s);
    QVERIFY(!standIn.ran());
}

// The user can still change the options while the output prompt is open, so the switches must be
// gathered after it closes. Collecting them earlier would give -br 112000 here instead of -dm.
void TestCoderActions::optionsAreReadAfterThePrompt()
{
    Rig rig;
    StandIn standIn(rig.cwd.filePath(u"l3enc.exe"_s));
    rig.settings.EncoderPath = standIn.path();
    // Runs during the prompt. Check1 is the -br row, ticked by default, and Check2 is -dm, so the
    // default -br 112000 -sr 44100 turns into -dm -sr 44100.
    rig.prompt.whileOpen([&] {
        rig.options.tick(CoderKind::Encoder, {"Check1"}, Qt::Unchecked);
        rig.options.tick(CoderKind::Encoder, {"Check2"});
    });
    rig.prompt.answer(u"/o.mp3"_s);
    rig.actions.runCoder(CoderKind::Encoder);

    // The first double blank is the empty input between tool and output; the second follows -dm,
    // which has no value. The stored text keeps both.
    QCOMPARE(EncoderCommandLine, standIn.path() + u"  /o.mp3 -dm  -sr 44100"_s);
    QTRY_VERIFY_WITH_TIMEOUT(standIn.ran(), 10000);
    // The two double blanks are treated differently as arguments: the empty input remains a word
    // of its own, while the gap after -dm adds none. Splitting the stored line at blanks could not
    // tell them apart.
    QCOMPARE(standIn.arguments(), (QStringList{QString(), u"/o.mp3"_s, u"-dm"_s, u"-sr"_s, u"44100"_s}));
}

void TestCoderActions::failedStartIsReported_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("tool");
    QTest::newRow("encoder, empty path") << true << QString();
    QTest::newRow("encoder, missing") << true << u"missing/l3enc.exe"_s;
    QTest::newRow("decoder, not executable") << false << u"plain.txt"_s;
    QTest::newRow("decoder, a directory") << false << u"folder"_s;
}

// A tool that cannot be started must be reported by the time runCoder returns: the sentence is
// compared at once, without waiting for events.
void TestCoderActions::failedStartIsReported()
{
    QFETCH(bool, encoder);
    QFETCH(QString, tool);
    Rig rig;
    // The file holds a working script but is not executable. Were it handed to a shell after the
    // failed start, it would create the file "ran", which is checked for at the end.
    writeBytes(u"plain.txt"_s, "#!/bin/sh\ntouch ran\n");
    QDir().mkdir(u"folder"_s);
    (encoder ? rig.settings.EncoderPath : rig.settings.DecoderPath) = tool.isEmpty() ? tool : rig.cwd.filePath(tool);
    rig.prompt.answer(rig.cwd.filePath(u"out"_s));

    rig.actions.runCoder(encoder ? CoderKind::Encoder : CoderKind::Decoder);

    QCOMPARE(rig.messages.sentences,
             QStringList{encoder ? u"The encoder could not be started."_s : u"The decoder could not be started."_s});
    // Unlike a cancelled prompt, a failed start still leaves its line stored, because the output
    // had been chosen and the command was complete.
    QVERIFY(!(encoder ? EncoderCommandLine : DecoderCommandLine).isEmpty());
    QVERIFY(!QFile::exists(u"ran"_s));
}

void TestCoderActions::refusedStreamsAreReported_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("the output is the input")
        << u"in.mp3"_s << u"in.mp3"_s << u"The output file is the input file. Choose another name for the output."_s;
    QTest::newRow("the output is a folder")
        << u"in.mp3"_s << u"folder"_s << u"The output is a folder. Choose a file name for the output."_s;
    // This text belongs to EROFS, which a folder that merely lacks write permission does not give;
    // that would be "Permission denied". The row therefore depends on ReadOnlyFolder and not on
    // mode bits.
    QTest::newRow("a read-only folder") << u"in.mp3"_s << u"ro/out.wav"_s
                                        << u"The output file could not be created: Read-only file system."_s;
    QTest::newRow("no input") << u"gone.mp3"_s << u"out.wav"_s
                              << u"The input file could not be opened: No such file or directory."_s;
}

// -sti and -sto: what Tolvane opens itself is refused with the reason, and nothing runs.
void TestCoderActions::refusedStreamsAreReported()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, sentence);
    Rig rig;
    StandIn standIn(rig.cwd.filePath(u"l3dec.exe"_s));
    rig.settings.DecoderPath = standIn.path();
    // Ticking everything brings in -sti and -sto, so both files must be opened before the tool
    // starts and any error can be reported up front.
    rig.options.decoder.ticks.fill(Qt::Checked);
    writeBytes(u"in.mp3"_s, "sound");
    QVERIFY(QDir().mkdir(u"folder"_s));
    QVERIFY(QDir().mkdir(u"ro"_s));
    // The folder has to exist before it is made read-only, and the guard is a named local so that
    // it lasts through the run below.
    ReadOnlyFolder readOnly(rig.cwd.filePath(u"ro"_s));
    QVERIFY2(readOnly.isReadOnly(), qPrintable(readOnly.why()));
    rig.prompts.CommonDialog2.choice = {rig.cwd.filePath(input), input};
    rig.prompt.answer(rig.cwd.filePath(output));

    rig.actions.runCoder(CoderKind::Decoder);

    QCOMPARE(rig.messages.sentences, QStringList{sentence});
    QCOMPARE(rig.jobs.startedCount(), 0);
    // Matters most when output and input are the same file: opening the output for writing first
    // would empty it, and the sound would be lost even though the run was refused.
    QCOMPARE(readBytes(u"in.mp3"_s), QByteArray("sound"));
}

// Gives the exact bytes of the exported file, closing newline included. Words made of plain
// characters stay bare, and others are wrapped in single quotes, inside which sh expands nothing.
void TestCoderActions::batchBytes_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain paths: the run line")
        << true << u"/opt/l3enc.exe"_s << u"/m/in.wav"_s << u"/m/out.mp3"_s
        << QByteArray("/opt/l3enc.exe /m/in.wav /m/out.mp3 -br 112000 -sr 44100\n");
    QTest::newRow("decoder with nothing ticked ends after the three")
        << false << u"/opt/l3dec.exe"_s << u"/m/in.mp3"_s << u"/m/out.wav"_s
        << QByteArray("/opt/l3dec.exe /m/in.mp3 /m/out.wav\n");
    QTest::newRow("blanks are single-quoted")
        << true << u"/opt/my coders/l3enc.exe"_s << u"/m/my song.wav"_s << u"/m/out.mp3"_s
        << QByteArray("'/opt/my coders/l3enc.exe' '/m/my song.wav' /m/out.mp3 -br 112000 -sr 44100\n");
    QTest::newRow("shell characters are single-quoted")
        << false << u"/opt/l3dec.exe"_s << u"/m/$(id)&x.mp3"_s << u"/m/a;b*\"`.wav"_s
        << QByteArray("/opt/l3dec.exe '/m/$(id)&x.mp3' '/m/a;b*\"`.wav'\n");
    // Nothing can be escaped inside single quotes, so it's becomes 'it'\''s': close the quotes,
    // add an escaped quote, open them again. The backslash is doubled below only for C++.
    QTest::newRow("a single quote is closed, escaped and reopened")
        << false << u"/opt/l3dec.exe"_s << u"/m/it's.mp3"_s << u"/m/o.wav"_s
        << QByteArray("/opt/l3dec.exe '/m/it'\\''s.mp3' /m/o.wav\n");
    // The output is derived from the initial name by changing its extension, *.mp3 to *.raw. Both
    // are quoted, or sh would replace them with matching files in the folder.
    QTest::newRow("never chosen: the picker's initial name, and an output made from it")
        << false << u"/opt/l3dec.exe"_s << QString() << QString() << QByteArray("/opt/l3dec.exe '*.mp3' '*.raw'\n");
    // sh looks up a command word without a slash in $PATH and could start another program of that
    // name. The ./ in front ties it to the current folder, as in a run.
    QTest::newRow("a tool without a folder is started from this one")
        << true << u"l3enc.exe"_s << u"/m/in.wav"_s << u"/m/out.mp3"_s
        << QByteArray("./l3enc.exe /m/in.wav /m/out.mp3 -br 112000 -sr 44100\n");
    QTest::newRow("a relative tool path starts from this folder")
        << false << u"coders/l3dec.exe"_s << u"/m/in.mp3"_s << u"/m/o.wav"_s
        << QByteArray("./coders/l3dec.exe /m/in.mp3 /m/o.wav\n");
    // Before the command name, sh takes a word such as x=1/l3dec.exe for a variable assignment and
    // then runs the next word. Quoting prevents that, here together with the added ./ prefix.
    QTest::newRow("a tool path that reads as an assignment is quoted")
        << false << u"x=1/l3dec.exe"_s << u"/m/in.mp3"_s << u"/m/o.wav"_s
        << QByteArray("'./x=1/l3dec.exe' /m/in.mp3 /m/o.wav\n");
    // After the command name an = has no special meaning, so /m/a=b.mp3 needs no quotes while the
    // tool's own path does.
    QTest::newRow("= stands bare in the other words")
        << false << u"/opt/a=b/l3dec.exe"_s << u"/m/a=b.mp3"_s << u"/m/o.wav"_s
        << QByteArray("'/opt/a=b/l3dec.exe' /m/a=b.mp3 /m/o.wav\n");
    // Each empty word is written as ''. Left out, the words behind it would move up, and /m/o.mp3
    // would be taken as the program to run.
    QTest::newRow("empty tool path and input keep their places")
        << true << QString() << QString() << u"/m/o.mp3"_s << QByteArray("'' '' /m/o.mp3 -br 112000 -sr 44100\n");
    QTest::newRow("non-ASCII in UTF-8, quoted")
        << false << u"/opt/l3dec.exe"_s << u"/m/ÆØÅ.mp3"_s << u"/m/o.wav"_s
        << QByteArray("/opt/l3dec.exe '/m/\xc3\x86\xc3\x98\xc3\x85.mp3' /m/o.wav\n");
}

void TestCoderActions::batchBytes()
{
    QFETCH(bool, encoder);
    QFETCH(QString, tool);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QByteArray, bytes);

    Rig rig;
    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    (encoder ? rig.settings.EncoderPath : rig.settings.DecoderPath) = tool;
    if (!input.isEmpty())
        rig.prompts.input(kind).choice = {input, QFileInfo(input).fileName()};
    if (!output.isEmpty())
        rig.prompts.output(kind).choice = {output, QFileInfo(output).fileName()};
    rig.prompt.answer(rig.cwd.filePath(u"run it.bat"_s));

    rig.actions.exportBatchFile(kind);

    QCOMPARE(rig.prompt.asked.size(), 1);
    QCOMPARE(rig.prompt.asked[0].setup.title, u"Bat File Name"_s);
    QCOMPARE(rig.prompt.asked[0].shownFileName, u"default.bat"_s);
    QCOMPARE(readBytes(rig.cwd.filePath(u"run it.bat"_s)), bytes);
    // The line kept in memory is the quoted one, equal to the file without its newline. A run
    // stores the same words unquoted, so the two texts differ as soon as a name needs quotes.
    QCOMPARE(commandLineOf(kind).toUtf8() + '\n', bytes);
    QVERIFY(rig.messages.sentences.isEmpty());
    QCOMPARE(rig.jobs.startedCount(), 0);
}

// Covers the output name an export uses when no output was chosen: the input's path with its
// extension exchanged for .mp3 when encoding, or for the ticked header's when decoding.
void TestCoderActions::outputBeforeAnyRun_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("header"); // the ticked header box, if any
    QTest::addColumn<QString>("chosen"); // a file the output prompt gave earlier, if any
    QTest::addColumn<QString>("output");

    QTest::newRow("encoder: .mp3") << true << u"/m/take one.wav"_s << QString() << QString() << u"/m/take one.mp3"_s;
    QTest::newRow("encoder: only the last extension goes")
        << true << u"/m/a.b.wav"_s << QString() << QString() << u"/m/a.b.mp3"_s;
    // The dot in the folder name must not be taken for the start of an extension: /m.d/take
    // becomes /m.d/take.mp3, not /m.mp3.
    QTest::newRow("encoder: a name without extension")
        << true << u"/m.d/take"_s << QString() << QString() << u"/m.d/take.mp3"_s;
    QTest::newRow("encoder: no input, no output") << true << QString() << QString() << QString() << QString();
    QTest::newRow("decoder, no header: .raw") << false << u"/m/x.mp3"_s << QString() << QString() << u"/m/x.raw"_s;
    QTest::newRow("decoder, -snd") << false << u"/m/x.mp3"_s << u"Check12"_s << QString() << u"/m/x.snd"_s;
    QTest::newRow("decoder, -wav") << false << u"/m/x.mp3"_s << u"Check13"_s << QString() << u"/m/x.wav"_s;
    QTest::newRow("decoder, -aif") << false << u"/m/x.mp3"_s << u"Check14"_s << QString() << u"/m/x.aif"_s;
    QTest::newRow("decoder, -aic") << false << u"/m/x.mp3"_s << u"Check15"_s << QString() << u"/m/x.aic"_s;
    QTest::newRow("decoder, -h24") << false << u"/m/x.mp3"_s << u"Check16"_s << QString() << u"/m/x.h24"_s;
    // An earlier choice wins over the derived name. Input and header alone would give /m/x.wav,
    // but the chosen file is kept with its own folder and extension.
    QTest::newRow("a used prompt gives its last file")
        << false << u"/m/x.mp3"_s << u"Check13"_s << u"/elsewhere/mine.aif"_s << u"/elsewhere/mine.aif"_s;
}

void TestCoderActions::outputBeforeAnyRun()
{
    QFETCH(bool, encoder);
    QFETCH(QString, input);
    QFETCH(QString, header);
    QFETCH(QString, chosen);
    QFETCH(QString, output);

    Rig rig;
    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    rig.prompts.input(kind).choice = {input, QFileInfo(input).fileName()};
    // The buffer behind qPrintable lives only until the end of this statement, so the pointer must
    // not be stored and passed on later.
    if (!header.isEmpty())
        rig.options.tick(kind, {qPrintable(header)});
    if (!chosen.isEmpty())
        rig.prompts.output(kind).choice = {chosen, QFileInfo(chosen).fileName()};
    // The words come in the order tool, input, output, then switches, so index 2 is the output.
    // value() gives a default word if the list is too short, which fails the comparison instead of
    // asserting.
    QCOMPARE(rig.actions.batchCommand(kind).words.value(2).text, output);
}

void TestCoderActions::batchRunsUnderSh_data()
{
    QTest::addColumn<QString>("tool");  // in the folder the batch file runs in
    QTest::addColumn<bool>("relative"); // whether the settings name the tool by a relative path
    QTest::addColumn<QString>("input"); // relative to the folder the batch file runs in; empty: never chosen
    QTest::addColumn<QString>("output");

    const QString tool = u"my 'coders'/l3 $tool.exe"_s;
    // Each name holds something a shell would act on if it stood bare: substitutions, wildcards,
    // separators, variables, braces, a comment sign or blanks. It is used for both input and
    // output.
    const QStringList names{u"$(touch x)"_s, u"`touch x`"_s,  u"a\"b"_s,         u"it's"_s,         u"back\\slash"_s,
                            u"star*"_s,      u"what?"_s,      u"semi;touch x"_s, u"pipe|touch x"_s, u"amp&touch x"_s,
                            u"bang!"_s,      u"%PATH%"_s,     u"$HOME"_s,        u"-leading"_s,     u"two  blanks"_s,
                            u"tab\there"_s,  u"Süß ♫ 日本"_s, u"{a,b}"_s,        u"~user"_s,        u"#hash"_s};
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << tool << false << name + u".wav"_s << name + u".mp3"_s;
    QTest::newRow("empty input") << tool << false << QString() << u"out.mp3"_s;

    // The first word: sh must start the very file a run starts, never one found in $PATH, and never
    // read it as an assignment, a reserved word or a job.
    const QStringList tools{u"l3enc.exe"_s, tool,           u"x=1/tool"_s, u"x=1"_s,   u"if"_s,
                            u"%1/tool"_s,   u"-tool.exe"_s, u"!"_s,        u"~tool"_s, u"a b/{c}"_s};
    for (const QString& relativeTool : tools) {
        // The tool's name is passed as an argument to the format, never as the format itself,
        // because addRow would read the % in %1/tool as a conversion.
        QTest::addRow("tool %s", qPrintable(relativeTool)) << relativeTool << true << u"in.wav"_s << u"out.mp3"_s;
    }
    QTest::newRow("absolute tool path holding =") << u"x=1/tool"_s << false << u"in.wav"_s << u"out.mp3"_s;
}

// The batch file, run by sh, dash and bash, starts the tool with exactly the words a run starts.
void TestCoderActions::batchRunsUnderSh()
{
    QFETCH(QString, tool);
    QFETCH(bool, relative);
    QFETCH(QString, input);
    QFETCH(QString, output);

    Rig rig;
    // Some tools lie in a subfolder, such as x=1/tool. For a bare name, path() gives ".", which
    // exists already, so the call succeeds there too.
    QVERIFY(QDir().mkpath(QFileInfo(tool).path()));
    StandIn standIn(rig.cwd.filePath(tool));
    rig.settings.EncoderPath = relative ? tool : standIn.path();
    // The blank inside the value shows whether a run and the batch file divide an option's text
    // into the same words.
    rig.options.encoder.values[optionRow(CoderKind::Encoder, u"Check1")] = u"112 000"_s;
    if (!input.isEmpty())
        rig.prompts.CommonDialog1.choice = {input, input};

    rig.prompt.answer(output);
    // The direct run comes first and supplies the reference: its recorded words are what every
    // shell below has to reproduce.
    rig.actions.runCoder(CoderKind::Encoder);
    QTRY_VERIFY_WITH_TIMEOUT(standIn.ran(), 10000);
    const QStringList ranWith = standIn.arguments();
    QCOMPARE(ranWith.value(1), output);
    // The record of this run is removed so that the later checks can be met only by a start from
    // the shell. The same is done after each shell.
    QVERIFY(QFile::remove(standIn.path() + u".args"_s));

    rig.prompt.answer(u"job.bat"_s);
    rig.actions.exportBatchFile(CoderKind::Encoder);
    QVERIFY(rig.messages.sentences.isEmpty());
    // Taken once job.bat is written and the record is gone, so the listing holds just what should
    // still be there after each shell has run and its record is removed.
    const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QStringList shells{u"/bin/sh"_s};
    // dash and bash are added only where they are installed. If /bin/sh is one of them it is
    // simply tried twice.
    for (const QString& name : {u"dash"_s, u"bash"_s}) {
        if (const QString shell = QStandardPaths::findExecutable(name); !shell.isEmpty())
            shells.append(shell);
    }
    for (const QString& shell : shells) {
        QProcess sh;
        sh.start(shell, {u"job.bat"_s});
        QVERIFY(sh.waitForFinished(10000));
        QVERIFY2(sh.exitCode() == 0, qPrintable(shell + u": "_s + QString::fromLocal8Bit(sh.readAllStandardError())));
        // No waiting is needed: the shell runs the tool in the foreground and has itself ended by
        // now.
        QVERIFY2(standIn.ran(), qPrintable(shell));
        QCOMPARE(standIn.arguments(), ranWith);
        QVERIFY(QFile::remove(standIn.path() + u".args"_s));
        // Had the shell run anything of a name, something new would lie here now.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
}

// A newline would end the command in the middle of a name, and a NUL cannot be part of a file name
// or an argument, so these names are refused rather than quoted.
void TestCoderActions::namesThatCannotBeOneLine_data()
{
    QTest::addColumn<QString>("input");
    QTest::newRow("newline") << u"a\nb.wav"_s;
    QTest::newRow("carriage return") << u"a\rb.wav"_s;
    // The length is given because the text would otherwise be cut at the NUL: a, NUL, b, ., w, a,
    // v make 7 characters.
    QTest::newRow("NUL") << QStringView(u"a\0b.wav", 7).toString();
}

void TestCoderActions::namesThatCannotBeOneLine()
{
    QFETCH(QString, input);
    Rig rig;
    rig.settings.EncoderPath = u"/opt/l3enc.exe"_s;
    rig.prompts.CommonDialog1.choice = {input, input};
    rig.prompt.answer(rig.cwd.filePath(u"job.bat"_s));
    rig.actions.exportBatchFile(CoderKind::Encoder);

    QCOMPARE(rig.messages.sentences, QStringList{u"This file name cannot be written into a batch file."_s});
    // The name is rejected before the user is asked where to save, so the queued answer is never
    // used.
    QVERIFY(rig.prompt.asked.isEmpty());
    QVERIFY(QDir(rig.cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TestCoderActions::secondExportReplacesFirst()
{
    Rig rig;
    rig.settings.EncoderPath = u"/opt/l3enc.exe"_s;
    rig.settings.DecoderPath = u"/opt/l3dec.exe"_s;
    // Ticking everything makes the first line longer than the second. If the second export wrote
    // over the old bytes without dropping the rest, the tail of the encoder's line would remain.
    rig.options.encoder.ticks.fill(Qt::Checked);
    rig.prompt.answer(rig.cwd.filePath(u"job.bat"_s));
    rig.actions.exportBatchFile(CoderKind::Encoder);
    QCOMPARE(readBytes(u"job.bat"_s),
             QByteArray("/opt/l3enc.exe '' '' -br 112000 -dm  -hq  -crc  -sr 44100 -tfs  -tfc 2\n"));
    // The shared prompt remembers the file chosen from the other panel.
    rig.prompt.answer(rig.cwd.filePath(u"job.bat"_s));
    rig.actions.exportBatchFile(CoderKind::Decoder);

    QCOMPARE(rig.prompt.asked[1].shownFileName, rig.cwd.filePath(u"job.bat"_s));
    QCOMPARE(readBytes(u"job.bat"_s), QByteArray("/opt/l3dec.exe '*.mp3' '*.raw'\n"));
}

// The line is stored even when the save prompt is cancelled, whereas a cancelled run leaves the
// stored line alone. The remembered old.bat must not be written either.
void TestCoderActions::cancelledExportStoresLineOnly()
{
    Rig rig;
    rig.settings.EncoderPath = u"/opt/l3enc.exe"_s;
    rig.prompts.CommonDialog3.choice = {rig.cwd.filePath(u"old.bat"_s), u"old.bat"_s};
    rig.prompt.answer(std::nullopt);
    rig.actions.exportBatchFile(CoderKind::Encoder);

    QCOMPARE(EncoderCommandLine, u"/opt/l3enc.exe '' '' -br 112000 -sr 44100"_s);
    QVERIFY(QDir(rig.cwd.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(rig.messages.sentences.isEmpty());
}

void TestCoderActions::failedExportKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("disk full") << u"full"_s;
    QTest::newRow("read-only folder") << u"readonly"_s;
    QTest::newRow("name is a directory") << u"dir"_s;
    // In /tmp, say: whoever planted the link would choose which of our files the line replaces.
    QTest::newRow("another user's link in a shared folder") << u"planted"_s;
}

// Whatever makes the write fail, the user gets one sentence, the existing file keeps its bytes,
// and nothing half-written stays in the folder.
void TestCoderActions::failedExportKeepsOldFile()
{
    QFETCH(QString, how);
    Rig rig;
    // The 300 letters make the new line far longer than the 10 bytes of the old file, so the size
    // limit set below is sure to stop the write.
    rig.settings.EncoderPath = QString(300, u'e');
    const QString target = rig.cwd.filePath(how == u"dir"_s ? u"folder.bat"_s : u"keep.bat"_s);
    const QByteArray old("old line\r\n");
    if (how == u"dir"_s)
        QVERIFY(QDir().mkdir(target));
    else
        writeBytes(target, old);
    QString answer = target;
    if (how == u"planted"_s) {
        // Giving a link to another owner takes root's rights, so without them this row is skipped
        // instead of failing.
        if (geteuid() != 0)
            QSKIP("only root can give a link away");
        const QByteArray shared = QFile::encodeName(rig.cwd.filePath(u"shared"_s));
        answer = rig.cwd.filePath(u"shared/default.bat"_s);
        // mkdir's mode is reduced by the umask, so chmod sets it again in full: writable by
        // everyone, with the sticky bit, as is usual for /tmp.
        QVERIFY(::mkdir(shared.constData(), 01777) == 0 && ::chmod(shared.constData(), 01777) == 0);
        // A relative link is resolved from the folder it lies in, so this one leads from shared/
        // up to keep.bat. Following it would replace the old line that is compared at the end.
        QVERIFY(::symlink("../keep.bat", QFile::encodeName(answer).constData()) == 0);
        QVERIFY(::lchown(QFile::encodeName(answer).constData(), 65534, 65534) == 0);
    }
    rig.prompt.answer(answer);

    if (how == u"full"_s) {
        // The limit lasts only for this block, so the checks further down are not affected. It
        // equals the old file's size, which lets a write begin but not finish.
        FileSizeLimit limit(old.size());
        rig.actions.exportBatchFile(CoderKind::Encoder);
    } else if (how == u"readonly"_s) {
        ReadOnlyFolder readOnly(rig.cwd.path());
        if (!readOnly.isReadOnly())
            QSKIP(qPrintable(u"no read-only mount can be made here: "_s + readOnly.why()));
        rig.actions.exportBatchFile(CoderKind::Encoder);
    } else {
        rig.actions.exportBatchFile(CoderKind::Encoder);
    }

    QCOMPARE(rig.messages.sentences, QStringList{u"The batch file could not be written."_s});
    if (how == u"dir"_s)
        QVERIFY(QFileInfo(target).isDir());
    else
        QCOMPARE(readBytes(target), old);
    // No temporary file is left beside it.
    const int made = how == u"planted"_s ? 2 : 1;
    // The planted row has keep.bat and the folder shared at the top level; the other rows have
    // just their target. Hidden entries are counted too, as a temporary file may have a dot name.
    QCOMPARE(QDir(rig.cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), made);
}

// Provides a QCoreApplication without a GUI, which is enough for the signals and timed waits used
// here and lets the tests run without a display.
QTEST_GUILESS_MAIN(TestCoderActions)
#include "tst_coderactions.moc"
