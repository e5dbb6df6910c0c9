#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh temporary directory made the current one for the fixture's lifetime.
class TempCwd
{
public:
    TempCwd();
    ~TempCwd();
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};
