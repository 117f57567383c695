/*
 * open() sets a flag and wakes all waiters; wait() returns once it is set, even when it was set
 * earlier.
 */
#include "latch.h"

void Latch::open()
{
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    cv_.notify_all();
}

void Latch::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
}
