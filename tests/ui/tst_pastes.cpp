#include "AllWindows.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

// A path copied as a whole line (a terminal's triple click, `realpath x | xclip`) ends in a line break. The field
// shows no break, so the path that runs, that Make Bat writes and that is saved must not hold one either.
class TestPastes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pastedLineIsThePath_data();
    void pastedLineIsThePath();
    void pickedNameKeepsItsLineBreak();
};

void TestPastes::pastedLineIsThePath_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("path");
    const QString song = u"/tmp/My Music/take one.wav"_s;
    QTest::newRow("WAV input, LF") << u"Form1"_s << u"Text14"_s << u"Command9"_s << song + u"\n"_s << song;
    QTest::newRow("MP3 input, CR LF") << u"Form1"_s << u"Text15"_s << u"Command10"_s << u"/tmp/a b.mp3\r\n"_s
                                      << u"/tmp/a b.mp3"_s;
    QTest::newRow("encoder program, two lines")
        << u"Form3"_s << u"Text1"_s << u"Command1"_s << u"/opt/coders/\nl3enc.exe\n"_s << u"/opt/coders/l3enc.exe"_s;
    QTest::newRow("decoder program, CR") << u"Form3"_s << u"Text2"_s << u"Command2"_s << u"\r/usr/bin/l3dec.exe"_s
                                         << u"/usr/bin/l3dec.exe"_s;
}

void TestPastes::pastedLineIsThePath()
{
    QFETCH(QString, window);
    QFETCH(QString, field);
    QFETCH(QString, button);
    QFETCH(QString, pasted);
    QFETCH(QString, path);
    AllWindows w;
    QWidget* form = w.window(window);
    form->show();
    auto* edit = AllWindows::find<QLineEdit>(form, field);
    edit->setText(u"/old/pick.wav"_s);
    QGuiApplication::clipboard()->setText(pasted);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), path);
    // A cancelled prompt shows the choice it holds: the one that runs and is saved.
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(AllWindows::find(form, button), Qt::LeftButton);
    QCOMPARE(w.prompt.asked.size(), 1);
    QCOMPARE(w.prompt.asked.last().shownFileName, path);
}

void TestPastes::pickedNameKeepsItsLineBreak()
{
    // A file may be called that; a pick is shown and taken as it is, and Make Bat then says it cannot write it.
    AllWindows w;
    const QString odd = u"/tmp/two\nlines.wav"_s;
    w.prompt.answer(odd);
    QTest::mouseClick(AllWindows::find(w.form1.get(), u"Command9"_s), Qt::LeftButton);
    QCOMPARE(AllWindows::find<QLineEdit>(w.form1.get(), u"Text14"_s)->text(), odd);
    QCOMPARE(w.form1->prompts().CommonDialog1.choice.FileName, odd);
}

QTEST_MAIN(TestPastes)
#include "tst_pastes.moc"
