// Makes a device refuse the program: its permission bits are cleared, and a
// process running as root (whose capabilities would bypass the bits) loses
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the effective set of the
// calling thread while the object lives. Threads started meanwhile inherit
// the reduced set, so a port opened in a worker thread is refused too.
// Capabilities are per thread on Linux; the permitted set is kept, so the
// destructor can raise them again.
#pragma once

#include <QFile>
#include <QString>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class DeniedDevice {
public:
    explicit DeniedDevice(const QString &path) : path_(QFile::encodeName(path))
    {
        struct stat st {};
        if (::stat(path_.constData(), &st) != 0)
            return;
        mode_ = st.st_mode & 07777;
        if (::chmod(path_.constData(), 0) != 0)
            return;
        chmodded_ = true;
        if (::geteuid() != 0) {
            denied_ = true;
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0; // this thread
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            return;
        lowered_ = true;
        denied_ = true;
    }

    ~DeniedDevice()
    {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
        if (chmodded_)
            ::chmod(path_.constData(), mode_);
    }

    DeniedDevice(const DeniedDevice &) = delete;
    DeniedDevice &operator=(const DeniedDevice &) = delete;

    // False when the device could not be made to refuse this process.
    bool denied() const { return denied_; }

private:
    QByteArray path_;
    mode_t mode_ = 0;
    bool chmodded_ = false;
    bool lowered_ = false;
    bool denied_ = false;
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};
