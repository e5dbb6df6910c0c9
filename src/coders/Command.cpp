#include "Command.h"

#include <algorithm>
#include <utility>

namespace Tolvane {

namespace {

bool isPlain(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || QStringView(u"@%+=:,./_-").contains(c);
}

QString singleQuoted(const QString& word)
{
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// sh reads the first word unlike the others: a name without "/" is looked up in $PATH, where a run
// starts the file in the current folder; NAME=... is a variable assignment; a reserved word such as
// "if" starts a compound command, and bash takes "%..." for a job, quoted or not. "./" in front of
// every relative path makes it the very file execv() starts and defuses all of these; quoting "=" as
// well keeps a word that looks like an assignment from ever standing bare.
QString shellProgram(const QString& path)
{
    if (path.isEmpty())
        return shellQuoted(path);
    const QString word = path.startsWith(u'/') ? path : QStringLiteral("./") + path;
    return word.contains(u'=') ? singleQuoted(word) : shellQuoted(word);
}

template <typename Render>
QString joined(const Command& command, Render render)
{
    QString line;
    for (const CommandWord& word : command.words)
        line += QString(word.blanksBefore, u' ') + render(word.text);
    return line + QString(command.trailingBlanks, u' ');
}

} // namespace

QStringList Command::arguments() const
{
    QStringList arguments;
    for (qsizetype i = 1; i < words.size(); ++i)
        arguments.append(words[i].text);
    return arguments;
}

QString Command::line() const
{
    return joined(*this, [](const QString& text) { return text; });
}

QString Command::shellLine() const
{
    bool first = true;
    return joined(*this, [&first](const QString& text) {
        const bool program = std::exchange(first, false);
        return program ? shellProgram(text) : shellQuoted(text);
    });
}

bool Command::fitsOneLine() const
{
    for (const CommandWord& word : words) {
        for (QChar c : word.text) {
            if (c == u'\n' || c == u'\r' || c == QChar(0))
                return false;
        }
    }
    return true;
}

QString shellQuoted(const QString& word)
{
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), isPlain))
        return word;
    return singleQuoted(word);
}

} // namespace Tolvane
