#pragma once

#include "CoderActions.h"
#include "Layout.h"

#include <QMainWindow>
#include <QTimer>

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void showPanel(bool encoder);
    void pickInput(Prompt& prompt, const QString& displayField);
    void setInput(CoderKind kind, const QString& path);
    void outputHeaderClicked(const char* box);
    void jobStarted(int id);
    void jobFinished(int id);
    void showStatus();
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
    QLabel* m_status = nullptr;
    QTimer m_clock;       // ticks the running time of tools that report no progress
    QString m_outcome;    // how the last run ended, until the next one starts
    QStringList m_unseen; // outcomes that came while the window was hidden
};

} // namespace Tolvane
