#pragma once

#include <QHash>
#include <QRect>
#include <QString>
#include <QStringView>

#include <span>

class QWidget;

namespace Tolvane {

// OptionBox and ValueField are an option's check box and value field: caption, tick and design text
// come from the option tables, so they have a single source.
enum class ControlKind { Button, OptionBox, ValueField, TextField, Label, WrappedLabel, Picture, Frame };

// One control of a window as the designer gave it: twips, and a place in the focus order.
struct ControlSpec
{
    ControlKind kind;
    QStringView name;
    QStringView caption;
    int left;
    int top;
    int width;
    int height;
    int tab;
    QStringView frame = {}; // the frame the position is relative to; empty for the window itself
    bool hidden = false;
};

inline constexpr int TwipsPerPixel = 15;

constexpr int pixels(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

inline QRect pixelRect(const ControlSpec& c)
{
    return {pixels(c.left), pixels(c.top), pixels(c.width), pixels(c.height)};
}

// Creates every control under `client`, named, placed, captioned and given the name a screen reader says, and
// chains the focus order by tab index. The window gets the font the layout was measured for, and Enter on a
// focused button presses it, as Space does. Returns the controls by name.
QHash<QString, QWidget*> buildControls(QWidget* client, std::span<const ControlSpec> layout);

// What a screen reader calls a control of a window, untranslated; null where the control's own text says it.
const char* accessibleNameOf(QStringView window, QStringView control);

// Takes a panel's controls out of the focus chain, or puts them back with the focus they took before.
void setInFocusChain(QWidget* panel, bool inChain);

} // namespace Tolvane
