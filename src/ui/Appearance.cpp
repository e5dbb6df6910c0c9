#include "Appearance.h"

#include "Art.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace Tolvane {

QFont layoutFont()
{
    // Named, not left to the machine: the controls' widths were laid out for a narrow 8-point sans.
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setResolveMask(QFont::AllPropertiesResolved);
    return font;
}

void applyAppearance(QApplication& app)
{
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // The windows carry the font themselves; this one serves the dialogs and menus.
    app.setFont(layoutFont());
    app.setWindowIcon(tolvaneIcon());
}

} // namespace Tolvane
