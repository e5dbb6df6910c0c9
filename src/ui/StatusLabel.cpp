#include "StatusLabel.h"

#include <QPainter>

namespace Tolvane {

namespace {

const QString Separator = QStringLiteral("  ·  ");

} // namespace

QString fitStatus(const StatusParts& parts, const QFontMetrics& metrics, int width)
{
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (!parts.running)
        return metrics.elidedText(parts.outcome, Qt::ElideRight, width);
    QString running = parts.running(std::nullopt);
    if (!fits(running)) {
        const int room = width - metrics.horizontalAdvance(parts.running(QString()));
        QString name = metrics.elidedText(parts.name, Qt::ElideMiddle, std::max(room, 0));
        if (name.isEmpty())
            name = QStringLiteral("…");
        running = parts.running(name);
    }
    if (parts.outcome.isEmpty())
        return running;
    const QString whole = parts.outcome + Separator + running;
    if (fits(whole))
        return whole;
    // An outcome cut to a word or two says nothing: then it goes, and the jobs window still has it.
    const int room = width - metrics.horizontalAdvance(Separator + running);
    if (room < 8 * metrics.averageCharWidth())
        return running;
    return metrics.elidedText(parts.outcome, Qt::ElideRight, room) + Separator + running;
}

StatusLabel::StatusLabel(QWidget* parent)
    : QLabel(parent)
{
    // Text from outside is never read as markup.
    setTextFormat(Qt::PlainText);
}

QSize StatusLabel::minimumSizeHint() const
{
    // Any width will do: the text is shortened to fit, so it never widens the fixed window.
    return {0, QLabel::minimumSizeHint().height()};
}

void StatusLabel::setParts(const QString& whole, StatusParts parts)
{
    m_parts = std::move(parts);
    if (whole == text())
        update(); // a shortened name may show more or less now
    else
        setText(whole);
}

QString StatusLabel::shownText() const
{
    if (!m_parts.running && m_parts.outcome.isEmpty())
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    return fitStatus(m_parts, fontMetrics(), contentsRect().width());
}

void StatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

} // namespace Tolvane
