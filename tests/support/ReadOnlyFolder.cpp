#include "ReadOnlyFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.constData(), size_t(text.size())) == text.size();
    close(fd);
    return ok;
}

// Root may make a mount namespace at once; anyone else first becomes root of a user namespace of their own.
bool enterPrivateMounts(QString& why)
{
    static bool entered = false;
    if (entered)
        return true;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = QStringLiteral("no user namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        writeProcFile("/proc/self/setgroups", "deny");
        if (!writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1")) {
            why = QStringLiteral("cannot map this user into a user namespace");
            return false;
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        why = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Private, so nothing mounted here reaches the rest of the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = QStringLiteral("cannot make mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    entered = true;
    return true;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& path)
    : m_path(path)
    , m_cwd(QDir::currentPath())
{
    if (!enterPrivateMounts(m_why))
        return;
    const QByteArray where = QFile::encodeName(path);
    if (mount(where.constData(), where.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_why = QStringLiteral("bind mount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (mount(nullptr, where.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        m_why = QStringLiteral("read-only remount refused: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        umount2(where.constData(), MNT_DETACH);
        return;
    }
    m_mounted = true;
    reenterCurrentFolder(m_cwd);
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (!m_mounted)
        return;
    umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    reenterCurrentFolder(m_cwd);
}

// A current folder keeps pointing into the mount it was entered on; entering it again by name makes
// relative paths see the mount that now lies there.
void ReadOnlyFolder::reenterCurrentFolder(const QString& cwd)
{
    const QByteArray here = QFile::encodeName(cwd);
    if (chdir(here.constData()) != 0)
        qFatal("cannot enter the current folder again");
}
