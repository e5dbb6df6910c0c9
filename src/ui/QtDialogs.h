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

    // Sets a dialog up for a prompt, without showing it.
    static void configure(QFileDialog& dialog, const PromptSetup& setup, const FileChoice& choice);
    // "description|pattern|..." as Qt name filters; a lone field is both description and pattern.
    static QStringList nameFilters(const QString& filter);
};

// The message box as a QMessageBox: title "Tolvane", no icon, only OK, modal.
class QtMessageBox : public MessageBox
{
public:
    void show(const QString& sentence) override;
};

} // namespace Tolvane
