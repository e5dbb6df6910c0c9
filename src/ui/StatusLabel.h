#pragma once

#include <QLabel>

namespace Tolvane {

// A one-line label that ends a text too long for it with "…" instead of cutting it off; text() and the
// accessibility tree still give the whole text.
class StatusLabel : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Tolvane
