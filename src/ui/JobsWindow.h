#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace Tolvane {

class JobStatus;

// Every job of this run, running or ended: the list, and for the chosen one its exact command line, its
// progress or how it ended, and the last lines its tool printed, all selectable; Stop for one that runs.
class JobsWindow : public QWidget
{
    Q_OBJECT

public:
    explicit JobsWindow(JobStatus& status, QWidget* parent = nullptr);

    // Shows this job's details; 0 for the newest.
    void selectJob(int id);
    int selectedJob() const;

private:
    void addJob(int id);
    void jobChanged(int id);
    void showSelected();
    QListWidgetItem* itemOf(int id) const;

    JobStatus& m_status;
    QListWidget* m_list;
    QLabel* m_empty;
    QWidget* m_details;
    QPlainTextEdit* m_command;
    QProgressBar* m_progress;
    QLabel* m_outcome;
    QPlainTextEdit* m_output;
    QPushButton* m_stop;
    int m_shown = 0; // the job whose details are shown
};

} // namespace Tolvane
