/*
 * Switches into a temporary directory, then leaves it before the member m_dir deletes it.
 */
#include "TempCwd.h"

#include <QDir>

TempCwd::TempCwd()
    : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
        qFatal("cannot enter a temporary directory");
}

TempCwd::~TempCwd()
{
    QDir::setCurrent(m_previous);
}
