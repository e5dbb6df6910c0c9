#include "Appearance.h"
#include "FileBytes.h"
#include "Form1.h"
#include "Form2.h"
#include "Form3.h"
#include "ScriptedSeams.h"
#include "SettingsFile.h"
#include "StandIn.h"
#include "TempCwd.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTextDocumentFragment>

#include <memory>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// The designer's numbers, in twips, written out again here so the windows are checked against them.
struct Placed
{
    // Matched against the widget's objectName, which is how both the table rows and find() reach a
    // control.
    const char* name;
    // Empty for a control that lies straight on the client area; otherwise the objectName of the
    // group box that must be its parent.
    const char* frame;
    // Left and top count from the parent's corner, not from the window's, because
    // QWidget::geometry() is relative to the parent. Text14 at 240, 360 is therefore measured
    // inside Frame1.
    int left, top, width, height;
};

// Frame1 and Frame2 have the same rectangle on purpose: they are two panels in one place. Text1
// shares its corner with Text14, and Text8 with Text15; the first of each pair is hidden, which
// designState() checks.
const Placed Form1Controls[] = {
    {"Command1", "", 120, 120, 1095, 375},         {"Command2", "", 120, 600, 1095, 375},
    {"Command8", "", 120, 1440, 1095, 375},        {"Command5", "", 120, 1920, 1095, 375},
    {"Picture1", "", 120, 2400, 1125, 2250},       {"Frame1", "", 1440, 0, 5175, 4695},
    {"Frame2", "", 1440, 0, 5175, 4695},           {"Text14", "Frame1", 240, 360, 1815, 285},
    {"Command9", "Frame1", 2160, 360, 375, 255},   {"Label1", "Frame1", 2640, 360, 1545, 195},
    {"Text1", "Frame1", 240, 360, 495, 285},       {"Check1", "Frame1", 240, 1320, 2415, 255},
    {"Text3", "Frame1", 2760, 1320, 735, 285},     {"Check2", "Frame1", 240, 1680, 2415, 255},
    {"Check3", "Frame1", 240, 2040, 2535, 255},    {"Check4", "Frame1", 240, 2400, 2895, 255},
    {"Check5", "Frame1", 240, 2760, 2655, 255},    {"Text4", "Frame1", 3000, 2760, 615, 285},
    {"Check6", "Frame1", 240, 3120, 2055, 255},    {"Check7", "Frame1", 240, 3480, 3135, 255},
    {"Text5", "Frame1", 3480, 3480, 255, 285},     {"Command3", "Frame1", 2760, 4200, 1095, 375},
    {"Command4", "Frame1", 3960, 4200, 1095, 375}, {"Text15", "Frame2", 240, 360, 1335, 285},
    {"Command10", "Frame2", 1680, 360, 375, 255},  {"Label5", "Frame2", 2160, 360, 1095, 195},
    {"Label6", "Frame2", 2160, 720, 2175, 195},    {"Text8", "Frame2", 240, 360, 495, 285},
    {"Check8", "Frame2", 240, 1320, 2535, 255},    {"Text10", "Frame2", 2760, 1320, 1335, 285},
    {"Check9", "Frame2", 240, 1680, 2055, 255},    {"Text11", "Frame2", 2760, 1680, 1335, 285},
    {"Check10", "Frame2", 240, 2040, 3615, 255},   {"Check11", "Frame2", 240, 2400, 2775, 255},
    {"Check12", "Frame2", 240, 2760, 1935, 255},   {"Check13", "Frame2", 240, 3000, 2055, 255},
    {"Check14", "Frame2", 240, 3240, 1815, 255},   {"Check15", "Frame2", 240, 3480, 1935, 255},
    {"Check16", "Frame2", 240, 3720, 2295, 255},   {"Check17", "Frame2", 2520, 2760, 2295, 255},
    {"Check18", "Frame2", 2520, 3000, 2295, 255},  {"Check19", "Frame2", 2520, 3240, 2295, 255},
    {"Command6", "Frame2", 2760, 4200, 1095, 375}, {"Command7", "Frame2", 3960, 4200, 1095, 375},
};

// An empty frame means the window itself here, since only Form1 is checked through a central
// widget.
const Placed Form2Controls[] = {
    {"Label1", "", 240, 120, 5205, 1335},
    {"Label2", "", 240, 1800, 5175, 255},
    {"Command2", "", 960, 2160, 2175, 375},
    {"Command1", "", 3600, 2160, 1095, 375},
};

// Picture1 has the same size as its namesake in Form1, and designState() expects a 75 by 150
// pixmap in both.
const Placed Form3Controls[] = {
    {"Label1", "", 240, 120, 1200, 195},     {"Command1", "", 1560, 120, 375, 255},
    {"Text1", "", 2160, 120, 2655, 285},     {"Label2", "", 240, 480, 1185, 195},
    {"Command2", "", 1560, 480, 375, 255},   {"Text2", "", 2160, 480, 2655, 285},
    {"Picture1", "", 120, 840, 1125, 2250},  {"Label3", "", 1440, 1080, 840, 195},
    {"Text3", "", 1440, 1320, 2535, 285},    {"Label4", "", 1440, 1680, 420, 195},
    {"Text4", "", 1440, 1920, 2535, 285},    {"Command3", "", 1440, 2520, 1215, 375},
    {"Command4", "", 3000, 2520, 1815, 375},
};

// One pixel is 15 twips, as on a 96 dpi screen. The tables' numbers are all multiples of 15, so
// the integer division drops nothing: Command1 at 120, 120, 1095, 375 becomes 8, 8, 73, 25. A new
// row that is no such multiple would be cut down silently.
QRect twips(int l, int t, int w, int h)
{
    return {l / 15, t / 15, w / 15, h / 15};
}

// The order of the members matters. The seams are built from the objects above them and the forms
// from the seams, and destruction runs backwards, so the forms go before what they were given.
struct Windows
{
    // Stands in for the file dialogs: answer() sets what the next one returns, and asked keeps
    // what the window requested.
    ScriptedPrompt prompt;
    // Collects the sentences a window would show in a message box, so a test can also check that
    // there were none.
    RecordingMessages messages;
    // The one member that does real work: it starts processes, which is why the destructor has to
    // wait for them.
    Tolvane::JobRunner jobs;
    RecordingNotifier notifier;
    ScriptedQuestion question;
    Seams seams{prompt, messages, jobs, notifier, question};
    // Tests fill in the tool paths after Form1 is built and expect the next run to use them, so
    // the form has to see this very record and not an earlier copy.
    SettingsRecord settings;
    std::unique_ptr<Form1> form1 = std::make_unique<Form1>(seams, settings);
    std::unique_ptr<Form2> form2 = std::make_unique<Form2>();
    std::unique_ptr<Form3> form3 = std::make_unique<Form3>(seams);

    // The runner reaps only while it exists: let the jobs end first.
    ~Windows()
    {
        // qWaitFor keeps the event loop going, which lets the ends of the processes be noticed.
        // After ten seconds it gives up with a warning only, because a destructor has no way to
        // fail the test.
        if (!QTest::qWaitFor([this] { return jobs.runningJobs().isEmpty(); }, 10000))
            qWarning("a job outlived its test");
    }

    // Turns the window column of the data tables into a widget.
    QWidget* window(const QString& name) const
    {
        if (name == u"Form1"_s)
            return form1.get();
        // The cast gives both branches a common type, as Form2* and Form3* do not convert to each
        // other. Any name other than the first two yields Form3, so a misspelt one is not reported
        // here.
        return name == u"Form2"_s ? static_cast<QWidget*>(form2.get()) : form3.get();
    }
};

// Looks through all descendants, so controls inside the frames are found too. The type is part of
// the search: asking for a QCheckBox by the name of a button finds nothing.
template <typename T = QWidget>
T* find(QWidget* window, const char* name)
{
    T* widget = window->findChild<T*>(QString::fromLatin1(name));
    // qFatal ends the whole program, so callers may use the result without a null check. The
    // QVERIFY macros would not do here, since they return without a value.
    if (!widget)
        qFatal("no control %s", name);
    return widget;
}

// Presses Tab from the window's first control and lists where the focus goes until it comes back.
QStringList tabWalk(QWidget* window)
{
    // Focus only moves in an active window, so it is shown and activated first. If that fails, the
    // list holds one telling entry, which the caller's comparison then prints.
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return {u"<window never became active>"_s};
    // The walk starts wherever the window puts the focus by itself; that first stop is part of
    // what is tested.
    QStringList order{QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"<none>"_s};
    // The bound ends a walk that never gets back to its first control. The longest expected order
    // has 22 stops, so 60 leaves ample room, and an endless walk shows up as a wrong list and not
    // as a hang.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        // Compared by name, which works because names do not repeat within a window. For Form2 the
        // stops are Command2, Command1, Command2: the third ends the loop and two names remain.
        if (name == order.first())
            break;
        order += name;
    }
    return order;
}

} // namespace

// Qt Test runs the private slots by name. A slot ending in _data fills the table for the slot it
// is named after, so the two must be renamed together.
class TestWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, ahead of the tests.
    void initTestCase();
    void geometry_data();
    void geometry();
    void windowSizes_data();
    void windowSizes();
    void captionsFit_data();
    void captionsFit();
    void designState();
    void menus();
    void tabOrder_data();
    void tabOrder();
    void panelSwitchKeepsState();
    void outputHeaderByClicks();
    void eachHeaderBoxWins_data();
    void eachHeaderBoxWins();
    void inputPickers();
    void setupPickers();
    void statusBarTellsTheRun_data();
    void statusBarTellsTheRun();
    void endsAwayFromTheWindow();
    void encodeAndDecodeStartTheTool_data();
    void encodeAndDecodeStartTheTool();
};

void TestWindows::initTestCase()
{
    // Has to come before any window is built, so that the fonts and sizes checked below are those
    // of the application's own appearance.
    applyAppearance(*qApp);
}

// One row for each table entry, named like "Form1.Check4", so a failure tells at once which
// control is misplaced.
void TestWindows::geometry_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QRect>("rect");
    // The table is taken by reference to keep it an array with a known length; as a pointer it
    // could not be used in the range-based loop.
    const auto rows = [](const char* window, const auto& table) {
        for (const Placed& p : table)
            QTest::addRow("%s.%s", window, p.name)
                << QString::fromLatin1(window) << QString::fromLatin1(p.name) << QString::fromLatin1(p.frame)
                << twips(p.left, p.top, p.width, p.height);
    };
    // A control missing from its table is not noticed, so a new one needs a row there.
    rows("Form1", Form1Controls);
    rows("Form2", Form2Controls);
    rows("Form3", Form3Controls);
}

void TestWindows::geometry()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, frame);
    QFETCH(QRect, rect);
    Windows w;
    QWidget* top = w.window(window);
    QWidget* widget = top->findChild<QWidget*>(control);
    // Checked before use, so a missing control fails its own row and the others still run.
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), rect);
    // Form1 has a menu bar and a status bar around its central widget, so its controls belong to
    // that widget; in the other two windows they belong to the window itself.
    QWidget* client = window == u"Form1"_s ? w.form1->centralWidget() : top;
    // The parent is checked as well as the place: with the wrong parent the same numbers would put
    // the control somewhere else on screen.
    QCOMPARE(widget->parentWidget(), frame.isEmpty() ? client : top->findChild<QWidget*>(frame));
}

void TestWindows::windowSizes_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QSize>("client");
    // A negative x switches the position check off for that row.
    QTest::addColumn<QPoint>("position"); // of the client area; (-1,-1) where the system places it
    QTest::newRow("main") << u"Form1"_s << u"Tolvane"_s << QSize(444, 318) << QPoint(101, 120);
    QTest::newRow("about") << u"Form2"_s << u"About Tolvane"_s << QSize(378, 176) << QPoint(146, 113);
    QTest::newRow("setup") << u"Form3"_s << u"First Run Setup"_s << QSize(334, 213) << QPoint(-1, -1);
}

void TestWindows::windowSizes()
{
    QFETCH(QString, window);
    QFETCH(QString, title);
    QFETCH(QSize, client);
    QFETCH(QPoint, position);
    Windows w;
    QWidget* top = w.window(window);
    QCOMPARE(top->windowTitle(), title);
    // The size is that of the client area. Measuring Form1 as a whole would add the heights of its
    // menu bar and status bar.
    QWidget* area = window == u"Form1"_s ? w.form1->centralWidget() : top;
    QCOMPARE(area->size(), client);
    // Fixed: the window cannot be resized.
    QCOMPARE(top->minimumSize(), top->maximumSize());
    // The place on screen is only settled once the window is shown, so this comes before
    // mapToGlobal.
    top->show();
    if (position.x() >= 0)
        QCOMPARE(area->mapToGlobal(QPoint(0, 0)), position);
}

void TestWindows::captionsFit_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("main") << u"Form1"_s;
    QTest::newRow("about") << u"Form2"_s;
    QTest::newRow("setup") << u"Form3"_s;
}

void TestWindows::captionsFit()
{
    QFETCH(QString, window);
    Windows w;
    QWidget* top = w.window(window);
    // Shown first, so that styles and fonts have been applied to the controls by the time they are
    // measured.
    top->show();
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        const QFontMetrics fm(button->font());
        // A check box needs its indicator beside the text; a push button a little room at each side.
        const int needed =
            qobject_cast<QCheckBox*>(button) ? button->sizeHint().width() : fm.horizontalAdvance(button->text()) + 6;
        // The object name is the failure message, since the loop covers many controls under one
        // row.
        QVERIFY2(needed <= button->width(), qPrintable(button->objectName()));
        QVERIFY2(fm.height() <= button->height(), qPrintable(button->objectName()));
    }
    // Labels without text are passed over; a label that holds a picture is one of these.
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue;
        // Wrapped text is measured by the height it takes at the label's present width, so it can
        // only be too tall. Text on one line can also be too wide, which is the extra check at the
        // end of the loop.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        QVERIFY2(needed <= label->height(), qPrintable(label->objectName()));
        if (!label->wordWrap())
            QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->objectName()));
    }
}

// Pins the state the windows start in, before anything is clicked. The captions are compared
// letter for letter, odd spellings and double blanks included.
void TestWindows::designState()
{
    Windows w;
    QWidget* f1 = w.form1.get();
    // The only two boxes ticked at the start. Their switches, -br and -sr, therefore appear in an
    // encoder run where nobody touched them.
    const QStringList ticked{u"Check1"_s, u"Check5"_s};
    // Check1 to Check19 run on across both panels: 1 to 7 belong to the encoder and 8 to 19 to the
    // decoder.
    for (int i = 1; i <= 19; ++i) {
        const QString name = u"Check"_s + QString::number(i);
        QCOMPARE(f1->findChild<QCheckBox*>(name)->checkState(), ticked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
    QCOMPARE(find<QCheckBox>(f1, "Check1")->text(), u"-br total bitrate  8000-256000"_s);
    QCOMPARE(find<QCheckBox>(f1, "Check10")->text(), u"-sa search again after loss of synchronization"_s);
    // Text1 and Text8 hold text although they are hidden, so their contents are pinned like the
    // rest.
    const QList<std::pair<const char*, QString>> texts{
        {"Text3", u"112000"_s}, {"Text4", u"44100"_s}, {"Text5", u"2"_s},
        {"Text14", {}},         {"Text15", {}},        {"Text10", {}},
        {"Text11", {}},         {"Text1", u"Text1"_s}, {"Text8", u"default.mp3"_s},
    };
    for (const auto& [name, text] : texts)
        QCOMPARE(find<QLineEdit>(f1, name)->text(), text);
    // isHidden() asks whether the widget itself was hidden. The window is never shown in this
    // test, so isVisible() would be false for every control and prove nothing.
    QVERIFY(find(f1, "Text1")->isHidden());
    QVERIFY(find(f1, "Text8")->isHidden());
    QCOMPARE(find<QGroupBox>(f1, "Frame1")->title(), u"Encoder"_s);
    QCOMPARE(find<QGroupBox>(f1, "Frame2")->title(), u"Decoder"_s);
    QCOMPARE(find<QLabel>(f1, "Picture1")->pixmap().size(), QSize(75, 150));
    QCOMPARE(find<QLabel>(w.form3.get(), "Picture1")->pixmap().size(), QSize(75, 150));
    QVERIFY(!f1->windowIcon().isNull());
    QVERIFY(find<QLabel>(w.form2.get(), "Label1")->text().contains(u"compatable with  l3enc V2.61"_s));
    QVERIFY(find<QLabel>(w.form2.get(), "Label1")->wordWrap());
    // No button takes Enter for itself.
    for (QPushButton* button : f1->findChildren<QPushButton*>())
        QVERIFY(!button->isDefault() && !button->autoDefault());
}

void TestWindows::menus()
{
    // The menus are flattened into one list of "name=text" lines, with entries indented under
    // their title, so a single comparison covers names, captions, order and number.
    Windows w;
    QStringList shape;
    for (QAction* title : w.form1->menuBar()->actions()) {
        shape += title->menu()->objectName() + u'=' + title->text();
        for (QAction* item : title->menu()->actions()) {
            shape += u"  "_s + item->objectName() + u'=' + item->text();
            // An ampersand in a caption gives a menu letter, not a shortcut; no entry may have a
            // real one.
            QVERIFY(item->shortcut().isEmpty());
        }
    }
    QCOMPARE(shape, (QStringList{u"File_menu=&File"_s, u"  Exit_menu=&Exit"_s, u"Options_menu=&Options"_s,
                                 u"  Encoder_menu=Encoder"_s, u"  Decoder_menu=Decoder"_s, u"mnuhelp=&Help"_s,
                                 u"  mnuweb=Goto Orrin's Web Site"_s}));
    // The web site entry does nothing.
    QSignalSpy exit(w.form1.get(), &Form1::exitRequested);
    w.form1->findChild<QAction*>(u"mnuweb"_s)->trigger();
    // Both panels are still up, as before the first switch.
    QVERIFY(!find(w.form1.get(), "Frame1")->isHidden());
    // Hidden is asked and not visible, because the window is not on screen here.
    QVERIFY(!find(w.form1.get(), "Frame2")->isHidden());
    QCOMPARE(exit.count(), 0);
    // The form only signals that it wants to end, so the entry can be triggered in a test without
    // closing the application.
    w.form1->findChild<QAction*>(u"Exit_menu"_s)->trigger();
    QCOMPARE(exit.count(), 1);
}

// The orders are not those on screen: in the encoder panel the text fields follow the buttons.
// Hidden fields are absent from the lists, as they take no focus.
void TestWindows::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("switched");
    QTest::addColumn<QStringList>("order");

    // These two lead in both states of the main window; only what follows depends on the panel.
    const QStringList leftColumn{u"Command1"_s, u"Command2"_s};
    const QStringList encoder{u"Check1"_s, u"Check2"_s,   u"Check3"_s,   u"Check4"_s, u"Check5"_s, u"Check6"_s,
                              u"Check7"_s, u"Command3"_s, u"Command4"_s, u"Text3"_s,  u"Text4"_s,  u"Text5"_s};
    // Check17 to Check19 come after the text fields and not after Check16, so the order cannot be
    // read off the numbers.
    const QStringList decoder{u"Check8"_s,  u"Check9"_s,  u"Check10"_s,  u"Check11"_s, u"Check12"_s, u"Check13"_s,
                              u"Check14"_s, u"Check15"_s, u"Check16"_s,  u"Text10"_s,  u"Text11"_s,  u"Check17"_s,
                              u"Check18"_s, u"Check19"_s, u"Command6"_s, u"Command7"_s};
    // Before the first switch the covered Decoder panel takes no focus.
    QTest::newRow("main, decoder covered")
        << u"Form1"_s << false
        << leftColumn + encoder + QStringList{u"Command5"_s, u"Command8"_s, u"Command9"_s, u"Text14"_s};
    QTest::newRow("main, decoder only") << u"Form1"_s << true
                                        << leftColumn + QStringList{u"Command5"_s} + decoder
                                               + QStringList{u"Command8"_s, u"Command10"_s, u"Text15"_s};
    QTest::newRow("about") << u"Form2"_s << false << QStringList{u"Command2"_s, u"Command1"_s};
    QTest::newRow("setup") << u"Form3"_s << false << QStringList{u"Command1"_s, u"Command2"_s, u"Text1"_s, u"Text2"_s,
                                                                 u"Command3"_s, u"Command4"_s, u"Text3"_s, u"Text4"_s};
}

void TestWindows::tabOrder()
{
    QFETCH(QString, window);
    QFETCH(bool, switched);
    QFETCH(QStringList, order);
    Windows w;
    // Command2 switches to the decoder panel. The handler is called directly because the window is
    // not shown until tabWalk().
    if (switched)
        w.form1->Command2_Click();
    QCOMPARE(tabWalk(w.window(window)), order);
}

void TestWindows::panelSwitchKeepsState()
{
    Windows w;
    QWidget* f1 = w.form1.get();
    f1->show();
    QWidget* frame1 = find(f1, "Frame1");
    QWidget* frame2 = find(f1, "Frame2");
    // Until the first switch both panels are visible, one covering the other, so the stacking
    // order decides what the user sees and can click.
    QVERIFY(frame1->isVisible() && frame2->isVisible());
    // The encoder panel lies on top of the decoder panel: later siblings are drawn above.
    const QObjectList stack = w.form1->centralWidget()->children();
    QVERIFY(stack.indexOf(frame1) > stack.indexOf(frame2));
    // The point is 3 pixels in and 160 down. The controls start 16 pixels from the frame's edge,
    // so nothing inside the frame is hit and childAt() returns the uppermost panel itself.
    QCOMPARE(w.form1->centralWidget()->childAt(frame1->geometry().topLeft() + QPoint(3, 160)), frame1);

    // One tick and one text are changed in each panel, so that both kinds of state are followed
    // through being hidden and shown again.
    QTest::mouseClick(find(f1, "Check2"), Qt::LeftButton);
    find<QLineEdit>(f1, "Text3")->setText(u"64000"_s);
    QTest::mouseClick(find(f1, "Command2"), Qt::LeftButton);
    QVERIFY(!frame1->isVisible() && frame2->isVisible());
    QTest::mouseClick(find(f1, "Check17"), Qt::LeftButton);
    find<QLineEdit>(f1, "Text10")->setText(u"7"_s);

    // The menu takes the way back that the column's buttons also offer; both have to lead to the
    // same switch.
    w.form1->findChild<QAction*>(u"Encoder_menu"_s)->trigger();
    QVERIFY(frame1->isVisible() && !frame2->isVisible());
    QVERIFY(find<QCheckBox>(f1, "Check2")->isChecked());
    QCOMPARE(find<QLineEdit>(f1, "Text3")->text(), u"64000"_s);
    w.form1->findChild<QAction*>(u"Decoder_menu"_s)->trigger();
    QVERIFY(!frame1->isVisible() && frame2->isVisible());
    QVERIFY(find<QCheckBox>(f1, "Check17")->isChecked());
    QCOMPARE(find<QLineEdit>(f1, "Text10")->text(), u"7"_s);
    // Showing the panel already shown changes nothing.
    QTest::mouseClick(find(f1, "Command2"), Qt::LeftButton);
    QVERIFY(!frame1->isVisible() && frame2->isVisible());
    // Asks the form for its own view of the decoder's options, so the tick has to have reached the
    // code that builds a run and not just the box on screen.
    QVERIFY(w.form1->options(CoderKind::Decoder).ticked(optionRow(CoderKind::Decoder, u"Check17")));
}

// Check12 to Check16 choose the output header, of which at most one can be ticked. Check17 to
// Check19 are independent, and the header rule must leave them alone.
void TestWindows::outputHeaderByClicks()
{
    Windows w;
    QWidget* f1 = w.form1.get();
    w.form1->Command2_Click();
    f1->show();
    const auto click = [&](const char* name) { QTest::mouseClick(find(f1, name), Qt::LeftButton); };
    // Collects the ticked decoder boxes in number order whatever the order of the clicks, so the
    // expected lists are sorted the same way.
    const auto ticked = [&] {
        QStringList names;
        for (int i = 8; i <= 19; ++i) {
            // qPrintable's buffer lasts only to the end of the full expression, so it is passed
            // straight to find() and not kept in a variable.
            if (find<QCheckBox>(f1, qPrintable(u"Check"_s + QString::number(i)))->isChecked())
                names += u"Check"_s + QString::number(i);
        }
        return names;
    };
    click("Check12");
    click("Check17");
    // Check17 is ticked here and stays in all the lists that follow, while the header box beside
    // it changes.
    QCOMPARE(ticked(), (QStringList{u"Check12"_s, u"Check17"_s}));
    click("Check13");
    QCOMPARE(ticked(), (QStringList{u"Check13"_s, u"Check17"_s}));
    click("Check16");
    QCOMPARE(ticked(), (QStringList{u"Check16"_s, u"Check17"_s}));
    // A second click on the ticked header box clears it, so having no header at all is possible;
    // radio buttons would not allow that.
    click("Check16");
    QCOMPARE(ticked(), QStringList{u"Check17"_s});
    click("Check14");
    click("Check18");
    click("Check19");
    QCOMPARE(ticked(), (QStringList{u"Check14"_s, u"Check17"_s, u"Check18"_s, u"Check19"_s}));
}

// Each of the five header boxes is clicked in one row and is the one replaced in another, so both
// sides of the rule are tried for all of them.
void TestWindows::eachHeaderBoxWins_data()
{
    QTest::addColumn<QString>("before"); // ticked first
    QTest::addColumn<QString>("clicked");
    QTest::newRow("-snd over -wav") << u"Check13"_s << u"Check12"_s;
    QTest::newRow("-wav over -snd") << u"Check12"_s << u"Check13"_s;
    QTest::newRow("-aif over -aic") << u"Check15"_s << u"Check14"_s;
    QTest::newRow("-aic over -h24") << u"Check16"_s << u"Check15"_s;
    QTest::newRow("-h24 over -aif") << u"Check14"_s << u"Check16"_s;
}

// Each header box runs the rule for itself: a box wired to another's handler leaves the wrong one ticked.
void TestWindows::eachHeaderBoxWins()
{
    QFETCH(QString, before);
    QFETCH(QString, clicked);
    Windows w;
    QWidget* f1 = w.form1.get();
    w.form1->Command2_Click();
    f1->show();
    QTest::mouseClick(find(f1, qPrintable(before)), Qt::LeftButton);
    QTest::mouseClick(find(f1, qPrintable(clicked)), Qt::LeftButton);
    QStringList ticked;
    for (const char* box : {"Check12", "Check13", "Check14", "Check15", "Check16"}) {
        if (find<QCheckBox>(f1, box)->isChecked())
            ticked += QString::fromLatin1(box);
    }
    // Exactly one name has to remain: an extra one means the earlier box was not cleared, an empty
    // list that the click did not stick.
    QCOMPARE(ticked, QStringList{clicked});
}

void TestWindows::inputPickers()
{
    TempCwd cwd;
    Windows w;
    QWidget* f1 = w.form1.get();
    // The prompt is answered inside the click, so the answer must be in place beforehand.
    w.prompt.answer(cwd.filePath(u"song one.wav"_s));
    QTest::mouseClick(find(f1, "Command9"), Qt::LeftButton);
    QCOMPARE(find<QLineEdit>(f1, "Text14")->text(), cwd.filePath(u"song one.wav"_s));
    QCOMPARE(w.prompt.asked.last().setup.title, u"WAV Input File"_s);
    QCOMPARE(w.prompt.asked.last().setup.filter, u"WAV File (*.wav)|*.wav"_s);
    // With nothing chosen yet, this picker opens with an empty name, unlike the MP3 one below,
    // which opens with a pattern.
    QCOMPARE(w.prompt.asked.last().shownFileName, QString());

    // nullopt plays the user pressing Cancel.
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(find(f1, "Command10"), Qt::LeftButton);
    QCOMPARE(w.prompt.asked.last().setup.title, u"MP3 Imput File"_s);
    QCOMPARE(w.prompt.asked.last().shownFileName, u"*.mp3"_s);
    // What was typed is the choice; a cancelled prompt leaves the field and it alone.
    find<QLineEdit>(f1, "Text15")->setText(u"typed"_s);
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(find(f1, "Command10"), Qt::LeftButton);
    QCOMPARE(w.prompt.asked.last().shownFileName, u"typed"_s);
    QCOMPARE(find<QLineEdit>(f1, "Text15")->text(), u"typed"_s);
    // The typed text has reached the stored choice, which is what a run takes as its input, and
    // the cancel did not clear it.
    QCOMPARE(w.form1->prompts().CommonDialog2.choice.FileName, u"typed"_s);

    w.prompt.answer(cwd.filePath(u"other.wav"_s));
    QTest::mouseClick(find(f1, "Command9"), Qt::LeftButton);
    // The two decoder prompts in between have not disturbed the encoder's choice: each picker
    // keeps its own.
    QCOMPARE(w.prompt.asked.last().shownFileName, cwd.filePath(u"song one.wav"_s));
    // FileTitle is the name without its folder; the status bar uses it to say what is being
    // encoded.
    QCOMPARE(w.form1->prompts().CommonDialog1.choice.FileTitle, u"other.wav"_s);
}

void TestWindows::setupPickers()
{
    Windows w;
    QWidget* f3 = w.form3.get();
    // What was typed is the choice, so a cancel leaves it in the field.
    find<QLineEdit>(f3, "Text1")->setText(u"typed by hand"_s);
    // Cancelled before any file was ever picked, so the typed text is the only thing there is to
    // keep.
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(find(f3, "Command1"), Qt::LeftButton);
    QCOMPARE(find<QLineEdit>(f3, "Text1")->text(), u"typed by hand"_s);
    QCOMPARE(w.prompt.asked.last().setup.title, u"Find L3ENC.EXE"_s);
    // The two filters differ, "exe files" here and "exe file" for the second picker, and are
    // pinned as they are.
    QCOMPARE(w.prompt.asked.last().setup.filter, u"exe files|*.exe"_s);

    w.prompt.answer(u"/opt/dec/l3dec.exe"_s);
    QTest::mouseClick(find(f3, "Command2"), Qt::LeftButton);
    QCOMPARE(w.prompt.asked.last().setup.title, u"Find L3DEC.EXE"_s);
    QCOMPARE(w.prompt.asked.last().setup.filter, u"exe file|*.exe"_s);
    QCOMPARE(find<QLineEdit>(f3, "Text2")->text(), u"/opt/dec/l3dec.exe"_s);
    // After a choice a cancel shows that choice again; an edit made since is the choice now.
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(find(f3, "Command2"), Qt::LeftButton);
    QCOMPARE(find<QLineEdit>(f3, "Text2")->text(), u"/opt/dec/l3dec.exe"_s);
    // The edit replaces the earlier pick; a form that remembered only picked files would put the
    // old path back at the next cancel.
    find<QLineEdit>(f3, "Text2")->setText(u"changed"_s);
    w.prompt.answer(std::nullopt);
    QTest::mouseClick(find(f3, "Command2"), Qt::LeftButton);
    QCOMPARE(find<QLineEdit>(f3, "Text2")->text(), u"changed"_s);
}

void TestWindows::encodeAndDecodeStartTheTool_data()
{
    QTest::addColumn<bool>("encoder");
    QTest::newRow("Encode It") << true;
    QTest::newRow("Decode It") << false;
}

// Follows one run from the clicks to the arguments the tool receives, then checks that the batch
// file made from the same panel says the same.
void TestWindows::encodeAndDecodeStartTheTool()
{
    QFETCH(bool, encoder);
    // Declared before Windows, so the folder goes last and is still there while the destructor
    // waits for jobs.
    TempCwd cwd;
    Windows w;
    QWidget* f1 = w.form1.get();
    StandIn tool(cwd.filePath(encoder ? u"l3enc.exe"_s : u"l3dec.exe"_s));
    (encoder ? w.settings.EncoderPath : w.settings.DecoderPath) = tool.path();

    if (encoder) {
        w.prompt.answer(cwd.filePath(u"picked.wav"_s));
        QTest::mouseClick(find(f1, "Command9"), Qt::LeftButton);
        find<QLineEdit>(f1, "Text14")->setText(cwd.filePath(u"in put.wav"_s)); // typed over the pick: it runs
        // Adds -crc to the two switches ticked from the start. It comes out between them, as
        // switches follow the order of the boxes and not of the clicks.
        QTest::mouseClick(find(f1, "Check4"), Qt::LeftButton);
        w.prompt.answer(cwd.filePath(u"out.mp3"_s));
        QTest::mouseClick(find(f1, "Command3"), Qt::LeftButton);
    } else {
        // The decoder's input is left empty, and the tool is then handed *.mp3 as its first
        // argument.
        w.form1->Command2_Click();
        QTest::mouseClick(find(f1, "Check9"), Qt::LeftButton);
        find<QLineEdit>(f1, "Text11")->setText(u"25"_s);
        QTest::mouseClick(find(f1, "Check13"), Qt::LeftButton);
        // A name with blanks, which has to arrive as one argument.
        w.prompt.answer(cwd.filePath(u"default.ext of file type"_s));
        QTest::mouseClick(find(f1, "Command6"), Qt::LeftButton);
    }

    QCOMPARE(w.prompt.asked.last().setup.title, encoder ? u"MP3 Output File Name"_s : u"Audio Output File Name "_s);
    // The click returns before the tool is done, so its arguments can only be read after this
    // wait.
    QTRY_VERIFY_WITH_TIMEOUT(tool.ran(), 10000);
    const QStringList expected =
        encoder ? QStringList{cwd.filePath(u"in put.wav"_s),
                              cwd.filePath(u"out.mp3"_s),
                              u"-br"_s,
                              u"112000"_s,
                              u"-crc"_s,
                              u"-sr"_s,
                              u"44100"_s}
                : QStringList{u"*.mp3"_s, cwd.filePath(u"default.ext of file type"_s), u"-fn"_s, u"25"_s, u"-wav"_s};
    QCOMPARE(tool.arguments(), expected);
    QVERIFY(w.messages.sentences.isEmpty());

    // Make Bat from the same panel writes the words of that run, quoted for sh; the input is the picker's too.
    w.prompt.answer(cwd.filePath(u"job.bat"_s));
    // Asks for a file name once more, which is why another answer was set just before.
    QTest::mouseClick(find(f1, encoder ? "Command4" : "Command7"), Qt::LeftButton);
    QCOMPARE(w.prompt.asked.last().setup.title, u"Bat File Name"_s);
    // The expected line is built from the words the tool really received, so the batch file and
    // the run cannot drift apart unnoticed.
    QString batch = shellQuoted(tool.path());
    for (const QString& word : expected)
        batch += u' ' + shellQuoted(word);
    if (encoder)
        batch.replace(u" -crc -sr"_s, u" -crc  -sr"_s); // the line keeps the switches' own blanks
    // Compared as a whole, so the file may hold this one line with its newline and nothing else.
    QCOMPARE(QString::fromUtf8(readBytes(cwd.filePath(u"job.bat"_s))), batch + u'\n');
}

void TestWindows::statusBarTellsTheRun_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("encoder");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("progress, then ready") << QByteArray("progress") << true << u"\u2068take one.mp3\u2069 is ready."_s;
    QTest::newRow("a message, then exit 1")
        << QByteArray("fail") << true
        << u"The encoder stopped: \u2068standin: <folder>/take one.wav is not a sound file this stand-in reads\u2069 (exit 1)"_s;
    // A process ended by a signal has no exit code of its own, so this sentence names the signal.
    QTest::newRow("killed") << QByteArray("kill") << false << u"The decoder was stopped by signal 9."_s;
}

void TestWindows::statusBarTellsTheRun()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, encoder);
    QFETCH(QString, outcome);
    TempCwd cwd;
    // The folder is made anew for each row, so the table can only hold a placeholder for it.
    outcome.replace(u"<folder>"_s, cwd.path());
    // Set before the run starts, because a process gets its environment at the start. The guard
    // below removes it even when a check fails and returns early, or later tests would inherit the
    // mode.
    qputenv("TOLVANE_STANDIN_MODE", mode);
    const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_STANDIN_MODE"); });
    Windows w;
    Form1* f1 = w.form1.get();
    StandIn tool(cwd.filePath(u"l3 tool.exe"_s));
    // One tool serves both directions, and the blank in its name tests that the path is started as
    // one word.
    w.settings.EncoderPath = w.settings.DecoderPath = tool.path();
    f1->show();
    // The last check, that the desktop was told nothing, holds only if the window is active when
    // the run ends.
    QVERIFY(QTest::qWaitForWindowActive(f1));
    // The status bar lies below the client area, which keeps its size; the window grows by the bar.
    QCOMPARE(f1->statusBar()->geometry().top(), f1->centralWidget()->geometry().bottom() + 1);
    // The three heights add up with nothing left over, so the bar takes no room from the fixed
    // client area.
    QCOMPARE(f1->height(), f1->menuBar()->height() + f1->centralWidget()->height() + f1->statusBar()->height());

    const CoderKind kind = encoder ? CoderKind::Encoder : CoderKind::Decoder;
    // The choice is set directly, without the picker, as path and title; the bar has to show the
    // title.
    w.form1->prompts().input(kind).choice = {cwd.filePath(u"take one.wav"_s), u"take one.wav"_s};
    w.prompt.answer(cwd.filePath(u"take one.mp3"_s));
    QTest::mouseClick(find(f1, encoder ? "Command3" : "Command6"), Qt::LeftButton);
    // The click returns while the tool runs, and the bar says what runs.
    QVERIFY(f1->statusText().startsWith(encoder ? u"Encoding \u2068take one.wav\u2069: "_s
                                                : u"Decoding \u2068take one.wav\u2069: "_s));
    // Polls with the event loop running, so progress and the end of the process can reach the bar;
    // it passes as soon as the final text appears.
    QTRY_COMPARE_WITH_TIMEOUT(f1->statusText(), outcome, 10000);
    QCOMPARE(find<QLabel>(f1, "StatusText")->text(), outcome);
    // The same text reaches assistive tools, and hovering shows the exact line that ran.
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(find(f1, "StatusText"));
    QVERIFY(label);
    QCOMPARE(label->text(QAccessible::Name), outcome);
    // The tooltip is stored as rich text, so it is turned back into plain text before the
    // comparison.
    const QString line = QTextDocumentFragment::fromHtml(f1->statusBar()->toolTip()).toPlainText();
    QCOMPARE(line, encoder ? EncoderCommandLine : DecoderCommandLine);
    QVERIFY(line.startsWith(tool.path() + u' ' + cwd.filePath(u"take one.wav"_s)));
    // The window was active all along: nothing for the desktop.
    QVERIFY(w.notifier.notes.isEmpty());
}

// Runs that end while the window is hidden (About is open) reach the desktop, and are all told on return.
void TestWindows::endsAwayFromTheWindow()
{
    TempCwd cwd;
    qputenv("TOLVANE_STANDIN_MODE", "fail");
    const auto unset = qScopeGuard([] { qunsetenv("TOLVANE_STANDIN_MODE"); });
    Windows w;
    Form1* f1 = w.form1.get();
    StandIn tool(cwd.filePath(u"l3enc.exe"_s));
    w.settings.EncoderPath = tool.path();
    f1->show();
    QVERIFY(QTest::qWaitForWindowActive(f1));
    w.form1->prompts().CommonDialog1.choice = {cwd.filePath(u"a.wav"_s), u"a.wav"_s};
    // Each of the two runs asks for an output name, so a single answer would not be enough.
    w.prompt.answerAlways(cwd.filePath(u"a.mp3"_s));
    // Attached before the first run, so that neither end can be missed.
    QSignalSpy finished(&w.jobs, &JobRunner::finished);
    f1->Command3_Click();
    // A second start straight after the first: both must be accepted and both reported.
    f1->Command3_Click();
    // Hidden before the wait below, so that both ends are handled with the window away.
    f1->hide();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);

    const QString failure = u"The encoder stopped: \u2068standin: "_s + cwd.filePath(u"a.wav"_s)
                            + u" is not a sound file this stand-in reads\u2069 (exit 1)"_s;
    // The recorder joins title and text with a bar. The two notes are the same, and both are
    // expected: equal messages are not merged.
    QCOMPARE(w.notifier.notes, QStringList(2, u"Encoder failed|"_s + failure));
    QCOMPARE(w.notifier.files, QStringList(2, QString())); // no file was made to show in its folder
    f1->show();
    // Compared right after show() with no wait, so the missed outcomes have to be in the bar by
    // then, joined by a blank.
    QCOMPARE(f1->statusText(), failure + u' ' + failure);
}

// Supplies main() with a QApplication, which the widgets need. The moc include has to follow
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
