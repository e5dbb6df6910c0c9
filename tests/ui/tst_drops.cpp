#include "Appearance.h"
#include "FileBytes.h"
#include "Form1.h"
#include "Form3.h"
#include "QtDialogs.h"
#include "ScriptedSeams.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Member order matters: the folder, the seams and the settings come before form1, so they exist
// when it is built and outlive it.
struct Window
{
    TempCwd cwd;
    ScriptedPrompt prompt;
    RecordingMessages messages;
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    SettingsRecord settings;
    std::unique_ptr<Form1> form1 = std::make_unique<Form1>(Seams{prompt, messages, jobs, notifier, question}, settings);
    StandIn encoder{cwd.filePath(u"l3enc.exe"_s)};
    StandIn decoder{cwd.filePath(u"l3dec.exe"_s)};

    Window()
    {
        // The paths are filled in after form1 was built with this settings object, so the tests
        // count on the form seeing the later values.
        settings.EncoderPath = encoder.path();
        settings.DecoderPath = decoder.path();
        // These live outside the window and would otherwise carry a command line over from the
        // previous row, which could satisfy a check that the current run did not meet.
        EncoderCommandLine.clear();
        DecoderCommandLine.clear();
    }
    ~Window()
    {
        // Runs before any member is destroyed, so a job still going keeps its temporary folder and
        // its program until it ends or 10 seconds have passed.
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 10000))
            qWarning("a job outlived its test");
    }
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        // findChild matches the type as well as the name, so asking for a QLineEdit under a
        // button's name also ends in qFatal.
        T* widget = form1->findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    QString field(const char* name) const { return find<QLineEdit>(QString::fromLatin1(name))->text(); }
    QString file(const QString& name)
    {
        // One byte is enough to make the file exist; it is not real sound data. The result is the
        // full path, which is what the fields and jobs are compared with.
        writeBytes(cwd.filePath(name), "x");
        return cwd.filePath(name);
    }
    // The panels that show: "Frame1", "Frame2" or both.
    QStringList shown() const
    {
        // isHidden reports whether the frame itself was hidden, so the answer does not depend on
        // the window being on screen.
        QStringList frames;
        for (const char* frame : {"Frame1", "Frame2"}) {
            if (!find(QString::fromLatin1(frame))->isHidden())
                frames += QString::fromLatin1(frame);
        }
        return frames;
    }
};

// Drags `mime` onto the middle of `target` and drops it, as a file manager would; true when it was taken.
bool dropOnto(QWidget* target, QMimeData* mime)
{
    const QPointF middle = QRectF(target->rect()).center();
    // The order of the three events is needed: Qt sends the move and the drop to the widget that
    // accepted the enter, which may be a parent of `target`. When nothing accepts the enter, the
    // drag ends here and no drop is sent.
    QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(middle.toPoint(), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(middle, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The window takes the files once the drop has ended.
    QCoreApplication::sendPostedEvents();
    // True means only that the drop event was accepted. A file of the wrong kind is accepted too
    // and is turned down afterwards with a message.
    return drop.isAccepted();
}

bool dropFiles(QWidget* target, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    QString text;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
        text += urls.last().toString() + u"\r\n"_s;
    }
    mime.setUrls(urls);
    // File managers offer the URLs as plain text too, which is what a field would paste.
    mime.setText(text);
    // The mime data lives on this stack frame, so the window must be done with it when dropOnto
    // returns; the posted events have been run by then.
    return dropOnto(target, &mime);
}

// Types into a field as a user does: select what is there, then the keys.
void typeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    // Typing an empty string would send no key and leave the selected text in place, so Backspace
    // deletes the selection instead.
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace

class TestDrops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyAppearance(*qApp); }
    void typedInputIsWhatRuns_data();
    void typedInputIsWhatRuns();
    void typedSetupPathsAreTheChoice();
    void dropSetsTheInput_data();
    void dropSetsTheInput();
    void textDroppedIntoAFieldIsTyping();
    void severalFilesStartOneJobEach();
    void promptFolder_data();
    void promptFolder();
    void questionDefaultsToNo();
};

void TestDrops::typedInputIsWhatRuns_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<bool>("batch");    // Make Bat instead of a run
    QTest::addColumn<QString>("typed"); // over a picked file; "" empties the field
    QTest::newRow("Encode It") << true << false << u"typed b60.wav"_s;
    QTest::newRow("Decode It") << false << false << u"typed b60.mp3"_s;
    QTest::newRow("Make Bat, encoder") << true << true << u"typed b60.wav"_s;
    QTest::newRow("Make Bat, decoder") << false << true << u"typed b60.mp3"_s;
    QTest::newRow("Encode It, field emptied") << true << false << QString();
}

// The field is what runs and what Make Bat writes: typed over a pick, the typed path wins.
void TestDrops::typedInputIsWhatRuns()
{
    QFETCH(bool, encoder);
    QFETCH(bool, batch);
    QFETCH(QString, typed);
    Window w;
    w.form1->show();
    if (!encoder)
        w.form1->Command2_Click();
    const QString input = typed.isEmpty() ? QString() : w.cwd.filePath(typed);
    // The prompt is answered twice in this test: this answer serves the picker's click, and the
    // later one serves the button that asks where to write.
    w.prompt.answer(w.file(encoder ? u"speech.wav"_s : u"speech.mp3"_s));
    QTest::mouseClick(w.find(encoder ? u"Command9"_s : u"Command10"_s), Qt::LeftButton);
    // The field now holds the picked speech file, which the typed path replaces. If the run still
    // used the pick, the checks below would find "speech" instead of "typed b60".
    typeInto(w.find<QLineEdit>(encoder ? u"Text14"_s : u"Text15"_s), input);

    const QString button =
        batch ? (encoder ? u"Command4"_s : u"Command7"_s) : (encoder ? u"Command3"_s : u"Command6"_s);
    const QString output = w.cwd.filePath(batch ? u"job.bat"_s : u"out.any"_s);
    w.prompt.answer(output);
    QTest::mouseClick(w.find(button), Qt::LeftButton);
    // Holds for the emptied field as well: running without an input raises no message here.
    QVERIFY(w.messages.sentences.isEmpty());
    if (batch) {
        // Before any run the output is the input's name with the tool's extension, from the typed path too.
        const QString derived = w.cwd.filePath(encoder ? u"typed b60.mp3"_s : u"typed b60.raw"_s);
        // Only the start of the line is compared: program, input and derived output, each quoted
        // and parted by one space. The typed names contain a space, so quoting matters. Options
        // that follow are not looked at.
        const QString line = QString::fromUtf8(readBytes(output));
        QVERIFY2(line.startsWith(shellQuoted(encoder ? w.encoder.path() : w.decoder.path()) + u' ' + shellQuoted(input)
                                 + u' ' + shellQuoted(derived)),
                 qPrintable(line));
        return;
    }
    const StandIn& tool = encoder ? w.encoder : w.decoder;
    QTRY_VERIFY_WITH_TIMEOUT(tool.ran(), 10000);
    // With the field emptied, the first argument must be an empty string, neither dropped nor
    // replaced by the earlier pick. The output is the prompt's answer as given, "out.any", with no
    // extension put in its place.
    QCOMPARE(tool.arguments().mid(0, 2), (QStringList{input, output}));
    // The remembered command line joins its words with plain spaces and puts no quotes around a
    // path that contains one, unlike the batch line above. An empty input therefore shows as two
    // spaces in a row.
    QVERIFY((encoder ? EncoderCommandLine : DecoderCommandLine).startsWith(tool.path() + u' ' + input + u' '));
}

// Typed, the setup window's paths are the prompts' choices, with the bare name beside each.
void TestDrops::typedSetupPathsAreTheChoice()
{
    // The settings file is read back below by its bare name, so the temporary folder has to be the
    // current one throughout the test.
    TempCwd cwd;
    ScriptedPrompt prompt;
    RecordingMessages messages;
    JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    Form3 setup({prompt, messages, jobs, notifier, question});
    setup.show();
    QSignalSpy saved(&setup, &Form3::settingsSaved);
    const auto field = [&](const char* name) { return setup.findChild<QLineEdit*>(QString::fromLatin1(name)); };
    // This pick is there to be overtyped: "/opt/old" must not appear in the saved file.
    prompt.answer(u"/opt/old/l3enc.exe"_s);
    QTest::mouseClick(setup.findChild<QWidget*>(u"Command1"_s), Qt::LeftButton);
    typeInto(field("Text1"), u"/usr/local/bin/my l3enc.exe"_s);
    // Dropped from a file manager, a program is its path, whatever the field held.
    typeInto(field("Text2"), u"old"_s);
    QVERIFY(dropFiles(field("Text2"), {u"/usr/bin/l3dec.exe"_s}));
    QCOMPARE(field("Text2")->text(), u"/usr/bin/l3dec.exe"_s);
    // A cancelled prompt leaves the typed path in the field, and it stays the choice.
    prompt.answer(std::nullopt);
    QTest::mouseClick(setup.findChild<QWidget*>(u"Command2"_s), Qt::LeftButton);
    // The prompt opens on the dropped path, which shows that the drop changed the choice behind
    // the field and not just its text.
    QCOMPARE(prompt.asked.last().shownFileName, u"/usr/bin/l3dec.exe"_s);
    QCOMPARE(field("Text2")->text(), u"/usr/bin/l3dec.exe"_s);
    typeInto(field("Text3"), u"Ada"_s);
    typeInto(field("Text4"), u"ada@example.org"_s);
    QTest::mouseClick(setup.findChild<QWidget*>(u"Command3"_s), Qt::LeftButton);
    QCOMPARE(messages.sentences, QStringList());
    QCOMPARE(saved.count(), 1);
    // One line of six quoted values: path and bare name for each program, then the name and the
    // e-mail address, ended by CRLF. "my l3enc.exe" was never entered on its own, so it must have
    // been taken from the typed path.
    QCOMPARE(readBytes(u"tolvane.ini"_s), QByteArray("\"/usr/local/bin/my l3enc.exe\",\"my l3enc.exe\",\"/usr/bin/"
                                                     "l3dec.exe\",\"l3dec.exe\",\"Ada\",\"ada@example.org\"\r\n"));
}

// The extension, not the control under the pointer, picks the field: "My Song #1.mp3" dropped onto
// Text14 lands in Text15. Case does not matter, as ".AIF" is taken like ".aif". Taking a file also
// leaves only the matching panel showing.
void TestDrops::dropSetsTheInput_data()
{
    QTest::addColumn<QString>("target"); // the control the file is dropped onto
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("decoderFirst"); // the Decoder panel shows before the drop
    QTest::addColumn<QString>("field");     // that shows the path; empty: refused
    QTest::addColumn<QStringList>("shown");
    const QStringList enc{u"Frame1"_s}, dec{u"Frame2"_s}, both{u"Frame1"_s, u"Frame2"_s};
    QTest::newRow("wav onto the encoder's field") << u"Text14"_s << u"b60.wav"_s << false << u"Text14"_s << enc;
    QTest::newRow("mp3 onto the encoder's field") << u"Text14"_s << u"My Song #1.mp3"_s << false << u"Text15"_s << dec;
    QTest::newRow("AIF onto a check box, decoder showing")
        << u"Check8"_s << u"Take \u00e9t\u00e9 100%.AIF"_s << true << u"Text14"_s << enc;
    QTest::newRow("au onto a button") << u"Command1"_s << u"a.au"_s << false << u"Text14"_s << enc;
    QTest::newRow("raw onto the picture") << u"Picture1"_s << u"pcm.raw"_s << false << u"Text14"_s << enc;
    // Nothing is taken here, so the window keeps its starting state, in which both panels show.
    QTest::newRow("another kind is refused") << u"Text15"_s << u"notes.txt"_s << false << QString() << both;
}

void TestDrops::dropSetsTheInput()
{
    QFETCH(QString, target);
    QFETCH(QString, name);
    QFETCH(bool, decoderFirst);
    QFETCH(QString, field);
    QFETCH(QStringList, shown);
    Window w;
    w.form1->show();
    if (decoderFirst)
        w.form1->Command2_Click();
    const QString path = w.file(name);
    QVERIFY(dropFiles(w.find(target), {path}));

    // Both fields are checked in each row, so a path that also reached the wrong one fails the
    // test.
    for (const char* other : {"Text14", "Text15"}) {
        const bool fits = field == QString::fromLatin1(other);
        // The path itself, not its URL, and nothing else in the field.
        QCOMPARE(w.field(other), fits ? path : QString());
        const CoderKind kind = QByteArray(other) == "Text14" ? CoderKind::Encoder : CoderKind::Decoder;
        // An untouched choice differs by kind: the decoder's starts as the pattern "*.mp3", the
        // encoder's as an empty string.
        QCOMPARE(w.form1->prompts().input(kind).choice.FileName,
                 fits ? path : (kind == CoderKind::Decoder ? u"*.mp3"_s : QString()));
        if (fits)
            QCOMPARE(w.form1->prompts().input(kind).choice.FileTitle, name);
    }
    QCOMPARE(w.shown(), decoderFirst && field.isEmpty() ? QStringList{u"Frame2"_s} : shown);
    // The path sits between U+2068 and U+2069, the Unicode isolate marks, which keep a path with
    // right-to-left letters from reordering the sentence around it.
    QCOMPARE(w.messages.sentences,
             field.isEmpty() ? QStringList{u"\u2068"_s + path
                                           + u"\u2069 cannot be used: Tolvane encodes .wav, .aif, .au and .raw files, "
                                             u"and decodes .mp3 files."_s}
                             : QStringList{});
    // A single file only fills in the input: no question is asked and no job starts.
    QVERIFY(w.question.asked.isEmpty());
    QCOMPARE(w.jobs.startedCount(), 0);
}

// Text that is not a file still goes into the field it is dropped on, and is the choice from then on.
void TestDrops::textDroppedIntoAFieldIsTyping()
{
    Window w;
    w.form1->show();
    QMimeData mime;
    // No URLs are set, which is what sets this drop apart from a file's. The path does not exist
    // either, and it is taken as typed text without a message.
    mime.setText(u"/srv/dropped text.wav"_s);
    QVERIFY(dropOnto(w.find(u"Text14"_s), &mime));
    QCOMPARE(w.field("Text14"), u"/srv/dropped text.wav"_s);
    QCOMPARE(w.form1->prompts().CommonDialog1.choice.FileName, u"/srv/dropped text.wav"_s);
    QVERIFY(w.messages.sentences.isEmpty());
}

void TestDrops::severalFilesStartOneJobEach()
{
    Window w;
    w.form1->show();
    QSignalSpy started(&w.jobs, &JobRunner::started);
    const QStringList files{w.file(u"one.wav"_s), w.file(u"two.mp3"_s), w.file(u"three.exe"_s)};
    // Three files are dropped but the question counts 2, because the .exe is sorted out first and
    // gets a message of its own. Agreeing starts the two usable ones.
    w.question.answer(true);
    QVERIFY(dropFiles(w.find(u"Text14"_s), files));
    QCOMPARE(w.question.asked, QStringList{u"Start one job for each of these 2 files?\n\n\u2068"_s + files[0]
                                           + u"\u2069\n\u2068"_s + files[1] + u"\u2069"_s});
    QCOMPARE(w.messages.sentences.size(), 1);
    QVERIFY(w.messages.sentences[0].startsWith(u"\u2068"_s + files[2] + u"\u2069 cannot be used"_s));
    QCOMPARE(started.count(), 2);
    // The signal's first argument is the job's number, used to look up its request. Jobs start in
    // the order of the drop, and no output prompt is answered: one.wav becomes one.mp3 and two.mp3
    // becomes two.raw, each beside its input.
    QCOMPARE(w.jobs.job(started[0][0].toInt())->request.arguments.mid(0, 2),
             (QStringList{files[0], w.cwd.filePath(u"one.mp3"_s)}));
    QCOMPARE(w.jobs.job(started[1][0].toInt())->request.arguments.mid(0, 2),
             (QStringList{files[1], w.cwd.filePath(u"two.raw"_s)}));
    // The fields are left as they were: each job carries its own input.
    QCOMPARE(w.field("Text14"), QString());
    QCOMPARE(w.field("Text15"), QString());
}

// The rows give the order of precedence: a folder in the remembered name, then the setup's folder,
// then the first folder, then the current one. "/usr/lib/out.wav" opens /usr/lib even though
// /usr/share is set, while a bare name or a pattern such as "*.mp3" carries no folder and falls
// through.
void TestDrops::promptFolder_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("setupFolder");
    QTest::addColumn<QString>("firstFolder");
    QTest::addColumn<QString>("opens"); // "cwd" for the current folder
    QTest::addColumn<QString>("name");
    QTest::newRow("beside the input") << u"default.ext of file type"_s << u"/usr/share"_s << u"/var"_s
                                      << u"/usr/share"_s << u"default.ext of file type"_s;
    QTest::newRow("the folder last used wins")
        << u"/usr/lib/out.wav"_s << u"/usr/share"_s << u"/var"_s << u"/usr/lib"_s << u"out.wav"_s;
    QTest::newRow("no input folder: the first folder") << QString() << QString() << u"/var"_s << u"/var"_s << QString();
    QTest::newRow("none known: the current folder") << u"*.mp3"_s << QString() << QString() << u"cwd"_s << u"*.mp3"_s;
}

void TestDrops::promptFolder()
{
    QFETCH(QString, remembered);
    QFETCH(QString, setupFolder);
    QFETCH(QString, firstFolder);
    QFETCH(QString, opens);
    QFETCH(QString, name);
    TempCwd cwd;
    // Takes one of the main window's real setups and changes only its folder, so the other
    // settings are those the program uses.
    PromptSetup setup = MainPrompts().CommonDialog5.setup;
    setup.folder = setupFolder;
    QFileDialog dialog;
    QtFilePrompt::configure(dialog, setup, {remembered, {}}, firstFolder);
    QCOMPARE(dialog.directory().absolutePath(), opens == u"cwd"_s ? cwd.path() : opens);
    // The name is read from the line edit inside Qt's own file dialog, found by the object name Qt
    // gives it. A row without a name leaves it unchecked.
    if (!name.isEmpty())
        QCOMPARE(dialog.findChild<QLineEdit*>(u"fileNameEdit"_s)->text(), name);
}

void TestDrops::questionDefaultsToNo()
{
    bool plain = false;
    const auto answerWith = [&](Qt::Key key) {
        // ask() blocks in the message box's own event loop, so the answer has to be scheduled
        // before the call; the zero timer fires once that loop runs.
        QTimer::singleShot(0, [&plain, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Read while the box is open, as it cannot be reached after ask() returns.
            plain = box->textFormat() == Qt::PlainText;
            // Key_Y stands for a click on the Yes button. Other keys go to the box as real key
            // presses, which is what tests its default and escape buttons.
            if (key == Qt::Key_Y)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, key);
        });
    };
    // Enter and Escape both say no, so a stray key starts and replaces nothing.
    answerWith(Qt::Key_Return);
    // The markup in the text gives the plain format a purpose: a file name that looks like HTML
    // must be shown letter for letter.
    QVERIFY(!QtQuestion().ask(u"<b>a.mp3</b> already exists. Replace it?"_s));
    QVERIFY(plain);
    answerWith(Qt::Key_Escape);
    QVERIFY(!QtQuestion().ask(u"Start?"_s));
    // The counterpart to the two refusals: without it, a question that always said no would pass.
    answerWith(Qt::Key_Y);
    QVERIFY(QtQuestion().ask(u"Start?"_s));
}

QTEST_MAIN(TestDrops)
#include "tst_drops.moc"
