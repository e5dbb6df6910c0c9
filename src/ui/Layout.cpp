#include "Layout.h"

#include "Art.h"
#include "CoderOptions.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <vector>

namespace Tolvane {

namespace {

std::optional<OptionRow> optionRowOf(QStringView box)
{
    for (const auto& rows :
         {std::span<const OptionRow>(EncoderOptionRows), std::span<const OptionRow>(DecoderOptionRows)}) {
        for (const OptionRow& row : rows) {
            if (row.box == box || (!row.valueField.isEmpty() && row.valueField == box))
                return row;
        }
    }
    return std::nullopt;
}

QWidget* create(const ControlSpec& control, QWidget* parent)
{
    const std::optional<OptionRow> row =
        control.kind == ControlKind::OptionBox || control.kind == ControlKind::ValueField ? optionRowOf(control.name)
                                                                                          : std::nullopt;
    const QString caption = control.caption.toString();
    switch (control.kind) {
    case ControlKind::Button: {
        auto* button = new QPushButton(caption, parent);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::OptionBox: {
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
    return nullptr;
}

bool takesFocus(const ControlSpec& control)
{
    return !control.hidden && control.kind != ControlKind::Frame && control.kind != ControlKind::Label
           && control.kind != ControlKind::WrappedLabel && control.kind != ControlKind::Picture;
}

} // namespace

QHash<QString, QWidget*> buildControls(QWidget* client, std::span<const ControlSpec> layout)
{
    QHash<QString, QWidget*> controls;
    // Frames first, so the controls inside have their parent.
    for (bool frames : {true, false}) {
        for (const ControlSpec& control : layout) {
            if ((control.kind == ControlKind::Frame) != frames)
                continue;
            QWidget* parent = control.frame.isEmpty() ? client : controls.value(control.frame.toString());
            Q_ASSERT(parent);
            QWidget* widget = create(control, parent);
            widget->setObjectName(control.name.toString());
            widget->setGeometry(pixelRect(control));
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
    std::sort(chain.begin(), chain.end(), [](auto* a, auto* b) { return a->tab < b->tab; });
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(controls.value(chain[i - 1]->name.toString()), controls.value(chain[i]->name.toString()));
    if (!chain.empty())
        controls.value(chain.front()->name.toString())->setFocus(Qt::OtherFocusReason);
    return controls;
}

} // namespace Tolvane
