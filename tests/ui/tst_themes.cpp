#include "AllWindows.h"
#include "Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

using namespace Tolvane;
using namespace Qt::StringLiterals;

namespace {

// Where a control's text is wider or taller than the control, one line each.
QStringList clipped(QWidget* window)
{
    QStringList found;
    const auto check = [&](QWidget* widget, int needed, int neededHeight) {
        if (needed > widget->width() || neededHeight > widget->height())
            found += widget->objectName() + u": needs "_s + QString::number(needed) + u'x'
                     + QString::number(neededHeight) + u", has "_s + QString::number(widget->width()) + u'x'
                     + QString::number(widget->height());
    };
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        const QFontMetrics fm(button->font());
        // A check box needs its indicator beside the text; a push button a little room at each side.
        const int needed =
            qobject_cast<QCheckBox*>(button) ? button->sizeHint().width() : fm.horizontalAdvance(button->text()) + 6;
        check(button, needed, fm.height());
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->objectName() == u"StatusText"_s)
            continue;
        if (label->wordWrap())
            check(label, 0, label->heightForWidth(label->width()));
        else
            check(label, label->sizeHint().width(), label->sizeHint().height());
    }
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->isHidden()) // the hidden fields were never meant to show their text
            continue;
        const QFontMetrics fm(field->font());
        check(field, fm.horizontalAdvance(field->text()) + 6, fm.height());
    }
    for (QGroupBox* frame : window->findChildren<QGroupBox*>())
        check(frame, QFontMetrics(frame->font()).horizontalAdvance(frame->title()) + 12, 0);
    return found;
}

} // namespace

class TestThemes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void themeFontChangesNothing_data();
    void themeFontChangesNothing();
};

void TestThemes::initTestCase()
{
    applyAppearance(*qApp);
}

void TestThemes::cleanup()
{
    applyAppearance(*qApp);
    for (const char* kind : {"QPushButton", "QCheckBox", "QLabel", "QLineEdit", "QGroupBox", "QMenuBar"})
        QApplication::setFont(layoutFont(), kind);
}

void TestThemes::themeFontChangesNothing_data()
{
    QTest::addColumn<bool>("afterWindows"); // the theme sets its font once the windows exist
    QTest::addColumn<bool>("perKind");      // as KDE does: a font for each kind of widget
    QTest::addColumn<QFont>("font");
    QFont wide(u"DejaVu Sans"_s, 12);
    QFont bold(u"DejaVu Serif"_s, 10, QFont::Bold, true);
    bold.setLetterSpacing(QFont::PercentageSpacing, 120);
    QTest::newRow("wide, before the windows") << false << false << wide;
    QTest::newRow("wide, after the windows") << true << false << wide;
    QTest::newRow("bold italic spaced, after") << true << false << bold;
    QTest::newRow("per kind, before") << false << true << wide;
    QTest::newRow("per kind, after") << true << true << bold;
}

// A platform theme replaces the application's font, before the windows are built or while they are open; the
// windows keep the font their fixed layout was measured for, and no caption is cut.
void TestThemes::themeFontChangesNothing()
{
    QFETCH(bool, afterWindows);
    QFETCH(bool, perKind);
    QFETCH(QFont, font);
    const auto theme = [&] {
        if (perKind) {
            for (const char* kind : {"QPushButton", "QCheckBox", "QLabel", "QLineEdit", "QGroupBox", "QMenuBar"})
                QApplication::setFont(font, kind);
        } else {
            QApplication::setFont(font);
        }
    };
    if (!afterWindows)
        theme();
    AllWindows w;
    for (QWidget* window : w.all())
        window->show();
    if (afterWindows)
        theme();
    const QFont expected = layoutFont();
    for (QWidget* window : w.all()) {
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (qobject_cast<QMenu*>(widget)) // a menu opens a window of its own, in the desktop's font
                continue;
            const QFont used = widget->font();
            QVERIFY2(used.family() == expected.family() && used.pixelSize() == expected.pixelSize()
                         && used.weight() == expected.weight() && used.italic() == expected.italic()
                         && used.letterSpacing() == expected.letterSpacing(),
                     qPrintable(window->objectName() + u'.' + widget->objectName() + u": "_s + used.toString()));
        }
        const QStringList cut = clipped(window);
        QVERIFY2(cut.isEmpty(), qPrintable(window->objectName() + u": "_s + cut.join(u"; "_s)));
    }
    // The menu bar sits above the fixed client area at its own height.
    QVERIFY(w.form1->menuBar()->height() >= QFontMetrics(expected).height());
}

QTEST_MAIN(TestThemes)
#include "tst_themes.moc"
