#include "StatusLabel.h"

#include <QPainter>

namespace Tolvane {

QSize StatusLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit, so it never widens the fixed window.
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace Tolvane
