#pragma once
// Lets file permissions hold for the calling thread also when the tests run
// as root, as they hold for the user the program runs as: the capabilities
// that override them leave the thread's effective set while the object
// lives. For another user nothing changes.
//
// A program the thread starts meanwhile (the disk-image tool) would get them
// back, as root does at every start: with `Programs::asTheUserToo` it starts
// without any, as the user's own programs do.

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

class WithoutPermissionOverride
{
public:
    enum class Programs { regainThem, asTheUserToo };

    explicit WithoutPermissionOverride(Programs programs = Programs::regainThem)
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        if (programs == Programs::asTheUserToo) {
            m_securebits = ::prctl(PR_GET_SECUREBITS);
            m_rootless = m_securebits >= 0 && ::prctl(PR_SET_SECUREBITS, m_securebits | SECBIT_NOROOT) == 0;
        }
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutPermissionOverride()
    {
        if (m_rootless)
            ::prctl(PR_SET_SECUREBITS, m_securebits);
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
    int m_securebits = -1;
    bool m_rootless = false;
};
