// The parent's side of a bench whose simulated processor runs in a child
// process (so that its thread does not count in the figures): the device
// path the child writes on its pipe, and the end of the child.
#pragma once

#include <QString>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

inline void end_child_process(pid_t child)
{
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

// Reads the device path from `fd` and closes it. Without one the child is
// ended, `program` says so on stderr, and the result is empty.
inline QString read_child_device(int fd, pid_t child, const char *program)
{
    char buffer[256] = {};
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 1) {
        std::fprintf(stderr, "%s: the simulated processor did not start\n", program);
        end_child_process(child);
        return QString();
    }
    return QString::fromLocal8Bit(buffer).trimmed();
}
