#include "Appearance.h"

#include "Art.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

namespace Tolvane {

void applyAppearance(QApplication& app)
{
    // Named, not left to the machine: the controls' widths were laid out for a narrow 8-point sans.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Liberation Sans Narrow"));
    font.setPixelSize(11);
    app.setFont(font);
    app.setWindowIcon(tolvaneIcon());
}

} // namespace Tolvane
