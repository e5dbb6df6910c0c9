#pragma once

#include "CoderOptions.h"
#include "Seams.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tolvane {

// The panel whose tool reads a file of this name: sound files go to the encoder, MP3 to the decoder.
std::optional<CoderKind> panelFor(const QString& path);

// What the field's text makes the prompt hold: the text as the path, and its last component as the name.
FileChoice choiceFromText(const QString& text);

// What a run of `kind` on `input` most likely makes: the input's name with the extension of the tool's
// output, in the input's folder. Empty for an empty input.
QString derivedOutput(CoderKind kind, const QString& input, const OptionStates& options);

// The folder a path names, or empty when it names none (a bare name).
QString folderOf(const QString& path);

// A file to take as the input of one panel.
struct Input
{
    CoderKind kind;
    QString path;
};

// Files handed over at once (dropped, or named on the command line), sorted into those a panel takes,
// in their order, and the rest: other kinds, and what is not a file at all.
struct SortedFiles
{
    QList<Input> inputs;
    QStringList refused;
};
SortedFiles sortFiles(const QStringList& paths);

// A name from outside as it may stand in one of our sentences: no control characters, and isolated so
// that right-to-left marks inside it cannot reorder the words around it.
QString shownName(const QString& name);

// Where file prompts open before they remember a folder: the current folder, unless that is the data
// folder the menu launcher starts us in; then the music folder, or home when there is none.
QString firstFolder(const QString& current, const QString& dataFolder, const QString& music, const QString& home);
// The same, for this process: its current folder, environment and the user's folders.
QString firstFolder();

} // namespace Tolvane
