// Whether the link and the simulated processor understand each other at
// all, asked once per test program before any test leans on the line.
//
// A fault in how requests are framed or replies paired makes every request
// of a test wait out the link's time-out; a program of many tests then runs
// for many minutes before it fails. The rigs ask this first instead: a link
// that cannot read two items from a fresh simulator fails the test at once,
// a few seconds after the time-out of one request, and every later test of
// the program fails without waiting again.
#pragma once

#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"
#include "serial_command.h"
#include "simulated_processor.h"

#include <QElapsedTimer>
#include <QString>
#include <QtTest>
#include <memory>
#include <tuple>

namespace link_check {

// The link counts a request lost when nothing has answered it for this long.
constexpr int REQUEST_TIMEOUT_MS = 2500;
// How long past that a test waits for a reply it needs, before it takes the
// line to be broken. Replies on a healthy line come in milliseconds; this
// leaves room for a loaded machine and the sanitizers.
constexpr int MARGIN_MS = 7500;
constexpr int REPLY_MS = REQUEST_TIMEOUT_MS + MARGIN_MS;

namespace detail {

// Two text items: the serial and the model number.
const QList<int> ITEMS = {6, 3};

// Reads two items whose texts tell them apart, in turn, on a line of their
// own: each must come back with its own text.
inline QString read_both()
{
    SimulatedProcessor sim;
    if (!sim.start())
        return QStringLiteral("the simulated processor did not start");
    const QList<QPair<int, QString>> items = {{ITEMS[0], QStringLiteral("CHECK-A")},
                                              {ITEMS[1], QStringLiteral("CHECK-B")}};
    for (const auto &item : items)
        sim.set_item_text(item.first, item.second);
    auto link = std::make_unique<SerialCommand>();
    // The check's values go into a store of its own, as a session's would.
    ItemStore store;
    QObject::connect(link.get(), &SerialCommand::replyArrived,
                     [&store](int id, const QByteArray &value) { store.decode(id, value); });
    if (!link->open_port(sim.device_path()))
        return QStringLiteral("the link could not open ") + sim.device_path();
    for (const auto &item : items) {
        const uint32_t before = link->processed_count();
        link->read_item(item.first);
        QElapsedTimer waited;
        waited.start();
        while (link->processed_count() == before && !waited.hasExpired(REPLY_MS))
            QTest::qWait(5);
        if (link->processed_count() == before)
            return QStringLiteral("no reply to reading item %1 within %2 ms")
                .arg(item.first)
                .arg(REPLY_MS);
        // The reply's notice reaches this thread after the count.
        if (!QTest::qWaitFor([&] { return store.text(item.first) == item.second; }, MARGIN_MS))
            return QStringLiteral("item %1 read as \"%2\" instead of \"%3\"")
                .arg(item.first)
                .arg(store.text(item.first), item.second);
    }
    link.reset();
    sim.stop();
    return QString();
}

inline QString ask()
{
    return read_both();
}

} // namespace detail

// Empty when the link reads from the simulator, else what went wrong; the
// same answer for the rest of the program.
inline QString broken()
{
    static const QString why = detail::ask();
    return why;
}

// Waits until `done()` holds for as long as the link keeps moving (a reply
// taken, a request sent, answered or counted lost): a working link moves at
// least once a request's time-out, however loaded the machine, so it gives
// up when nothing has moved for REPLY_MS. A queue of N requests on a line
// that answers none thus takes N time-outs, and a stuck link seconds.
template <class Link, class Done>
bool wait_while_moving(const Link &link, Done done, int still_ms = REPLY_MS)
{
    auto state = [&link] {
        return std::make_tuple(link.processed_count(), link.queue_length(), link.pending_count());
    };
    auto last = state();
    QElapsedTimer still;
    still.start();
    while (!done()) {
        const auto now = state();
        if (now != last) {
            last = now;
            still.restart();
        } else if (still.hasExpired(still_ms)) {
            return done();
        }
        QTest::qWait(10);
    }
    return true;
}

// Whether every queued request of `link` has been answered or counted lost.
template <class Link> bool idle(const Link &link)
{
    return link.queue_length() == 0 && link.pending_count() == 0;
}

} // namespace link_check

// Fails the running test (from a test function, init() or a helper that
// returns void) when the link is broken.
#define VAROLUX_REQUIRE_LINK()                                                                     \
    do {                                                                                           \
        const QString link_fault_ = link_check::broken();                                          \
        QVERIFY2(link_fault_.isEmpty(),                                                            \
                 qPrintable(QStringLiteral("the link does not work: ") + link_fault_));            \
    } while (false)
