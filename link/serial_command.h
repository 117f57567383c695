// The one object through which the program talks to the processor: request
// queue, link supervisor (watchdog, counters) and owner of the port, the
// receiver and the worker.
#pragma once

#include "link_types.h"
#include "request_queue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QTimer;
class TrafficTap;

class SerialCommand : public QObject {
    Q_OBJECT
public:
    using LinkState = ::LinkState;
    using ActionCounts = ::ActionCounts;

    explicit SerialCommand(QObject *parent = nullptr);
    ~SerialCommand() override;

    // Queue operations (GUI thread). A read with `retries` is asked again
    // that often when no reply comes, before it counts as lost. A write
    // made while no port is open is not queued: it could only reach
    // whatever processor is on the line next (a read waits, and the next
    // line that opens drops it unsent). Both return the request's
    // ticket; requestEnded() tells its outcome later, never before the
    // call has returned.
    quint64 read_item(int id, int retries = 0);
    quint64 write_item(int id, QString value, int action = 0);

    // Groups the writes that follow under `name` until close_action();
    // actionFinished() tells when each has an outcome.
    int begin_action(const QString &name);
    void close_action(int action);

    // Counts every line the link opens, loses or changes the rate of;
    // requests are bound to the epoch they were made in.
    uint64_t epoch() const;

    // Closes the current link and opens `name`; true when the port opened.
    // `name` is a device path, or tcp://HOST:PORT for a raw TCP connection
    // to a serial device server (an IPv6 address in brackets:
    // tcp://[::1]:4001). Either carries the same frames, time-outs, epochs
    // and link states; a connection refused or not made within 3 s is
    // CannotOpen, one the peer closes or that breaks is Lost. A malformed
    // tcp:// name is CannotOpen with the reason. port_name() is `name` as
    // given. Returns once the port is open or refused: for TCP after up to
    // the 3 s a connection is given.
    bool open_port(QString name);
    int set_baud_rate(QString text);

    // Counters for the status line.
    int queue_length() const;
    // Writes not yet answered: those queued and the one on the wire.
    int queued_writes() const;
    uint32_t processed_count() const;
    int pending_count() const;
    uint32_t lost_count() const;
    void clear_lost();
    bool port_open() const; // the listener exists
    QString port_name() const;
    QString baud_text() const;

    // Replies that answered no awaited request (late, or for another id)
    // and were dropped; requests dropped from the queue by cancel_queued().
    uint32_t stale_count() const;
    // Replies whose value the item could not hold (asked again, or lost).
    uint32_t invalid_count() const;
    uint32_t cancelled_count() const;
    // Drops every request still waiting in the queue (not the one on the
    // wire) and returns how many there were.
    int cancel_queued();
    // The same, with the reason the writes of an action are told.
    int cancel_queued(const QString &why);

    LinkState link_state() const;
    // The system's reason for CannotOpen or Lost ("Permission denied" ...).
    QString link_error() const;
    // The last open failed for lack of permission on the device.
    bool open_denied() const;

    // Milliseconds since the last reply for item `id` was stored, -1 when
    // none has come. For showing values that have gone stale.
    qint64 msecs_since_reply(int id) const;
    // True when a reply for `id` was stored after processed_count() was
    // `processed_mark`.
    bool replied_since(int id, uint32_t processed_mark) const;

    // Every frame that crosses the line, for a traffic view (see
    // TrafficTap); it records only while somebody listens. Shared, so that
    // a view may outlive the link.
    std::shared_ptr<TrafficTap> traffic_tap() const;

    // The line rate for a baud text; any text not in the table gives 115200.
    static qint32 baud_rate_of(const QString &text);
    // The baud texts the table holds, slowest first.
    static QStringList baud_texts();
    // The rate the open port's device is set to (0 while no port is open).
    // A TCP port's serial side belongs to the device server: there it is
    // the rate last chosen (set_baud_rate), which a rate change sets but
    // sends nowhere.
    qint32 line_baud_rate() const;

signals:
    // The reply of a read came; `value` is the value text as received, for
    // whoever keeps the values to decode.
    void replyArrived(int id, const QByteArray &value, quint64 ticket);
    // The request numbered `ticket` (for item `id`) has ended. For an
    // answered read this follows its replyArrived().
    void requestEnded(int id, quint64 ticket, RequestOutcome outcome);
    // link_state() or link_error() changed.
    void linkStateChanged();
    // The request for item `id` ended without a reply and was counted lost.
    void requestLost(int id);
    // Every write of `action` has an outcome.
    void actionFinished(int action, const ActionCounts &counts);
    // Queued requests were dropped before they went out.
    void queueDropped(int count, const QString &why);

private:
    // From the worker, in this object's thread.
    void portFailure();
    void reply_arrived(int id, const QByteArray &value, quint64 ticket);
    // Tells the outcome of a request that never reached the queue, once
    // the caller has its ticket.
    void refuse_later(int id, quint64 ticket);
    void start_watchdog();
    void stop_watchdog();
    void watchdog_expired();

    // Returns why the line was lost, if it was.
    QString close_link();
    bool open_link();
    // Ends the request numbered `sequence` as lost, unless it has ended
    // already; true when it was counted.
    bool end_lost_request(uint32_t sequence);
    void set_state(LinkState state, const QString &error = QString());
    void answered();
    // A new line: nothing queued for the old one goes out.
    void new_epoch(const QString &why);
    // Drops the queue; returns how many requests it held.
    int drop_queue(const QString &why);
    // Outcomes of an action's writes.
    void count_write(int action, int ActionCounts::*outcome, const QString &why = QString());

    // Implementation is private to the link; see serial_command.cpp.
    struct Private;
    Private *d;
};

Q_DECLARE_METATYPE(RequestOutcome)
