#pragma once

#include <QString>

// Makes a folder read-only for this process by a read-only bind mount in a private mount namespace,
// which refuses root too; permission bits would not. Undone when the guard ends.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when no such mount could be made here; why() then says what refused it.
    bool isReadOnly() const { return m_mounted; }
    const QString& why() const { return m_why; }

private:
    static void reenterCurrentFolder(const QString& cwd);

    QString m_path;
    QString m_cwd;
    bool m_mounted = false;
    QString m_why;
};
