#include "Command.h"

#include <algorithm>

namespace Tolvane {

namespace {

bool isPlain(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
           || QStringView(u"@%+=:,./_-").contains(c);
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
    return joined(*this, shellQuoted);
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
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace Tolvane
