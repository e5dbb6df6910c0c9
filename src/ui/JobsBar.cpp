#include "JobsBar.h"

#include "JobStatus.h"
#include "Messages.h"
#include "StatusLabel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTextDocument>
#include <QToolButton>

namespace Tolvane {

namespace {

// A square, drawn here: the style's stop icon looks through the icon themes first, which costs the
// window's first paint about 3 ms, a tenth of the whole start.
QIcon stopIcon(const QColor& colour)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        const int margin = size * 3 / 16;
        painter.fillRect(margin, margin, size - 2 * margin, size - 2 * margin, colour);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

JobsBar::JobsBar(JobStatus& status, QWidget* parent)
    : QWidget(parent)
    , m_status(status)
    , m_text(new StatusLabel(this))
    , m_progress(new QProgressBar(this))
    , m_stop(new QToolButton(this))
{
    setObjectName(QStringLiteral("JobsBar"));
    setCursor(Qt::PointingHandCursor);
    m_text->setObjectName(QStringLiteral("StatusText"));
    m_progress->setObjectName(QStringLiteral("StatusProgress"));
    m_progress->setAccessibleName(Messages::JobProgress.text());
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false); // the text beside it says the figure
    m_progress->setFixedWidth(80);
    m_stop->setObjectName(QStringLiteral("StatusStop"));
    m_stop->setIcon(stopIcon(palette().color(QPalette::ButtonText)));
    m_stop->setAutoRaise(true);
    m_stop->setAccessibleName(Messages::StopTheJob.text());
    m_stop->setCursor(Qt::ArrowCursor);
    // Out of the window's focus chain: Ctrl+J and the jobs window are the keyboard's way to the jobs.
    m_stop->setFocusPolicy(Qt::NoFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_progress);
    layout->addWidget(m_stop);

    connect(m_stop, &QToolButton::pressed, this, [this] { m_stopTarget = m_status.reportedJob(); });
    connect(m_stop, &QToolButton::clicked, this, [this] {
        // The job the user saw when pressing, even if another one has fallen behind since.
        m_status.stop(m_stopTarget ? m_stopTarget : m_status.reportedJob());
        m_stopTarget = 0;
    });
    connect(&m_status, &JobStatus::changed, this, &JobsBar::refresh);
    refresh();
}

int JobsBar::fullHeight() const
{
    // Hidden or not, each part keeps its room, so the bar never grows into the fixed client area.
    return std::max({m_text->sizeHint().height(), m_progress->sizeHint().height(), m_stop->sizeHint().height()});
}

QSize JobsBar::sizeHint() const
{
    return {QWidget::sizeHint().width(), fullHeight()};
}

QSize JobsBar::minimumSizeHint() const
{
    return {0, fullHeight()};
}

void JobsBar::refresh()
{
    const bool running = m_status.reportedJob() != 0;
    StatusParts parts;
    parts.outcome = m_status.outcome();
    if (running) {
        parts.running = [this](const std::optional<QString>& name) { return m_status.runningText(name); };
        parts.name = m_status.reportedName();
    }
    m_text->setParts(m_status.text(), std::move(parts));
    m_progress->setVisible(running);
    m_stop->setVisible(running);
    if (!running)
        return;
    if (const std::optional<int> percent = m_status.percent()) {
        m_progress->setRange(0, 100);
        m_progress->setValue(*percent);
    } else {
        m_progress->setRange(0, 0); // busy
    }
    const QString stopTip =
        Qt::convertFromPlainText(Messages::StopNamedJob.text().arg(isolated(m_status.reportedName())));
    if (m_stop->toolTip() != stopTip)
        m_stop->setToolTip(stopTip);
}

void JobsBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT openRequested();
    QWidget::mouseReleaseEvent(event);
}

} // namespace Tolvane
