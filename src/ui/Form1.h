#pragma once

#include "CoderActions.h"
#include "Layout.h"

#include <QMainWindow>

#include <array>

class QCheckBox;
class QLineEdit;

namespace Tolvane {

// The main window: the two coder panels, their switch, About and Exit.
class Form1 : public QMainWindow, public OptionSource
{
    Q_OBJECT

public:
    explicit Form1(Seams seams, QWidget* parent = nullptr);

    EncoderOptions encoderOptions() const override;
    DecoderOptions decoderOptions() const override;
    MainPrompts& prompts() { return m_prompts; }

    // The load step, run before the window is first shown.
    void Form_Load();

Q_SIGNALS:
    void setupNeeded();    // no settings file: the setup window takes over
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void showPanel(bool encoder);
    void pickInput(Prompt& prompt, const QString& displayField);
    void outputHeaderClicked(std::size_t row);
    template <typename T>
    T* control(const QString& name) const
    {
        return qobject_cast<T*>(m_controls.value(name));
    }

    Seams m_seams;
    MainPrompts m_prompts;
    CoderActions m_actions;
    QHash<QString, QWidget*> m_controls;
    std::array<QCheckBox*, EncoderOptionRows.size()> m_encoderBoxes{};
    std::array<QLineEdit*, EncoderOptionRows.size()> m_encoderValues{};
    std::array<QCheckBox*, DecoderOptionRows.size()> m_decoderBoxes{};
    std::array<QLineEdit*, DecoderOptionRows.size()> m_decoderValues{};
};

inline constexpr char SettingsReadFailed[] = "The settings could not be read.";
inline constexpr char SettingsIncomplete[] = "The settings are incomplete. Delete tolvane.ini to run the setup again.";
inline constexpr char SettingsOtherUsersFile[] =
    "The settings were not used, because tolvane.ini belongs to another user.";
inline constexpr char SettingsWritableByAll[] =
    "The settings were not used, because every user may change tolvane.ini.";
// For the menu launcher (tolvane --no-home), which has no other way to reach a menu user.
inline constexpr char NoHomeFolder[] =
    "Tolvane could not start, because it found no home folder where it can keep its settings.";

} // namespace Tolvane
