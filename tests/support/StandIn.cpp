/*
 * Places a copy of the tool at a chosen path, then reads back the .args and .proc files found
 * beside it, so both readers are useful only after ran() holds.
 */
#include "StandIn.h"

#include "FileBytes.h"

#include <QFile>

StandIn::StandIn(const QString& path)
    : m_path(path)
{
    QFile::remove(path);
    if (!QFile::copy(QString::fromUtf8(TOLVANE_STANDIN_PATH), path)
        || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qFatal("cannot place the stand-in tool");
}

bool StandIn::ran() const
{
    return QFile::exists(m_path + QStringLiteral(".args"));
}

QStringList StandIn::arguments() const
{
    QStringList lines = QString::fromUtf8(readBytes(m_path + QStringLiteral(".args"))).split(QLatin1Char('\n'));
    lines.removeLast(); // every argument ends with a line end
    return lines;
}

QString StandIn::procField(const QString& key) const
{
    const QStringList lines = QString::fromUtf8(readBytes(m_path + QStringLiteral(".proc"))).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // The '=' belongs to the match: without it, asking for stdin could also hit a line such as
        // stdinblocking=1.
        if (line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}
