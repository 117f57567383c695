/*
 * Defines the logging categories. LogLimit counts in fixed one-second windows: the first call
 * after a window has ended starts a new window.
 */
#include "log_categories.h"

Q_LOGGING_CATEGORY(lcLink, "varolux.link")
Q_LOGGING_CATEGORY(lcConfig, "varolux.config")
Q_LOGGING_CATEGORY(lcTabs, "varolux.tabs")
Q_LOGGING_CATEGORY(lcLive, "varolux.live")
Q_LOGGING_CATEGORY(lcApp, "varolux.app")

bool LogLimit::admit(int *held)
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start_ >= std::chrono::seconds(1)) {
        window_start_ = now;
        in_window_ = 0;
    }
    // Example with 3 per second: five calls in one window admit three and hold two, and the next
    // admitted call gets *held = 2.
    if (in_window_ >= per_second_) {
        ++held_;
        return false;
    }
    ++in_window_;
    *held = held_;
    held_ = 0;
    return true;
}

QByteArray LogLimit::more(int held)
{
    return held > 0 ? " (" + QByteArray::number(held) + " more)" : QByteArray();
}
