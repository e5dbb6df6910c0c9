#include "QtDialogs.h"

#include "Inputs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace Tolvane {

QStringList QtFilePrompt::nameFilters(const QString& filter)
{
    const QStringList fields = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        const QString& description = fields[i];
        QString patterns = i + 1 < fields.size() ? fields[i + 1] : description;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // "*.*" means every file where these filters come from, also one without a dot.
        if (patterns == QLatin1String("*.*"))
            patterns = QStringLiteral("*");
        // The patterns go in parentheses, where Qt looks for them; the dialog hides them again.
        filters += description + QLatin1String(" (") + patterns + QLatin1Char(')');
    }
    return filters;
}

void QtFilePrompt::configure(QFileDialog& dialog, const PromptSetup& setup, const FileChoice& choice,
                             const QString& firstFolder)
{
    const bool save = setup.mode == PromptMode::Save;
    dialog.setWindowTitle(setup.title);
    // Qt's own dialog everywhere: a desktop's native one may ignore the default suffix or the hidden patterns.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // An open prompt takes only files that exist; a save prompt asks before replacing one.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(nameFilters(setup.filter));
    QString suffix = setup.defaultExtension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);

    // Open in the folder of the remembered file, else where the caller says, else in the first folder.
    // The current directory stays as it is.
    const QFileInfo remembered(choice.FileName);
    const bool hasFolder = choice.FileName.contains(QLatin1Char('/'));
    QString folder = hasFolder ? remembered.absolutePath() : setup.folder;
    if (folder.isEmpty())
        folder = firstFolder.isEmpty() ? QDir::currentPath() : firstFolder;
    dialog.setDirectory(folder);
    dialog.selectFile(remembered.fileName());
}

bool QtFilePrompt::choose(const PromptSetup& setup, FileChoice& choice)
{
    if (m_firstFolder.isEmpty())
        m_firstFolder = Tolvane::firstFolder();
    QFileDialog dialog(QApplication::activeWindow());
    configure(dialog, setup, choice, m_firstFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    choice.FileName = dialog.selectedFiles().constFirst();
    choice.FileTitle = QFileInfo(choice.FileName).fileName();
    return true;
}

void QtMessageBox::show(const QString& sentence)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvane"), sentence, QMessageBox::Ok,
                    QApplication::activeWindow());
    // A file name in the sentence must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtQuestion::ask(const QString& sentence)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tolvane"), sentence, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace Tolvane
