/*
 * Keeps a list of jobs in step with JobStatus and shows the details of the current row beneath it.
 * A new job adds a row, a changed job updates its row's text, and both a new selection and a
 * change to the shown job lead to showSelected, which redraws the details. Each row carries its
 * job's id, with 0 standing for no job. m_shown remembers whose details are on display; it decides
 * which job Stop acts on and whether new output can be appended.
 */
#include "JobsWindow.h"

#include "JobStatus.h"
#include "Messages.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>

namespace Tolvane {

namespace {

// The interaction flags must be set after setReadOnly, which installs its own set without keyboard
// selection.
QPlainTextEdit* readOnlyText(const char* name, QWidget* parent)
{
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(QString::fromLatin1(name));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setTabChangesFocus(true);
    return text;
}

} // namespace

// m_details has to be declared before the widgets that take it as parent, since members are
// initialised in declaration order.
JobsWindow::JobsWindow(JobStatus& status, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_status(status)
    , m_list(new QListWidget(this))
    , m_empty(new QLabel(Messages::NoJobsYet.text(), this))
    , m_details(new QWidget(this))
    , m_command(readOnlyText("JobCommandLine", m_details))
    , m_progress(new QProgressBar(m_details))
    , m_outcome(new QLabel(m_details))
    , m_output(readOnlyText("JobOutput", m_details))
    , m_stop(new QPushButton(Messages::StopButton.text(), m_details))
{
    setObjectName(QStringLiteral("JobsWindow"));
    setWindowTitle(Messages::JobsTitle.text());
    resize(520, 420);

    m_list->setObjectName(QStringLiteral("JobList"));
    m_list->setAccessibleName(Messages::JobList.text());
    m_list->setUniformItemSizes(true);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_empty->setObjectName(QStringLiteral("NoJobs"));

    m_command->setAccessibleName(Messages::CommandLineCaption.text());
    // Room for three lines, the frame on both sides and a little margin: with a line spacing of 16
    // and a frame of 1 that is 48 + 2 + 8 = 58 pixels.
    m_command->setFixedHeight(m_command->fontMetrics().lineSpacing() * 3 + 2 * m_command->frameWidth() + 8);
    m_command->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_command->setWordWrapMode(QTextOption::WrapAnywhere);
    m_output->setAccessibleName(Messages::OutputCaption.text());
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_progress->setObjectName(QStringLiteral("JobProgress"));
    m_progress->setAccessibleName(Messages::JobProgress.text());
    m_outcome->setObjectName(QStringLiteral("JobOutcome"));
    m_outcome->setAccessibleName(Messages::JobOutcome.text());
    m_outcome->setTextFormat(Qt::PlainText);
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Must follow the interaction flags: for text selectable by keyboard QLabel sets a click-only
    // focus policy, and Tab would then skip the outcome.
    m_outcome->setFocusPolicy(Qt::StrongFocus);
    m_stop->setObjectName(QStringLiteral("JobStop"));
    m_stop->setAccessibleName(Messages::StopTheJob.text());
    m_stop->setAutoDefault(false);
    auto* close = new QPushButton(Messages::CloseButton.text(), this);
    close->setObjectName(QStringLiteral("JobsClose"));
    close->setAutoDefault(false);

    auto* commandCaption = new QLabel(Messages::CommandLineCaption.text(), m_details);
    commandCaption->setBuddy(m_command);
    auto* outputCaption = new QLabel(Messages::OutputCaption.text(), m_details);
    outputCaption->setBuddy(m_output);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(commandCaption);
    details->addWidget(m_command);
    details->addWidget(m_progress);
    details->addWidget(m_outcome);
    details->addWidget(outputCaption);
    details->addWidget(m_output, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty);
    layout->addWidget(m_details, 2);
    // Adding this row to the window's layout makes the window the parent of Stop, so disabling
    // m_details does not reach the button; showSelected sets its state separately.
    layout->addLayout(buttons);
    const QList<QWidget*> order{m_list, m_command, m_outcome, m_output, m_stop, close};
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);
    connect(m_stop, &QPushButton::clicked, this, [this] { m_status.stop(m_shown); });
    connect(m_list, &QListWidget::currentItemChanged, this, &JobsWindow::showSelected);
    connect(&m_status, &JobStatus::jobAdded, this, &JobsWindow::addJob);
    connect(&m_status, &JobStatus::jobChanged, this, &JobsWindow::jobChanged);

    // Jobs that were there before this window get their rows here; later ones arrive through
    // jobAdded.
    for (const int id : m_status.jobIds())
        addJob(id);
    // With no jobs the loop above does nothing, so this call is what shows the empty notice and
    // hides the progress bar.
    showSelected();
}

QListWidgetItem* JobsWindow::itemOf(int id) const
{
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toInt() == id)
            return m_list->item(row);
    }
    return nullptr;
}

void JobsWindow::addJob(int id)
{
    // Passing the list as parent appends the row at once, so the count below already includes it.
    // With three jobs and the last one current, row 2, the count becomes 4 and 4 - 2 = 2 matches,
    // so the selection moves on to the new row. Had row 0 been current, it would stay.
    auto* item = new QListWidgetItem(m_status.jobText(id), m_list);
    // The id must be in place before the row can become current, because that change runs
    // showSelected, which reads it.
    item->setData(Qt::UserRole, id);
    // The newest job is the one to follow, unless the user chose another.
    if (!m_list->currentItem() || m_list->currentRow() == m_list->count() - 2)
        m_list->setCurrentItem(item);
    showSelected();
}

void JobsWindow::jobChanged(int id)
{
    if (QListWidgetItem* item = itemOf(id)) {
        const QString text = m_status.jobText(id);
        if (item->text() != text)
            item->setText(text);
    }
    if (id == m_shown)
        showSelected();
}

void JobsWindow::selectJob(int id)
{
    // In an empty list the newest row would be -1, for which item() returns null, so the selection
    // is left alone, as it is for an id without a row.
    if (QListWidgetItem* item = id ? itemOf(id) : m_list->item(m_list->count() - 1))
        m_list->setCurrentItem(item);
}

int JobsWindow::selectedJob() const
{
    return m_list->currentItem() ? m_list->currentItem()->data(Qt::UserRole).toInt() : 0;
}

// Safe to call repeatedly: texts are written only when they differ, as setting them again would
// drop what the user has selected. The job pointer may be null, so it is read only behind a check.
void JobsWindow::showSelected()
{
    const int id = selectedJob();
    const bool any = id != 0;
    m_empty->setVisible(m_list->count() == 0);
    m_details->setEnabled(any);
    const Job* job = m_status.job(id);
    const bool changedJob = id != m_shown;
    m_shown = id;
    if (changedJob)
        m_command->setPlainText(job ? job->request.commandLine : QString());

    const bool running = job && job->running;
    m_progress->setVisible(running);
    if (running) {
        if (const std::optional<int> percent = job->output.progress()) {
            m_progress->setRange(0, 100);
            m_progress->setValue(*percent);
        } else {
            // An empty range makes the bar show a busy animation; the branch above restores 0 to
            // 100 once a percentage is known.
            m_progress->setRange(0, 0);
        }
    }
    if (m_outcome->text() != m_status.jobText(id))
        m_outcome->setText(m_status.jobText(id));
    // running is false for a null job, so the pointer is not followed then. A job already asked to
    // stop cannot be asked again from here.
    m_stop->setEnabled(running && !job->stopRequested);

    // Lines only ever come at the end: add them there, so a selection the user is making stays.
    const QString output = m_status.outputText(id);
    const QString old = m_output->toPlainText();
    // If the box holds "a\nb" and the output is now "a\nb\nc", the old text plus a line break is a
    // prefix, and mid(4) leaves "c"; appendPlainText starts the new line itself. If the last line
    // grew instead, or earlier lines were dropped, the prefix test fails and the whole text is
    // replaced. A different job also gets a full replacement, even if its output happens to begin
    // alike.
    if (changedJob || output != old) {
        if (!changedJob && !old.isEmpty() && output.startsWith(old + u'\n'))
            m_output->appendPlainText(output.mid(old.size() + 1));
        else
            m_output->setPlainText(output);
    }
}

} // namespace Tolvane
