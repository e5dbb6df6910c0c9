#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Tolvane {

// One word as it reaches the tool, and the blanks that stand before it in the displayed line.
struct CommandWord
{
    int blanksBefore = 0;
    QString text;

    bool operator==(const CommandWord&) const = default;
};

// A composed command: the tool, the input, the output, then each ticked switch and the words of its value.
// The displayed line, the argument vector and the batch line are all made from these words.
struct Command
{
    QList<CommandWord> words;
    int trailingBlanks = 0; // a switch with an empty value leaves its blank at the end of the line

    const QString& program() const { return words.first().text; }
    QStringList arguments() const;

    // Plain concatenation: nothing is quoted, trimmed or checked.
    QString line() const;

    // The same words as POSIX sh reads them back, with the blanks of line(); plain words stand bare. The
    // program gets "./" in front when its path is relative, so sh starts the same file a run starts, and
    // is quoted when it holds "=". Only meaningful when fitsOneLine().
    QString shellLine() const;
    // False when a word holds a line end or a NUL, which no one-line file can carry.
    bool fitsOneLine() const;
};

// A word as sh reads it back intact: bare when it holds only characters sh never treats specially,
// otherwise in single quotes, each ' written as '\''.
QString shellQuoted(const QString& word);

} // namespace Tolvane
