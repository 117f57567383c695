// A pseudo-terminal whose far end the test itself plays: it reads the
// program's requests and answers them when the test says so. "Late" then
// means after an event the test has seen (the request counted lost, the
// next request out), never after so many milliseconds, so the outcome does
// not depend on how busy the machine is.
#pragma once

#include "item_store.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

struct FarEnd {
    // Only a safety net against a test that would otherwise wait for ever:
    // the program sends its next request at most one request's time-out
    // (2.5 s) after the last one ended, and drains a pseudo-terminal in
    // milliseconds; this leaves a loaded machine a margin of seconds.
    static constexpr int PATIENCE_MS = 10000;

    int master = -1;
    QString slave; // the device the program opens
    QByteArray unread;

    FarEnd()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~FarEnd() { close_master(); }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    void close_master()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    // Writes all of `bytes`, waiting while the terminal's buffer is full.
    bool send(const QByteArray &bytes)
    {
        int done = 0;
        QDeadlineTimer patience(PATIENCE_MS);
        while (done < bytes.size() && !patience.hasExpired()) {
            const ssize_t n =
                ::write(master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += int(n);
            else
                QTest::qWait(1);
        }
        return done == bytes.size();
    }

    // The next request frame (0x01 up to and including the carriage
    // return), "" when none comes within `wait_ms`. Events are processed
    // meanwhile, so the program under test keeps running.
    QByteArray next_frame(int wait_ms = PATIENCE_MS)
    {
        QDeadlineTimer patience(wait_ms);
        for (;;) {
            take_what_came();
            const int start = unread.indexOf('\x01');
            const int end = start < 0 ? -1 : unread.indexOf('\r', start);
            if (end >= 0) {
                const QByteArray frame = unread.mid(start, end - start + 1);
                unread.remove(0, end + 1);
                return frame;
            }
            if (patience.hasExpired())
                return QByteArray();
            QTest::qWait(2);
        }
    }

    // What the processor answers to `request`, taken from or stored into
    // `store`: a read gets the item's value, a write is stored and
    // acknowledged.
    static QByteArray reply_to(const QByteArray &request, ItemStore &store)
    {
        const QByteArray id_field = request.mid(3, 3);
        QByteArray reply = QByteArray("\x01") + '1' + request.at(2) + id_field + ' ';
        const int id = id_of(id_field);
        if (request.at(2) == 'A')
            reply += store.wire_value(id);
        else
            store.decode(id, request.mid(6, request.size() - 7));
        return reply + '\r';
    }

    bool answer(const QByteArray &request, ItemStore &store)
    {
        return send(reply_to(request, store));
    }

private:
    // Ids travel as three hex digits, the two low-order ones first.
    static int id_of(const QByteArray &field)
    {
        return int(
            std::strtol(QByteArray(field.mid(2, 1) + field.left(2)).constData(), nullptr, 16));
    }

    void take_what_came()
    {
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                return;
            unread.append(buffer, int(n));
        }
    }
};
