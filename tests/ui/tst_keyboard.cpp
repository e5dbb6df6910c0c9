/*
 * Checks that the program's windows can be worked from the keyboard: Tab and Space reach the boxes
 * of the visible panel, Enter presses the focused button once, and Enter in a field or Escape
 * anywhere presses nothing. The data functions list windows, controls and keys by name; the tests
 * look them up in a fresh AllWindows, bring the window to the front, set the focus and send the
 * key. The window must be active before the focus is set or read, because Qt reports a focus
 * widget only for the active window. Effects are measured with click spies and by comparing tick
 * marks from before and after.
 */
#include "AllWindows.h"
#include "Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <vector>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Returns false if the window does not become active in time, so callers wrap it in QVERIFY and
// stop there.
bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Both ends are included: ("Check", 8, 19) gives the 12 names Check8 to Check19.
QStringList names(const char* prefix, int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list += QString::fromLatin1(prefix) + QString::number(i);
    return list;
}

// The code is kept as an int because the QKeyEvent constructor takes one; keyClick() needs it cast
// to Qt::Key.
struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
};

// Whatever is not one of the two Enter names becomes Escape, so a new key name in the tables needs
// its own branch here.
Key keyOf(const QString& name)
{
    if (name == u"Return"_s)
        return {Qt::Key_Return, Qt::NoModifier};
    // The keypad's Enter is a separate key code in Qt and carries a modifier, so a handler for
    // Return alone would miss it.
    if (name == u"keypad Enter"_s)
        return {Qt::Key_Enter, Qt::KeypadModifier};
    return {Qt::Key_Escape, Qt::NoModifier};
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tabAndSpaceReachOnlyTheShownPanel_data();
    void tabAndSpaceReachOnlyTheShownPanel();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void enterInAFieldAndEscapePressNothing_data();
    void enterInAFieldAndEscapePressNothing();
};

void TestKeyboard::initTestCase()
{
    applyAppearance(*qApp);
}

void TestKeyboard::tabAndSpaceReachOnlyTheShownPanel_data()
{
    QTest::addColumn<QStringList>("switches"); // panel buttons pressed before the walk
    QTest::addColumn<QStringList>("reached");  // the boxes that Tab reaches and Space toggles, in order
    QTest::newRow("start-up, decoder covered") << QStringList() << names("Check", 1, 7);
    QTest::newRow("Decoder shown") << QStringList{u"Command2"_s} << names("Check", 8, 19);
    // Going to the decoder and back must restore the first walk, with nothing of the decoder panel
    // left in the Tab order.
    QTest::newRow("Encoder again") << QStringList{u"Command2"_s, u"Command1"_s} << names("Check", 1, 7);
}

// Tab round the whole window, Space on every box the focus lands on: only boxes the user can see change.
void TestKeyboard::tabAndSpaceReachOnlyTheShownPanel()
{
    QFETCH(QStringList, switches);
    QFETCH(QStringList, reached);
    AllWindows w;
    QWidget* form1 = w.form1.get();
    for (const QString& button : switches)
        AllWindows::find<QPushButton>(form1, button)->click();
    QVERIFY(activate(form1));
    // Whatever has the focus on activation marks the start. The walk stops on coming back to it
    // before any Space is sent, so the boxes expected must lie after it.
    QWidget* start = QApplication::focusWidget();
    QVERIFY(start);

    // Taken after the panel buttons were pressed and before the first Space, in the same order as
    // `boxes`, so that before[i] belongs to boxes[i].
    QList<Qt::CheckState> before;
    const QStringList boxes = names("Check", 1, 19);
    for (const QString& box : boxes)
        before += AllWindows::find<QCheckBox>(form1, box)->checkState();
    QStringList toggled;
    // The limit ends the walk if the focus gets caught somewhere and never returns to the start.
    for (int i = 0; i < 100; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        if (focus == start)
            break;
        if (auto* box = qobject_cast<QCheckBox*>(focus)) {
            QTest::keyClick(box, Qt::Key_Space);
            toggled += box->objectName();
        }
    }
    // Compares order as well as membership, so a box visited twice or out of turn fails too.
    QCOMPARE(toggled, reached);
    // Every box that was not reached keeps its tick; the header rule may untick reached ones only.
    for (qsizetype i = 0; i < boxes.size(); ++i) {
        if (!reached.contains(boxes[i]))
            QCOMPARE(AllWindows::find<QCheckBox>(form1, boxes[i])->checkState(), before[i]);
    }
}

void TestKeyboard::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    const QList<std::pair<QString, QStringList>> buttons{
        {u"Form1"_s,
         {u"Command1"_s, u"Command2"_s, u"Command8"_s, u"Command5"_s, u"Command9"_s, u"Command3"_s, u"Command4"_s,
          u"Command10"_s, u"Command6"_s, u"Command7"_s}},
        {u"Form2"_s, {u"Command2"_s, u"Command1"_s}},
        {u"Form3"_s, {u"Command1"_s, u"Command2"_s, u"Command3"_s, u"Command4"_s}},
    };
    for (const auto& [window, list] : buttons) {
        for (const QString& button : list) {
            // 16 buttons with two keys each make 32 rows.
            for (const QString& key : {u"Return"_s, u"keypad Enter"_s})
                QTest::addRow("%s.%s, %s", qPrintable(window), qPrintable(button), qPrintable(key))
                    << window << button << key;
        }
    }
}

void TestKeyboard::enterPressesTheFocusedButton()
{
    QFETCH(QString, window);
    QFETCH(QString, button);
    QFETCH(QString, key);
    AllWindows w;
    QWidget* top = w.window(window);
    auto* target = AllWindows::find<QPushButton>(top, button);
    if (target->parentWidget()->objectName() == u"Frame2"_s)
        w.form1->Command2_Click(); // the Decoder panel's buttons, where the user can reach them
    QVERIFY(activate(top));
    target->setFocus(Qt::TabFocusReason);
    // A widget that cannot take the focus ignores setFocus(), and the key would then prove nothing
    // about it.
    QCOMPARE(QApplication::focusWidget(), target);
    // Connected after the panel switch above, so only what the key causes is counted.
    QSignalSpy clicked(target, &QAbstractButton::clicked);

    const Key k = keyOf(key);
    QTest::keyClick(target, Qt::Key(k.key), k.modifiers);
    QCOMPARE(clicked.count(), 1);
    // A held key repeats its press events; like Space, it presses the button once.
    QKeyEvent repeat(QEvent::KeyPress, k.key, k.modifiers, QString(), true);
    QApplication::sendEvent(target, &repeat);
    QCOMPARE(clicked.count(), 1);
}

void TestKeyboard::enterInAFieldAndEscapePressNothing_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    const QList<std::pair<QString, QStringList>> fields{
        {u"Form1"_s, {u"Text14"_s, u"Text3"_s, u"Text5"_s, u"Check1"_s, u"Check2"_s, u"Text15"_s, u"Text11"_s}},
        {u"Form3"_s, {u"Text1"_s, u"Text2"_s, u"Text3"_s, u"Text4"_s}},
    };
    for (const auto& [window, list] : fields) {
        for (const QString& control : list) {
            // 11 controls with three keys make 33 rows, and the Escape rows for buttons below add
            // 6.
            for (const QString& key : {u"Return"_s, u"keypad Enter"_s, u"Escape"_s})
                QTest::addRow("%s.%s, %s", qPrintable(window), qPrintable(control), qPrintable(key))
                    << window << control << key;
        }
    }
    // Escape on a button is no cancel either.
    const QList<std::pair<QString, QString>> buttons{{u"Form1"_s, u"Command3"_s}, {u"Form1"_s, u"Command5"_s},
                                                     {u"Form2"_s, u"Command2"_s}, {u"Form2"_s, u"Command1"_s},
                                                     {u"Form3"_s, u"Command3"_s}, {u"Form3"_s, u"Command4"_s}};
    // Only Escape is listed for buttons, since Enter on a focused button is meant to press it.
    for (const auto& [window, button] : buttons)
        QTest::addRow("%s.%s, Escape", qPrintable(window), qPrintable(button)) << window << button << u"Escape"_s;
}

void TestKeyboard::enterInAFieldAndEscapePressNothing()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, key);
    AllWindows w;
    QWidget* top = w.window(window);
    QWidget* target = AllWindows::find(top, control);
    if (target->parentWidget()->objectName() == u"Frame2"_s)
        w.form1->Command2_Click();
    // A known text, set before the key is sent, shows afterwards whether the key changed or
    // cleared the field.
    if (auto* field = qobject_cast<QLineEdit*>(target))
        field->setText(u"typed"_s);
    QVERIFY(activate(top));
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);

    // A QSignalSpy cannot be copied, so the vector holds pointers. Entry i watches buttons[i],
    // which the check after the key press relies on.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    QList<Qt::CheckState> ticks;
    // Takes in check boxes as well as push buttons, at any depth in the window, because a key
    // could press a button far from the focused field.
    const QList<QAbstractButton*> buttons = top->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
        if (auto* box = qobject_cast<QCheckBox*>(button))
            ticks += box->checkState();
        // No window has a default button.
        if (auto* push = qobject_cast<QPushButton*>(button))
            QVERIFY2(!push->isDefault() && !push->autoDefault(), qPrintable(push->objectName()));
    }

    const Key k = keyOf(key);
    QTest::keyClick(target, Qt::Key(k.key), k.modifiers);
    for (qsizetype i = 0; i < buttons.size(); ++i)
        QVERIFY2(spies[i]->isEmpty(), qPrintable(buttons[i]->objectName()));
    QList<Qt::CheckState> after;
    for (QAbstractButton* button : buttons) {
        if (auto* box = qobject_cast<QCheckBox*>(button))
            after += box->checkState();
    }
    // Catches a box whose state changed without a clicked signal, which the spies would miss.
    QCOMPARE(after, ticks);
    // Escape closes a QDialog by default; here the window must stay open.
    QVERIFY(top->isVisible());
    // Neither a file prompt nor a message may have come up as a side effect of the key.
    QVERIFY(w.prompt.asked.isEmpty());
    QVERIFY(w.messages.sentences.isEmpty());
    if (auto* field = qobject_cast<QLineEdit*>(target))
        QCOMPARE(field->text(), u"typed"_s);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
