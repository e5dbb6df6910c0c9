#pragma once

#include "Seams.h"

#include <QHash>
#include <QWidget>

namespace Tolvane {

// The First Run Setup window.
class Form3 : public QWidget
{
    Q_OBJECT

public:
    explicit Form3(Seams seams, QWidget* parent = nullptr);

    // The load step: the main window gives way to this one.
    void Form_Load();

Q_SIGNALS:
    void closeMainWindow();
    void settingsSaved();  // written; the main window takes over
    void closeRequested(); // "Close Without Saving", or the window frame

public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString text(const char* field) const;
    void pickProgram(Prompt& prompt, const char* displayField);

    Seams m_seams;
    Prompt m_CommonDialog1;
    Prompt m_CommonDialog2;
    QHash<QString, QWidget*> m_controls;
};

} // namespace Tolvane
