/*
 * Checks how paths become coder kinds, file choices, output names and jobs, and which folder is
 * offered first. The plain functions are mostly tested from data tables, while tests of
 * CoderActions use a Rig that joins scripted answers, recorded messages and a real job runner in a
 * temporary folder. Answers have to be queued before an action is called, since it asks while it
 * runs. Afterwards rig.started holds the requests of the jobs that began, and pairs() turns them
 * into text that is the same on every run.
 */
#include "ActionsRig.h"
#include "FileBytes.h"
#include "Inputs.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// Needed at global scope, outside any namespace, so that an optional kind can be a column type in
// panelFor_data().
Q_DECLARE_METATYPE(std::optional<Tolvane::CoderKind>)

namespace {

struct Rig : ActionsRig
{
    StandIn encoder{cwd.filePath(u"l3enc.exe"_s)};
    StandIn decoder{cwd.filePath(u"l3dec.exe"_s)};
    QList<JobRequest> started;

    Rig()
    {
        settings.EncoderPath = encoder.path();
        settings.DecoderPath = decoder.path();
        // The request is copied when the job starts, so it can still be compared after the job has
        // ended. A coder that cannot be started adds nothing to the list. The connection needs no
        // context object, as the runner is part of this same rig.
        QObject::connect(&jobs, &JobRunner::started, [this](int id) { started.append(jobs.job(id)->request); });
    }
    QString file(const QString& name, const QByteArray& bytes = "x")
    {
        writeBytes(cwd.filePath(name), bytes);
        return cwd.filePath(name);
    }
};

// "input>output" for each started job, the cwd written as "."
QStringList pairs(const Rig& rig)
{
    QStringList list;
    // value() gives an empty string for a missing argument, so a short request shows as a failed
    // comparison rather than stopping the test. The folder's name differs from run to run, hence
    // the replacement.
    for (const JobRequest& request : rig.started) {
        list.append(
            QString(request.arguments.value(0) + u'>' + request.arguments.value(1)).replace(rig.cwd.path(), u"."_s));
    }
    return list;
}

} // namespace

class TestChoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelFor_data();
    void panelFor();
    void choiceFromText_data();
    void choiceFromText();
    void derivedOutput_data();
    void derivedOutput();
    void sortFilesRefusesWhatIsNoFile();
    void outputPromptOpensBesideTheInput();
    void runEach_data();
    void runEach();
    void runEachSaysAFailedStartOnce();
    void firstFolder_data();
    void firstFolder();
};

void TestChoices::panelFor_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<CoderKind>>("panel");
    // These are optionals, not bare kinds, because a value streamed into a row must have exactly
    // the column's type. The last one is left empty and means that no panel takes the file.
    const std::optional<CoderKind> enc = CoderKind::Encoder, dec = CoderKind::Decoder, none;
    QTest::newRow("wav") << u"/m/a b.wav"_s << enc;
    QTest::newRow("aif") << u"a.aif"_s << enc;
    QTest::newRow("au") << u"a.au"_s << enc;
    QTest::newRow("raw") << u"a.raw"_s << enc;
    QTest::newRow("upper case") << u"/m/TAKE.WAV"_s << enc;
    QTest::newRow("mp3") << u"/m/song.mp3"_s << dec;
    QTest::newRow("Mp3") << u"/m/song.Mp3"_s << dec;
    QTest::newRow("other kind") << u"/m/notes.txt"_s << none;
    // Only the last suffix of the file name counts. The two rows after this one show that a name
    // without a dot has no suffix, and that a suffix on the folder is not taken for the file's.
    QTest::newRow("sound name, other suffix") << u"/m/a.wav.txt"_s << none;
    QTest::newRow("no suffix") << u"/m/wav"_s << none;
    QTest::newRow("folder with a sound suffix") << u"/m.wav/a"_s << none;
}

void TestChoices::panelFor()
{
    QFETCH(QString, path);
    QFETCH(std::optional<CoderKind>, panel);
    // The namespace is spelled out because the test slot of the same name hides the function
    // inside this class. The same holds for the other functions that share a name with a slot.
    QCOMPARE(Tolvane::panelFor(path), panel);
}

void TestChoices::choiceFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("full path") << u"/tmp/music/b60.wav"_s << u"b60.wav"_s;
    QTest::newRow("blanks kept") << u"/tmp/My Music/ take one.wav "_s << u" take one.wav "_s;
    QTest::newRow("bare name") << u"take.wav"_s << u"take.wav"_s;
    QTest::newRow("emptied") << QString() << QString();
    // The title is what follows the last slash, so a path that ends in one has an empty title
    // while FileName keeps the full text.
    QTest::newRow("a folder names no file") << u"/usr/bin/"_s << QString();
}

void TestChoices::choiceFromText()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    const FileChoice choice = Tolvane::choiceFromText(text);
    QCOMPARE(choice.FileName, text);
    QCOMPARE(choice.FileTitle, title);
}

void TestChoices::derivedOutput_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("header"); // decoder box to tick
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("encoder") << true << QString() << u"/m/My Take.wav"_s << u"/m/My Take.mp3"_s;
    QTest::newRow("only the last suffix goes") << true << QString() << u"/m/a.b.aif"_s << u"/m/a.b.mp3"_s;
    // The dot belongs to the folder, so nothing is cut off and .mp3 is added to the whole path.
    QTest::newRow("a dot in the folder") << true << QString() << u"/m.d/take"_s << u"/m.d/take.mp3"_s;
    QTest::newRow("relative stays relative") << true << QString() << u"in/x.wav"_s << u"in/x.mp3"_s;
    // With no header box ticked the decoder's output gets .raw; a ticked one supplies its own
    // extension, as in the next two rows.
    QTest::newRow("decoder, no header") << false << QString() << u"/m/s.mp3"_s << u"/m/s.raw"_s;
    QTest::newRow("decoder, -wav") << false << u"Check13"_s << u"/m/s.mp3"_s << u"/m/s.wav"_s;
    QTest::newRow("decoder, -h24") << false << u"Check16"_s << u"/m/s.mp3"_s << u"/m/s.h24"_s;
    // An empty input must give an empty output, not a bare ".mp3".
    QTest::newRow("nothing chosen") << true << QString() << QString() << QString();
}

void TestChoices::derivedOutput()
{
    QFETCH(bool, encoder);
    QFETCH(QString, header);
    QFETCH(QString, input);
    QFETCH(QString, output);
    FixedOptions options;
    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    // The pointer from qPrintable() lives only until the end of this statement, which covers the
    // call.
    if (!header.isEmpty())
        options.tick(kind, {qPrintable(header)});
    QCOMPARE(Tolvane::derivedOutput(kind, input, options.options(kind)), output);
}

void TestChoices::sortFilesRefusesWhatIsNoFile()
{
    TempCwd cwd;
    writeBytes(cwd.filePath(u"a.wav"_s), "x");
    writeBytes(cwd.filePath(u"b.mp3"_s), "x");
    writeBytes(cwd.filePath(u"c.txt"_s), "x");
    // A relative name works here because the temporary folder is the current one. The folder has a
    // sound suffix, so the suffix alone cannot decide what is accepted.
    QVERIFY(QDir().mkdir(u"folder.wav"_s));
    // Entries 1 to 4 are each refused for a different reason: an unknown suffix, a folder, a file
    // that is not there, and a web address. Entries 0 and 5 are accepted. Both result lists keep
    // the given order.
    const QStringList given{cwd.filePath(u"b.mp3"_s),    cwd.filePath(u"c.txt"_s),       cwd.filePath(u"folder.wav"_s),
                            cwd.filePath(u"gone.wav"_s), u"https://example.org/a.wav"_s, cwd.filePath(u"a.wav"_s)};
    const SortedFiles sorted = sortFiles(given);
    QCOMPARE(sorted.inputs.size(), 2);
    QCOMPARE(sorted.inputs[0].path, given[0]);
    QCOMPARE(sorted.inputs[0].kind, CoderKind::Decoder);
    QCOMPARE(sorted.inputs[1].path, given[5]);
    QCOMPARE(sorted.inputs[1].kind, CoderKind::Encoder);
    QCOMPARE(sorted.refused, given.mid(1, 4));
}

void TestChoices::outputPromptOpensBesideTheInput()
{
    Rig rig;
    rig.prompts.CommonDialog2.choice = Tolvane::choiceFromText(u"/srv/music/in.mp3"_s);
    // An empty answer cancels the prompt, so the test can look at how it was set up without
    // starting a job. Each runCoder() call below has its own answer queued first.
    rig.prompt.answer(std::nullopt);
    rig.actions.runCoder(CoderKind::Decoder);
    QCOMPARE(rig.prompt.asked.last().setup.folder, u"/srv/music"_s);
    // The initial name stays as it is; the folder only says where to look first.
    QCOMPARE(rig.prompt.asked.last().shownFileName, u"default.ext of file type"_s);
    QCOMPARE(rig.prompt.asked.last().setup.title, u"Audio Output File Name "_s);
    // A bare input name gives no folder: the prompt then opens in the first folder.
    rig.prompts.CommonDialog1.choice = Tolvane::choiceFromText(u"take.wav"_s);
    rig.prompt.answer(std::nullopt);
    rig.actions.runCoder(CoderKind::Encoder);
    QCOMPARE(rig.prompt.asked.last().setup.folder, QString());
    QVERIFY(rig.started.isEmpty());
}

void TestChoices::runEach_data()
{
    QTest::addColumn<QStringList>("files");     // made in the temporary folder; "name=" makes it empty
    QTest::addColumn<QList<bool>>("answers");   // to the questions, in order
    QTest::addColumn<QStringList>("questions"); // "." for the temporary folder
    QTest::addColumn<QStringList>("jobs");      // input>output
    QTest::addColumn<QStringList>("messages");

    // The characters U+2068 and U+2069 isolate each path from the text around it, so a name in a
    // right-to-left script cannot reorder the sentence.
    const QString startTwo = u"Start one job for each of these 2 files?\n\n\u2068./a.wav\u2069\n\u2068./b.mp3\u2069"_s;
    QTest::newRow("yes: one job each, outputs beside the inputs")
        << QStringList{u"a.wav"_s, u"b.mp3"_s} << QList<bool>{true} << QStringList{startTwo}
        << QStringList{u"./a.wav>./a.mp3"_s, u"./b.mp3>./b.raw"_s} << QStringList{};
    QTest::newRow("no: nothing starts") << QStringList{u"a.wav"_s, u"b.mp3"_s} << QList<bool>{false}
                                        << QStringList{startTwo} << QStringList{} << QStringList{};
    // The first answer is for starting, the second for replacing a.mp3. The "no" drops only that
    // one job: b.mp3 is still decoded.
    QTest::newRow("an output that is there is kept when the user says no")
        << QStringList{u"a.wav"_s, u"b.mp3"_s, u"a.mp3"_s} << QList<bool>{true, false}
        << QStringList{startTwo, u"\u2068./a.mp3\u2069 already exists. Replace it?"_s}
        << QStringList{u"./b.mp3>./b.raw"_s} << QStringList{};
    QTest::newRow("and replaced when the user says yes")
        << QStringList{u"a.wav"_s, u"b.mp3"_s, u"a.mp3"_s} << QList<bool>{true, true}
        << QStringList{startTwo, u"\u2068./a.mp3\u2069 already exists. Replace it?"_s}
        << QStringList{u"./a.wav>./a.mp3"_s, u"./b.mp3>./b.raw"_s} << QStringList{};
    // Both inputs lead to a.mp3. The first in the list gets it, and the second is reported instead
    // of overwriting the first one's result. No question about replacing is asked, since a.mp3
    // does not exist yet when the jobs are chosen.
    QTest::newRow("two inputs that would make the same file")
        << QStringList{u"a.wav"_s, u"a.aif"_s} << QList<bool>{true}
        << QStringList{u"Start one job for each of these 2 files?\n\n\u2068./a.wav\u2069\n\u2068./a.aif\u2069"_s}
        << QStringList{u"./a.wav>./a.mp3"_s}
        << QStringList{u"\u2068a.mp3\u2069 is made from another of these files already, so \u2068./a.aif\u2069 was "
                       u"left out."_s};
}

void TestChoices::runEach()
{
    QFETCH(QStringList, files);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, messages);
    Rig rig;
    QList<Input> inputs;
    for (const QString& name : files) {
        // Every file starts with the same known bytes, so the last check can tell whether an
        // existing output was touched.
        const QString path = rig.file(name, "before");
        // a.mp3 would count as a decoder input by its suffix. It is left out of the inputs because
        // the rows use it only as an output that is already there.
        if (const std::optional<CoderKind> kind = Tolvane::panelFor(name); kind && !name.startsWith(u"a.mp3"_s))
            inputs.append({*kind, path});
    }
    for (bool answer : answers)
        rig.question.answer(answer);
    rig.actions.runEach(inputs);

    QStringList asked = rig.question.asked;
    asked.replaceInStrings(rig.cwd.path(), u"."_s);
    QCOMPARE(asked, questions);
    QCOMPARE(pairs(rig), jobs);
    QStringList shown = rig.messages.sentences;
    shown.replaceInStrings(rig.cwd.path(), u"."_s);
    QCOMPARE(shown, messages);
    // The ticked options of each panel are in each job, as for a press of its button.
    for (const JobRequest& request : rig.started)
        QCOMPARE(request.arguments.mid(2), request.kind == CoderKind::Encoder
                                               ? (QStringList{u"-br"_s, u"112000"_s, u"-sr"_s, u"44100"_s})
                                               : QStringList{});
    // The jobs are real processes, so files may still change until they end. qWaitFor() keeps the
    // event loop running meanwhile, for at most ten seconds.
    QVERIFY(QTest::qWaitFor([&] { return rig.jobs.runningJobs().isEmpty(); }, 10000));
    // An output the user kept is as it was.
    if (files.contains(u"a.mp3"_s) && !jobs.contains(u"./a.wav>./a.mp3"_s))
        QCOMPARE(readBytes(rig.cwd.filePath(u"a.mp3"_s)), QByteArray("before"));
}

void TestChoices::runEachSaysAFailedStartOnce()
{
    Rig rig;
    rig.settings.EncoderPath = rig.cwd.filePath(u"no such coder"_s);
    const QList<Input> inputs{{CoderKind::Encoder, rig.file(u"a.wav"_s)},
                              {CoderKind::Encoder, rig.file(u"b.wav"_s)},
                              {CoderKind::Encoder, rig.file(u"c.wav"_s)}};
    // One answer is enough: none of the three outputs exists, so only the question about starting
    // is asked. The three jobs share the same failing program, and the user is told once, not
    // three times.
    rig.question.answer(true);
    rig.actions.runEach(inputs);
    QCOMPARE(rig.messages.sentences, QStringList{u"The encoder could not be started."_s});
    QVERIFY(rig.started.isEmpty());
}

void TestChoices::firstFolder_data()
{
    QTest::addColumn<QString>("current"); // folders under a temporary one; "data" is the launcher's
    QTest::addColumn<bool>("musicThere");
    QTest::addColumn<QString>("first");
    QTest::newRow("started from the menu") << u"data"_s << true << u"Music"_s;
    QTest::newRow("from the menu, no music folder") << u"data"_s << false << u"home"_s;
    // The link leads to the launcher's folder under another name, so comparing the path texts
    // alone would take it for a folder the user chose.
    QTest::newRow("from the menu, through a link") << u"link"_s << true << u"Music"_s;
    QTest::newRow("from a terminal") << u"work"_s << true << u"work"_s;
}

void TestChoices::firstFolder()
{
    QFETCH(QString, current);
    QFETCH(bool, musicThere);
    QFETCH(QString, first);
    TempCwd cwd;
    const QDir top(cwd.path());
    for (const char* name : {"data", "home", "work"})
        QVERIFY(top.mkdir(QString::fromLatin1(name)));
    if (musicThere)
        QVERIFY(top.mkdir(u"Music"_s));
    QVERIFY(QFile::link(top.filePath(u"data"_s), top.filePath(u"link"_s)));
    // The arguments are the current folder, the launcher's, the music folder and home. A current
    // folder other than the launcher's wins, as "work" does. Otherwise the music folder is taken
    // if it exists, and home if not; its path is passed in either case.
    QCOMPARE(Tolvane::firstFolder(top.filePath(current), top.filePath(u"data"_s), top.filePath(u"Music"_s),
                                  top.filePath(u"home"_s)),
             top.filePath(first));
}

// Runs with a QCoreApplication, which gives the job runner an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestChoices)
#include "tst_choices.moc"
