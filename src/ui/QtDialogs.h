#pragma once

#include "Seams.h"

#include <QStringList>

class QFileDialog;

namespace Tolvane {

// The file prompt as a QFileDialog.
class QtFilePrompt : public FilePrompt
{
public:
    bool choose(const PromptSetup& setup, FileChoice& choice) override;

    // Sets a dialog up for a prompt, without showing it. `firstFolder` is where a prompt opens that knows
    // no folder yet; empty for the current one.
    static void configure(QFileDialog& dialog, const PromptSetup& setup, const FileChoice& choice,
                          const QString& firstFolder = {});
    // "description|pattern|..." as Qt name filters; a lone field is both description and pattern.
    static QStringList nameFilters(const QString& filter);

private:
    QString m_firstFolder; // found when the first prompt opens, so start-up pays nothing for it
};

// The message box as a QMessageBox: title "Tolvane", no icon, only OK, modal.
class QtMessageBox : public MessageBox
{
public:
    void show(const QString& sentence) override;
};

// The question as a QMessageBox: title "Tolvane", Yes and No, No the default, modal.
class QtQuestion : public Question
{
public:
    bool ask(const QString& sentence) override;
};

} // namespace Tolvane
