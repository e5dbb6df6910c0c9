#pragma once

#include "CoderActions.h"
#include "JobStatus.h"
#include "Layout.h"

#include <QMainWindow>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace Tolvane {

// The main window: the two coder panels, their switch, About and Exit.
class Form1 : public QMainWindow, public OptionSource
{
    Q_OBJECT

public:
    // `settings` is the record the load step reads into and the runs take their tool paths from.
    Form1(Seams seams, SettingsRecord& settings, QWidget* parent = nullptr);
    ~Form1() override;

    OptionStates options(CoderKind kind) const override;
    MainPrompts& prompts() { return m_prompts; }

    // The load step, run before the window is first shown. False when there is no settings file yet,
    // so the setup window has to come first.
    bool Form_Load();

    // Files dropped onto the window or named on the command line: one becomes the input of the panel it
    // fits, which is then shown; several start one job each, after a question. Others are refused.
    void openFiles(const QStringList& paths);

Q_SIGNALS:
    void aboutRequested(); // "About"
    void exitRequested();  // "Exit", File > Exit, or the window frame

public Q_SLOTS:
    void Command1_Click();
    void Encoder_menu_Click();
    void Command2_Click();
    void Decoder_menu_Click();
    void Command9_Click();
    void Command10_Click();
    void Command3_Click();
    void Command6_Click();
    void Command4_Click();
    void Command7_Click();
    void Check12_Click();
    void Check13_Click();
    void Check14_Click();
    void Check15_Click();
    void Check16_Click();
    void Command8_Click();
    void Command5_Click();
    void Exit_menu_Click();

    // The status bar's text: what runs, or how the last run ended.
    QString statusText() const;
    // Every job of this run and what is told of it; a taskbar follows it too.
    JobStatus& jobStatus() { return m_jobStatus; }
    // The jobs window (the status bar's click, or Ctrl+J).
    void showJobs();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenus();
    void showPanel(bool encoder);
    void pickInput(Prompt& prompt, const QString& displayField);
    void setInput(CoderKind kind, const QString& path);
    void outputHeaderClicked(const char* box);
    void showCommandLine();
    template <typename T>
    T* control(const QString& name) const
    {
        return qobject_cast<T*>(m_controls.value(name));
    }

    // A panel's option controls, row by row as the option table lists them.
    struct OptionControls
    {
        QList<QCheckBox*> boxes;
        QList<QLineEdit*> values; // null where the row has no value field
    };
    const OptionControls& controlsOf(CoderKind kind) const
    {
        return kind == CoderKind::Encoder ? m_encoderControls : m_decoderControls;
    }

    Seams m_seams;
    SettingsRecord& m_settings;
    MainPrompts m_prompts;
    CoderActions m_actions;
    QHash<QString, QWidget*> m_controls;
    OptionControls m_encoderControls;
    OptionControls m_decoderControls;
    JobStatus m_jobStatus;
    QLabel* m_status = nullptr;
    QPointer<QWidget> m_jobsWindow;
};

} // namespace Tolvane
