#include "StatusLabel.h"

#include <QPainter>

namespace Tolvane {

namespace {

const QString Separator = QStringLiteral("  ·  ");

// How a job ended is in a sentence's first and last words ("Stopped: … was not made.", "… is ready."), so a
// long one loses its middle, mostly the file name. An isolate opened before the cut is closed after it, so
// that the words after the cut keep their place.
QString shortenMiddle(const QString& text, const QFontMetrics& metrics, int width)
{
    QString shown = metrics.elidedText(text, Qt::ElideMiddle, width);
    if (shown == text)
        return shown;
    // The ellipsis stands where the two first differ; the name itself may hold one.
    qsizetype cut = 0;
    while (cut < shown.size() && cut < text.size() && shown[cut] == text[cut])
        ++cut;
    if (cut >= shown.size())
        return shown;
    qsizetype open = 0;
    for (const QChar c : QStringView(shown).left(cut)) {
        if (c == u'\u2068')
            ++open;
        else if (c == u'\u2069' && open > 0)
            --open;
    }
    // A closing mark of the right part that has no opening one there closes one of the left part.
    qsizetype opened = 0, closed = 0;
    for (const QChar c : QStringView(shown).mid(cut + 1)) {
        if (c == u'\u2068')
            ++opened;
        else if (c == u'\u2069')
            opened > 0 ? --opened : ++closed;
    }
    if (open > closed)
        shown.insert(cut + 1, QString(open - closed, u'\u2069'));
    return shown;
}

} // namespace

QString fitStatus(const StatusParts& parts, const QFontMetrics& metrics, int width)
{
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    if (!parts.running)
        return shortenMiddle(parts.outcome, metrics, width);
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
    return shortenMiddle(parts.outcome, metrics, room) + Separator + running;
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
