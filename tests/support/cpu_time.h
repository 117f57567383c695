// Processor time this process has used. A bound on it catches work that
// runs away (an entity that expands without end, a parse that never stops)
// without the wall clock, which other programs on a busy machine stretch.
#pragma once

#include <QtGlobal>
#include <ctime>

inline qint64 process_cpu_ms()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
