// The program's debug output, one logging category per folder, so that
// QT_LOGGING_RULES turns each on or off ("varolux.link.debug=true"). The
// program itself starts with debug output off; tests keep Qt's default (on).
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <chrono>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcLink)   // varolux.link
Q_DECLARE_LOGGING_CATEGORY(lcConfig) // varolux.config
Q_DECLARE_LOGGING_CATEGORY(lcTabs)   // varolux.tabs
Q_DECLARE_LOGGING_CATEGORY(lcLive)   // varolux.live
Q_DECLARE_LOGGING_CATEGORY(lcApp)    // varolux.app

// Holds back lines of one kind beyond a few a second: a flood of them (a
// line full of stale replies) would otherwise cost more than the flood
// itself. The lines held back are counted and told with the next one let
// through. Safe to use from any thread.
class LogLimit {
public:
    explicit LogLimit(int per_second = 3) : per_second_(per_second) {}

    // True when a line may go out now; `*held` is then how many were held
    // back since the last one.
    bool admit(int *held);

    // " (N more)" for N lines held back, empty for none.
    static QByteArray more(int held);

private:
    std::mutex mutex_;
    const int per_second_;
    std::chrono::steady_clock::time_point window_start_{};
    int in_window_ = 0;
    int held_ = 0;
};
