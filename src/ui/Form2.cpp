/*
 * Builds a fixed-size window from a table of controls and turns each way of leaving it into a
 * signal. The two button slots and the close event only emit; none of them hides the window or
 * ends the program. That is left to whoever is connected to the signals.
 */
#include "Form2.h"

#include "Layout.h"
#include "Version.h"

#include <QAbstractButton>
#include <QCloseEvent>

namespace Tolvane {

namespace {

using K = ControlKind;

// The constructor looks the buttons up by the names given here, so a renamed row must be renamed
// there too; otherwise the lookup yields null and that button's click is never connected. The
// version macro has to expand to a string literal, as it is joined to the text before it.
constexpr ControlSpec Controls[] = {
    {K::WrappedLabel, u"Label1",
     u"This program is entended to be use as a front end for the programs L3enc.exe and L3dec.exe.  "
     u"It is compatable with  l3enc V2.61 ISO/MPEG Audio Layer 3 Software Only Encoder and l3dec V2.60 "
     u"ISO/MPEG Audio Layer III Software Only Decoder.  "
     u"Use of this  front end with any other encoder / decoder is not garanteed to produce usable files "
     u"or be stable enough to run properly.",
     240, 120, 5205, 1335, 0},
    // The program's name, and which version this is.
    {K::Label, u"Label2", u"Tolvane " TOLVANE_VERSION, 240, 1800, 5175, 255, 1},
    {K::Button, u"Command2", u"Back to Tolvane", 960, 2160, 2175, 375, 2},
    {K::Button, u"Command1", u"Exit", 3600, 2160, 1095, 375, 3},
};

} // namespace

Form2::Form2(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About Tolvane"));
    const auto controls = buildControls(this, Controls);
    connect(qobject_cast<QAbstractButton*>(controls.value(QStringLiteral("Command2"))), &QAbstractButton::clicked, this,
            &Form2::Command2_Click);
    connect(qobject_cast<QAbstractButton*>(controls.value(QStringLiteral("Command1"))), &QAbstractButton::clicked, this,
            &Form2::Command1_Click);
    const QSize size(pixels(5670), pixels(2640));
    setFixedSize(size);
    // The position is in screen coordinates even with a parent, because Qt::Window makes this a
    // top-level window.
    setGeometry(QRect(QPoint(pixels(2190), pixels(1695)), size));
}

void Form2::Command2_Click()
{
    Q_EMIT backRequested();
}

void Form2::Command1_Click()
{
    Q_EMIT exitRequested();
}

void Form2::closeEvent(QCloseEvent* event)
{
    // Closing through the frame returns to the main window; otherwise it would stay hidden for good.
    event->ignore();
    Q_EMIT backRequested();
}

} // namespace Tolvane
