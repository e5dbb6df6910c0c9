/*
 * Turns a table of control specs into Qt widgets under one client widget and gives them a keyboard
 * order. buildControls goes through the table twice, frames first, and passes each spec to create,
 * which takes an option's caption, tick and text from the option tables instead of the spec. The
 * window's object name must be set before that, as it selects the screen reader names. The hash it
 * returns also serves the build itself, to find parent frames and tab neighbours. setInFocusChain
 * works on a finished panel and keeps what it must remember on the widgets themselves.
 */
#include "Layout.h"

#include "Appearance.h"
#include "Art.h"
#include "CoderOptions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include <algorithm>
#include <optional>
#include <vector>

namespace Tolvane {

namespace {

// What each control is for, as a screen reader says it. The visible captions stay as the windows were
// designed; where there is one, the name still holds it, so what is heard matches what is seen.
constexpr struct
{
    // Window and control together form the key, since a name such as Command1 occurs in several
    // windows with a different meaning in each.
    QStringView window;
    QStringView control;
    // Kept in the source language: the macro only marks the text for extraction. buildControls
    // translates it later and must use the same context, "Tolvane", or the lookup finds nothing.
    const char* name;
} AccessibleNames[] = {
    {u"Form1", u"Command1", QT_TRANSLATE_NOOP("Tolvane", "Encoder: show the Encoder panel")},
    {u"Form1", u"Command2", QT_TRANSLATE_NOOP("Tolvane", "Decoder: show the Decoder panel")},
    {u"Form1", u"Command8", QT_TRANSLATE_NOOP("Tolvane", "About Tolvane")},
    {u"Form1", u"Command5", QT_TRANSLATE_NOOP("Tolvane", "Exit Tolvane")},
    {u"Form1", u"Picture1", QT_TRANSLATE_NOOP("Tolvane", "Tolvane picture")},
    {u"Form1", u"Frame1", QT_TRANSLATE_NOOP("Tolvane", "Encoder panel")},
    {u"Form1", u"Frame2", QT_TRANSLATE_NOOP("Tolvane", "Decoder panel")},
    {u"Form1", u"Text14", QT_TRANSLATE_NOOP("Tolvane", "WAV input file")},
    {u"Form1", u"Command9", QT_TRANSLATE_NOOP("Tolvane", "Choose the WAV input file")},
    {u"Form1", u"Text1", QT_TRANSLATE_NOOP("Tolvane", "Encoder batch input")},
    {u"Form1", u"Check1", QT_TRANSLATE_NOOP("Tolvane", "-br: total bitrate, 8000 to 256000")},
    {u"Form1", u"Text3", QT_TRANSLATE_NOOP("Tolvane", "Total bitrate in bit/s")},
    {u"Form1", u"Check2", QT_TRANSLATE_NOOP("Tolvane", "-dm: down-mix stereo to mono")},
    {u"Form1", u"Check3", QT_TRANSLATE_NOOP("Tolvane", "-hq: high quality, reduced speed")},
    {u"Form1", u"Check4", QT_TRANSLATE_NOOP("Tolvane", "-crc: enable MPEG 1/2 CRC checking")},
    {u"Form1", u"Check5", QT_TRANSLATE_NOOP("Tolvane", "-sr: sample rate of the WAV input file")},
    {u"Form1", u"Text4", QT_TRANSLATE_NOOP("Tolvane", "Sample rate in Hz")},
    {u"Form1", u"Check6", QT_TRANSLATE_NOOP("Tolvane", "-tfs: swap the byte order of a headerless input file")},
    {u"Form1", u"Check7", QT_TRANSLATE_NOOP("Tolvane", "-tfc: channels of a headerless input file")},
    {u"Form1", u"Text5", QT_TRANSLATE_NOOP("Tolvane", "Number of channels")},
    {u"Form1", u"Command3", QT_TRANSLATE_NOOP("Tolvane", "Encode It: choose the MP3 output file and encode")},
    {u"Form1", u"Command4", QT_TRANSLATE_NOOP("Tolvane", "Make Bat: write the encoder's command into a batch file")},
    {u"Form1", u"Text15", QT_TRANSLATE_NOOP("Tolvane", "MP3 input file")},
    {u"Form1", u"Command10", QT_TRANSLATE_NOOP("Tolvane", "Choose the MP3 input file")},
    {u"Form1", u"Text8", QT_TRANSLATE_NOOP("Tolvane", "Decoder batch input")},
    {u"Form1", u"Check8", QT_TRANSLATE_NOOP("Tolvane", "-fb: begin decoding with frame")},
    {u"Form1", u"Text10", QT_TRANSLATE_NOOP("Tolvane", "First frame to decode")},
    {u"Form1", u"Check9", QT_TRANSLATE_NOOP("Tolvane", "-fn: decode this many frames")},
    {u"Form1", u"Text11", QT_TRANSLATE_NOOP("Tolvane", "Number of frames to decode")},
    {u"Form1", u"Check10", QT_TRANSLATE_NOOP("Tolvane", "-sa: search again after loss of synchronization")},
    {u"Form1", u"Check11", QT_TRANSLATE_NOOP("Tolvane", "-ff: search for a free-format bitstream")},
    {u"Form1", u"Check12", QT_TRANSLATE_NOOP("Tolvane", "-snd: write a SND header")},
    {u"Form1", u"Check13", QT_TRANSLATE_NOOP("Tolvane", "-wav: write a WAV header")},
    {u"Form1", u"Check14", QT_TRANSLATE_NOOP("Tolvane", "-aif: write an AIFF header")},
    {u"Form1", u"Check15", QT_TRANSLATE_NOOP("Tolvane", "-aic: write an AIFC header")},
    {u"Form1", u"Check16", QT_TRANSLATE_NOOP("Tolvane", "-h24: write 24-bit hex output")},
    {u"Form1", u"Check17", QT_TRANSLATE_NOOP("Tolvane", "-ign: ignore error messages")},
    {u"Form1", u"Check18", QT_TRANSLATE_NOOP("Tolvane", "-sti: read the input from standard input")},
    {u"Form1", u"Check19", QT_TRANSLATE_NOOP("Tolvane", "-sto: write the output to standard output")},
    {u"Form1", u"Command6", QT_TRANSLATE_NOOP("Tolvane", "Decode It: choose the output file and decode")},
    {u"Form1", u"Command7", QT_TRANSLATE_NOOP("Tolvane", "Make Bat: write the decoder's command into a batch file")},

    {u"Form2", u"Command2", QT_TRANSLATE_NOOP("Tolvane", "Back to Tolvane")},
    {u"Form2", u"Command1", QT_TRANSLATE_NOOP("Tolvane", "Exit Tolvane")},

    {u"Form3", u"Command1", QT_TRANSLATE_NOOP("Tolvane", "Choose the encoder program, l3enc.exe")},
    {u"Form3", u"Text1", QT_TRANSLATE_NOOP("Tolvane", "Encoder program, l3enc.exe")},
    {u"Form3", u"Command2", QT_TRANSLATE_NOOP("Tolvane", "Choose the decoder program, l3dec.exe")},
    {u"Form3", u"Text2", QT_TRANSLATE_NOOP("Tolvane", "Decoder program, l3dec.exe")},
    {u"Form3", u"Picture1", QT_TRANSLATE_NOOP("Tolvane", "Tolvane picture")},
    {u"Form3", u"Text3", QT_TRANSLATE_NOOP("Tolvane", "Your name")},
    {u"Form3", u"Text4", QT_TRANSLATE_NOOP("Tolvane", "Your e-mail address")},
    {u"Form3", u"Command3", QT_TRANSLATE_NOOP("Tolvane", "Save Settings")},
    {u"Form3", u"Command4", QT_TRANSLATE_NOOP("Tolvane", "Close Without Saving")},
};

// Enter on a focused button presses it, as Space does. Buttons never take Enter as a window's default
// button, so Enter in a field and Escape still press nothing.
class EnterPressesButton : public QObject
{
public:
    using QObject::QObject;

protected:
    // Sees each event before the button does: true swallows it, false lets the button handle it,
    // which is how Space keeps working. The cast to QAbstractButton below is unchecked, so install
    // this filter on buttons only.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the keypad carries KeypadModifier, so that bit is masked out first. Ctrl+Enter
        // still leaves a bit set and is passed on.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)))
            return false;
        // One press per key press, as with Space: a held key does not repeat the action.
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton*>(watched)->click();
        // Repeats end here too, although they click nothing; passed on, they could travel up to
        // the parent widgets.
        return true;
    }
};

// A row answers both to the name of its check box and to that of its value field. Encoder rows are
// searched first, and the first match wins.
std::optional<OptionRow> optionRowOf(QStringView box)
{
    // As spans the two tables have the same type, so one loop serves both whatever their lengths.
    for (const auto& rows :
         {std::span<const OptionRow>(EncoderOptionRows), std::span<const OptionRow>(DecoderOptionRows)}) {
        for (const OptionRow& row : rows) {
            // An option without a value has an empty valueField; the extra test keeps it from
            // matching an empty name.
            if (row.box == box || (!row.valueField.isEmpty() && row.valueField == box))
                return row;
        }
    }
    return std::nullopt;
}

// The parent owns the widget returned. Name, position and visibility are left to buildControls.
// One buttonKeys object serves all buttons, as it holds no state.
QWidget* create(const ControlSpec& control, QWidget* parent, QObject* buttonKeys)
{
    // Only the two option kinds are looked up. For the others row stays empty and the spec's own
    // caption is used.
    const std::optional<OptionRow> row =
        control.kind == ControlKind::OptionBox || control.kind == ControlKind::ValueField ? optionRowOf(control.name)
                                                                                          : std::nullopt;
    const QString caption = control.caption.toString();
    switch (control.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        // Within a dialog, a push button is auto-default unless told otherwise, and Enter in a
        // field could then press it.
        button->setAutoDefault(false);
        button->installEventFilter(buttonKeys);
        return button;
    }
    case ControlKind::OptionBox: {
        // Every option box or value field in a layout needs a row in the option tables, because
        // the row is dereferenced right after this.
        Q_ASSERT(row);
        auto* box = new QCheckBox(row->caption.toString(), parent);
        box->setChecked(row->ticked);
        return box;
    }
    case ControlKind::ValueField:
        Q_ASSERT(row);
        return new QLineEdit(row->valueText.toString(), parent);
    case ControlKind::TextField:
        return new QLineEdit(caption, parent);
    case ControlKind::Label:
        return new QLabel(caption, parent);
    case ControlKind::WrappedLabel: {
        auto* label = new QLabel(caption, parent);
        label->setWordWrap(true);
        // A QLabel centres its text vertically by default. From the top, the first line stays in
        // place however many lines the wrapping gives.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::Picture: {
        auto* picture = new QLabel(parent);
        picture->setPixmap(tolvanePicture());
        return picture;
    }
    case ControlKind::Frame: {
        auto* frame = new QGroupBox(caption, parent);
        // Opaque, so the panel on top hides the one beneath.
        frame->setAutoFillBackground(true);
        return frame;
    }
    }
    // Every kind returns from its own case. As there is no default label, a compiler can warn
    // about a new kind that has none.
    return nullptr;
}

// A hidden control is left out even if its kind takes input. buildControls then sets it to
// NoFocus, so showing it later does not by itself bring it into the tab order.
bool takesFocus(const ControlSpec& control)
{
    return !control.hidden && control.kind != ControlKind::Frame && control.kind != ControlKind::Label
           && control.kind != ControlKind::WrappedLabel && control.kind != ControlKind::Picture;
}

} // namespace

// Null is an ordinary result, and buildControls then sets no name. Otherwise the pointer is to a
// string literal and stays valid for the whole run.
const char* accessibleNameOf(QStringView window, QStringView control)
{
    for (const auto& entry : AccessibleNames) {
        if (entry.window == window && entry.control == control)
            return entry.name;
    }
    return nullptr;
}

// While a widget is out of the chain, its former policy waits in a dynamic property. Repeating a
// call changes nothing: a second removal finds NoFocus and leaves the kept policy alone, and a
// second return finds no property. Labels and others that never took focus get no property, so
// they stay out.
void setInFocusChain(QWidget* panel, bool inChain)
{
    static constexpr char KeptPolicy[] = "tolvaneFocusPolicy";
    // The search is recursive, so nested controls are covered, but the panel's own policy is not
    // touched.
    for (QWidget* widget : panel->findChildren<QWidget*>()) {
        if (!inChain && widget->focusPolicy() != Qt::NoFocus) {
            widget->setProperty(KeptPolicy, int(widget->focusPolicy()));
            widget->setFocusPolicy(Qt::NoFocus);
        } else if (const QVariant kept = widget->property(KeptPolicy); inChain && kept.isValid()) {
            widget->setFocusPolicy(Qt::FocusPolicy(kept.toInt()));
            // Setting an invalid QVariant removes the property, so a later call cannot restore an
            // outdated policy.
            widget->setProperty(KeptPolicy, QVariant());
        }
    }
}

// Names must be unique within a layout: the hash holds one widget per name, and a second one would
// take the first one's place in the focus steps below.
QHash<QString, QWidget*> buildControls(QWidget* client, std::span<const ControlSpec> layout)
{
    // The client must already sit in its window, as window() looks up the ancestors it has at this
    // moment.
    QWidget* window = client->window();
    // On the window itself: a platform theme may replace the application's font at any time, and the fixed
    // layout only holds in the font it was measured for.
    window->setFont(layoutFont());
    const QString windowName = window->objectName();
    // Owned by the client, like the buttons it watches.
    auto* buttonKeys = new EnterPressesButton(client);
    QHash<QString, QWidget*> controls;
    // Frames first, so the controls inside have their parent.
    for (bool frames : {true, false}) {
        for (const ControlSpec& control : layout) {
            if ((control.kind == ControlKind::Frame) != frames)
                continue;
            // A frame may stand inside another, but only one listed earlier, since frames are
            // created in table order.
            QWidget* parent = control.frame.isEmpty() ? client : controls.value(control.frame.toString());
            Q_ASSERT(parent);
            QWidget* widget = create(control, parent, buttonKeys);
            widget->setObjectName(control.name.toString());
            if (const char* name = accessibleNameOf(windowName, control.name))
                widget->setAccessibleName(QCoreApplication::translate("Tolvane", name));
            // Twips are rounded to the nearest pixel: 100 becomes (100 + 7) / 15 = 7. Position and
            // size are rounded separately, so left 100 and width 100 end at 14, though 200 twips
            // alone would give 13.
            widget->setGeometry(pixelRect(control));
            // Needed for shown controls as well: a child added to a window already on screen stays
            // hidden until it is shown.
            widget->setVisible(!control.hidden);
            controls.insert(widget->objectName(), widget);
        }
    }

    std::vector<const ControlSpec*> chain;
    for (const ControlSpec& control : layout) {
        QWidget* widget = controls.value(control.name.toString());
        if (takesFocus(control))
            chain.push_back(&control);
        else
            widget->setFocusPolicy(Qt::NoFocus);
    }
    // The sort is not stable, so controls that need a fixed order must have different tab values.
    // Gaps between values do no harm.
    std::sort(chain.begin(), chain.end(), [](auto* a, auto* b) { return a->tab < b->tab; });
    // Each call puts the second widget right behind the first, so the pairs must go from front to
    // back: tabs 0, 2 and 5 are linked as 0 to 2, then 2 to 5.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(controls.value(chain[i - 1]->name.toString()), controls.value(chain[i]->name.toString()));
    if (!chain.empty())
        controls.value(chain.front()->name.toString())->setFocus(Qt::OtherFocusReason);
    return controls;
}

} // namespace Tolvane
