#include "serial_thread.h"

#include "frames.h"
#include "item_codec.h"
#include "line_port.h"
#include "log_categories.h"
#include "port_listener.h"
#include "traffic_tap.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

void ReplyBox::put(quint64 ticket, QByteArray value)
{
    std::lock_guard<std::mutex> guard(mutex_);
    values_.emplace_back(ticket, std::move(value));
}

QByteArray ReplyBox::take(quint64 ticket)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Tickets grow in the order requests are made; one put under a later
    // ticket waits for its own notice.
    while (!values_.empty() && values_.front().first <= ticket) {
        auto entry = std::move(values_.front());
        values_.pop_front();
        if (entry.first == ticket)
            return std::move(entry.second);
    }
    return {};
}

SerialThread::SerialThread(RequestQueue *request_queue, WireState *wire, const QString &port_name,
                           qint32 baud_rate, QObject *parent)
    : QThread(parent), request_queue(request_queue), pending(&wire->pending), wire_(wire),
      port_name_(port_name), wanted_baud_(baud_rate)
{
}

SerialThread::~SerialThread()
{
    if (isRunning()) {
        stop();
        join();
    }
}

void SerialThread::join()
{
    wait();
    finished_latch_.wait();
}

bool SerialThread::wait_opened()
{
    opened_latch_.wait();
    return opened_;
}

void SerialThread::attach(Receiver *r, PortReader *reader)
{
    receiver = r;
    reader_ = reader;
    attach_latch_.open();
}

void SerialThreadContext::kicked()
{
    worker_->kick_posted_ = false;
    worker_->pass();
}

void SerialThreadContext::apply_baud_rate()
{
    worker_->apply_baud_rate();
}

void SerialThread::kick()
{
    bool idle = false;
    if (!kick_posted_.compare_exchange_strong(idle, true))
        return; // a pass is on its way already
    std::lock_guard<std::mutex> guard(context_mutex_);
    if (context_)
        QMetaObject::invokeMethod(context_, "kicked", Qt::QueuedConnection);
    else
        kick_posted_ = false; // the worker runs a pass as soon as it serves
}

void SerialThread::in_worker(const char *method)
{
    std::lock_guard<std::mutex> guard(context_mutex_);
    if (context_)
        QMetaObject::invokeMethod(context_, method, Qt::QueuedConnection);
}

void SerialThread::set_baud_rate(qint32 rate)
{
    wanted_baud_ = rate;
    in_worker("apply_baud_rate");
}

void SerialThread::stop()
{
    running = false;
    attach_latch_.open(); // never leave the worker waiting for a hand-over
    exit(0);
}

void SerialThread::run()
{
    Latch::OpenOnExit finished{finished_latch_};
    // The port is created, used and destroyed in this thread only.
    std::unique_ptr<LinePort> line = LinePort::create(port_name_);
    applied_baud_ = wanted_baud_;
    opened_ = line->open(applied_baud_);
    if (!opened_) {
        open_error_text_ = line->error_text();
        open_denied_ = line->access_denied();
        line.reset();
        opened_latch_.open();
        return;
    }
    // Whatever waited on the line before it was ours answers no request.
    line->discard_input();
    line_baud_ = line->line_baud_rate();
    port = line.get();
    opened_latch_.open();

    attach_latch_.wait();
    if (running && receiver) {
        SerialThreadContext context(this);
        QIODevice *device = line->device();
        // receive() collects the bytes first, then the pass acts on them.
        connect(device, &QIODevice::readyRead, reader_, &PortReader::receive, Qt::DirectConnection);
        connect(device, &QIODevice::readyRead, &context, [this] { pass(); });
        connect(line.get(), &LinePort::lost, &context, [this] { line_error(); });
        // No timer: the worker runs a pass when bytes arrive, when a request
        // is queued and when the watchdog frees the line, and sleeps
        // otherwise.
        {
            std::lock_guard<std::mutex> guard(context_mutex_);
            context_ = &context;
        }
        pass();
        if (running)
            exec();
        {
            std::lock_guard<std::mutex> guard(context_mutex_);
            context_ = nullptr;
        }
        kick_posted_ = false;
    }
    port = nullptr;
    line->close();
}

void SerialThread::pass()
{
    if (!running || line_lost_ || !port || !receiver)
        return;
    apply_baud_rate();
    reply_step();
    acknowledgement_step();
    next_request();
}

bool SerialThread::reply_step()
{
    Receiver *r = receiver;
    std::lock_guard<std::mutex> guard(r->mutex);
    if (!r->reply_complete)
        return false;
    const int id = r->awaited_id;
    replies_->put(wire_ticket_, r->value_text());
    r->reset();
    emit replied(id, wire_ticket_);
    *pending = 0;
    return true;
}

bool SerialThread::acknowledgement_step()
{
    Receiver *r = receiver;
    std::lock_guard<std::mutex> guard(r->mutex);
    if (!r->write_acknowledged)
        return false;
    const int id = r->awaited_id;
    r->reset();
    emit writeAcknowledged(id, wire_action_, wire_ticket_);
    emit txDone();
    *pending = 0;
    return true;
}

void SerialThread::next_request()
{
    if (!port.load()->device()->isOpen())
        return; // requests wait in the queue for a port that works
    // A dropped write sends nothing, so the next request may go at once.
    while (send_next(-1) == Dropped) {
    }
}

SerialThread::SendResult SerialThread::send_next(int kind)
{
    Request request;
    QByteArray frame;
    bool as_read = false;
    {
        Receiver *r = receiver;
        std::lock_guard<std::mutex> guard(r->mutex);
        if (*pending != 0)
            return Busy;
        // The line is marked busy before the request leaves the queue, so
        // that nobody ever sees an empty queue and an idle line while a
        // request is between the two (a configuration save would finish).
        // Both happen under the receiver's lock, together with the new
        // sequence number, so that a watchdog can never find the line busy
        // under the number of a request that has already ended.
        *pending = 1;
        if (!request_queue->pop(&request)) {
            *pending = 0;
            return Idle;
        }
        if (request.epoch != wire_->epoch.load()) {
            // Made for a line that has been lost or changed since.
            *pending = 0;
            emit notSent(request.id, request.action, true, request.ticket);
            return Dropped;
        }
        as_read = (kind < 0 ? request.kind : kind) == Request::Read;
        if (as_read) {
            frame = frames::read_request(request.id);
        } else if (!frames::write_request(request.id, request.value, &frame)) {
            *pending = 0;
            if (tap)
                tap->record(TrafficEvent::NotSent, request.id, frames::WRITE_COMMAND,
                            request.value.toUtf8());
            emit notSent(request.id, request.action, false, request.ticket);
            return Dropped;
        }
        // Bytes that came before this request cannot be its reply.
        r->reset();
        r->expected_letter = as_read ? frames::READ_COMMAND : frames::WRITE_COMMAND;
        r->awaited_id = request.id;
        wire_->wire_id = request.id;
        wire_->wire_letter = r->expected_letter;
        wire_->wire_epoch = request.epoch;
        wire_->wire_retries = as_read ? request.retries : 0;
        wire_->wire_action = request.action;
        wire_action_ = request.action;
        wire_ticket_ = request.ticket;
        wire_->wire_ticket = request.ticket;
        wire_->sequence.fetch_add(1);
    }
    // A traffic view times the request from before it is written, so that
    // its round trip includes the write.
    const bool tapped = tap && tap->active();
    const qint64 sent_ms = tapped ? QDateTime::currentMSecsSinceEpoch() : 0;
    const qint64 sent_ns = tapped ? TrafficTap::steady_now_ns() : 0;
    port.load()->send(frame);
    if (tapped)
        tap->record_at(sent_ms, sent_ns, TrafficEvent::Sent, request.id,
                       as_read ? frames::READ_COMMAND : frames::WRITE_COMMAND, frame);
    if (as_read) {
        emit rxPending();
    } else {
        // Printed once the frame is on the line, so that the dump never
        // delays it.
        for (const QString &line : frames::write_dump(request.id, frame))
            qCDebug(lcLink).noquote() << line;
        emit txPending();
    }
    return Sent;
}

void SerialThread::apply_baud_rate()
{
    LinePort *line = port;
    const qint32 wanted = wanted_baud_;
    if (!line || wanted == applied_baud_)
        return;
    line->set_baud_rate(wanted);
    applied_baud_ = wanted;
    line_baud_ = line->line_baud_rate();
}

void SerialThread::line_error()
{
    if (line_lost_)
        return;
    line_lost_ = true;
    lost_error_text_ = port.load()->error_text();
    if (tap)
        tap->record(TrafficEvent::LineLost, -1, 0, lost_error_text_.toUtf8());
    bool on_wire = false;
    if (Receiver *r = receiver) {
        std::lock_guard<std::mutex> guard(r->mutex);
        on_wire = *pending == 1;
        if (on_wire)
            wire_->failed_sequence = wire_->sequence.load();
        r->reset();
    }
    port.load()->close();
    if (on_wire)
        emit portFailure();
    emit lineLost();
    exit(0);
}
