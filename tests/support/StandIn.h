#pragma once

#include <QString>
#include <QStringList>

// The stand-in coder, copied to a name a test chooses (blanks and all) and read back after it ran.
class StandIn
{
public:
    // Copies the stand-in to `path`, executable.
    explicit StandIn(const QString& path);

    const QString& path() const { return m_path; }

    QStringList arguments() const;
    QString procField(const QString& key) const;
    // True once a started stand-in has written down its arguments; wait for it with QTRY_VERIFY.
    bool ran() const;

private:
    QString m_path;
};
