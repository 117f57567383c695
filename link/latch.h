// A one-shot gate between threads, built on std primitives so that
// ThreadSanitizer sees the order it establishes.
#pragma once

#include <condition_variable>
#include <mutex>

class Latch {
public:
    void open();
    void wait();

    // Opens the latch when it goes out of scope.
    struct OpenOnExit {
        Latch &latch;
        ~OpenOnExit() { latch.open(); }
    };

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};
