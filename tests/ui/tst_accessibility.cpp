/*
 * Checks what the windows tell assistive technology through Qt's accessibility tree. One test
 * walks the tree below a window, gathering a count, problems and names into a Walk that it judges
 * afterwards. The other looks up single controls and compares both their accessible name and the
 * text they show. Each data row builds its own AllWindows, and the appearance is applied once
 * before the first row.
 */
#include "AllWindows.h"
#include "Appearance.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Roles a user acts on or must be told about; static text is named by the text it shows.
bool isControl(QAccessible::Role role)
{
    // A role missing from this list is neither counted nor checked for a name, but walk still
    // descends into its children.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::Graphic:
    case QAccessible::Grouping:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

struct Walk
{
    QStringList problems;
    // Keyed by the trimmed accessible name, with one description per control, so a list longer
    // than one is a clash.
    QMap<QString, QStringList> byName; // controls that share a name
    int controls = 0;
};

QString describe(QAccessibleInterface* face)
{
    // An interface need not have a QObject behind it, so the accessible name stands in when there
    // is no object name to report.
    const QObject* object = face->object();
    return object && !object->objectName().isEmpty() ? object->objectName() : face->text(QAccessible::Name);
}

// Every control below `face`: named, and not only after the group it sits in.
void walk(QAccessibleInterface* face, const QString& group, Walk& result)
{
    for (int i = 0; i < face->childCount(); ++i) {
        QAccessibleInterface* child = face->child(i);
        if (!child)
            continue;
        const QString name = child->text(QAccessible::Name).trimmed();
        const QAccessible::Role role = child->role();
        if (isControl(role)) {
            // The empty name is tested first, so a nameless control in a nameless group is
            // reported once. The comparison ignores case: in a group called "Input", a control
            // called "input" tells the listener nothing new and is a problem.
            ++result.controls;
            if (name.isEmpty())
                result.problems += describe(child) + u" has no name"_s;
            else if (!group.isEmpty() && name.compare(group, Qt::CaseInsensitive) == 0)
                result.problems += describe(child) + u" is named only after its group"_s;
            result.byName[name] += describe(child);
        }
        // A grouping hands its own name down and replaces the outer one, while any other element
        // passes on the name it was given. A control nested in plain containers is therefore still
        // compared with its nearest enclosing group.
        walk(child, role == QAccessible::Grouping ? name : group, result);
    }
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyControlNamed_data();
    void everyControlNamed();
    void namesSayWhatFor_data();
    void namesSayWhatFor();
};

void TestAccessibility::initTestCase()
{
    applyAppearance(*qApp);
}

void TestAccessibility::everyControlNamed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("switched"); // the Decoder panel shown
    // A floor rather than an exact count. Without it, a tree that came out empty would pass the
    // name checks with nothing looked at.
    QTest::addColumn<int>("atLeast");   // controls in the tree
    QTest::newRow("main") << u"Form1"_s << false << 48;
    QTest::newRow("main, decoder shown") << u"Form1"_s << true << 48;
    QTest::newRow("about") << u"Form2"_s << false << 2;
    QTest::newRow("setup") << u"Form3"_s << false << 9;
}

void TestAccessibility::everyControlNamed()
{
    QFETCH(QString, window);
    QFETCH(bool, switched);
    QFETCH(int, atLeast);
    AllWindows w;
    // The switch comes before the window is shown and walked, so the walk sees the panels in their
    // final state.
    if (switched)
        w.form1->Command2_Click();
    QWidget* top = w.window(window);
    top->show();
    QVERIFY(QTest::qWaitForWindowExposed(top));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(top);
    QVERIFY(face);
    Walk result;
    walk(face, {}, result);
    QVERIFY2(result.controls >= atLeast, qPrintable(QString::number(result.controls)));
    QVERIFY2(result.problems.isEmpty(), qPrintable(result.problems.join(u"; "_s)));
    // Two controls of one name leave the listener guessing which is which.
    for (auto it = result.byName.cbegin(); it != result.byName.cend(); ++it)
        QVERIFY2(it->size() == 1, qPrintable(it.key() + u": "_s + it->join(u", "_s)));
}

void TestAccessibility::namesSayWhatFor_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    // For a button this is its text, for a line edit its content. Checking it beside the name
    // shows that the spoken name was added without changing what is on screen.
    QTest::addColumn<QString>("caption"); // what the window shows, unchanged
    QTest::addColumn<QString>("name");
    QTest::newRow("encoder picker") << u"Form1"_s << u"Command9"_s << u"..."_s << u"Choose the WAV input file"_s;
    QTest::newRow("encoder input") << u"Form1"_s << u"Text14"_s << QString() << u"WAV input file"_s;
    QTest::newRow("decoder picker") << u"Form1"_s << u"Command10"_s << u"..."_s << u"Choose the MP3 input file"_s;
    QTest::newRow("decoder input") << u"Form1"_s << u"Text15"_s << QString() << u"MP3 input file"_s;
    QTest::newRow("bitrate value") << u"Form1"_s << u"Text3"_s << u"112000"_s << u"Total bitrate in bit/s"_s;
    QTest::newRow("panel switch") << u"Form1"_s << u"Command1"_s << u"Encoder"_s
                                  << u"Encoder: show the Encoder panel"_s;
    QTest::newRow("encoder program") << u"Form3"_s << u"Command1"_s << u"..."_s
                                     << u"Choose the encoder program, l3enc.exe"_s;
    QTest::newRow("name") << u"Form3"_s << u"Text3"_s << QString() << u"Your name"_s;
    QTest::newRow("e-mail") << u"Form3"_s << u"Text4"_s << QString() << u"Your e-mail address"_s;
    QTest::newRow("about exit") << u"Form2"_s << u"Command1"_s << u"Exit"_s << u"Exit Tolvane"_s;
}

void TestAccessibility::namesSayWhatFor()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QString, name);
    AllWindows w;
    QWidget* widget = AllWindows::find(w.window(window), control);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face);
    QCOMPARE(face->text(QAccessible::Name), name);
    // Rows may name only buttons and line edits, as a widget that is not a button is taken to be a
    // line edit.
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        QCOMPARE(button->text(), caption);
    else
        QCOMPARE(qobject_cast<QLineEdit*>(widget)->text(), caption);
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
