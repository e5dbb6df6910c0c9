#pragma once

#include <QLabel>

#include <functional>
#include <optional>

namespace Tolvane {

// The status bar's text in its parts, so that a line too long for the bar loses the right part.
struct StatusParts
{
    QString outcome; // how the last job ended
    // The sentence of the job that runs, with the given text for its file name; null when nothing runs.
    std::function<QString(const std::optional<QString>& name)> running;
    QString name; // that file name in full
};

// What fits in `width`: the running sentence whole where it can be, its file name shortened in the middle
// first, so that its percentage stays; the outcome before it gets what room is left, and loses its middle
// rather than its last words.
QString fitStatus(const StatusParts& parts, const QFontMetrics& metrics, int width);

// A one-line label that shortens a text too long for it instead of cutting it off; text() and the
// accessibility tree still give the whole text.
class StatusLabel : public QLabel
{
public:
    explicit StatusLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

    void setParts(const QString& whole, StatusParts parts);
    // What is painted now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusParts m_parts;
};

} // namespace Tolvane
