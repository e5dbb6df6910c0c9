#pragma once

#include <QWidget>

class QProgressBar;
class QToolButton;

namespace Tolvane {

class JobStatus;
class StatusLabel;

// The status bar's content: the text of the jobs, a progress bar for the job it reports (busy for a tool
// that prints no progress) and a button that stops that job. A click anywhere else on it asks for the
// jobs window.
class JobsBar : public QWidget
{
    Q_OBJECT

public:
    JobsBar(JobStatus& status, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void openRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void refresh();
    int fullHeight() const;

    JobStatus& m_status;
    StatusLabel* m_text;
    QProgressBar* m_progress;
    QToolButton* m_stop;
    int m_stopTarget = 0; // the job the bar reported when the stop button went down
};

} // namespace Tolvane
