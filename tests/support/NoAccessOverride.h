#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Drops, for this thread and the guard's lifetime, the capabilities that let root read or write any file
// whatever its mode bits, so a file with its read bit off is unreadable for root too. Without root it
// changes nothing: the mode bits rule already.
class NoAccessOverride
{
public:
    NoAccessOverride()
    {
        m_ok = syscall(SYS_capget, &m_header, m_old) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_old[0], m_old[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoAccessOverride()
    {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_old);
    }
    NoAccessOverride(const NoAccessOverride&) = delete;
    NoAccessOverride& operator=(const NoAccessOverride&) = delete;

    bool isActive() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_old[2]{};
    bool m_ok = false;
};
