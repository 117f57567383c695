/*
 * Adapters from the gateway's line vocabulary to ProcessorSession: each call forwards to the
 * session, and LinkState values map one to one onto LineState.
 */
#include "line.h"

#include "processor_session.h"

namespace gateway {

bool open_line(ProcessorSession &session, const QString &port, const QString &baud, QString *error)
{
    // The rate is set before the port opens, so the line comes up at the configured rate.
    session.set_baud_rate(baud);
    if (session.open_port(port))
        return true;
    *error = session.link_error();
    return false;
}

LineState line_state(const ProcessorSession &session)
{
    switch (session.link_state()) {
    case LinkState::Closed:
        return LineState::Closed;
    case LinkState::Connected:
        return LineState::Open;
    case LinkState::NoAnswer:
        return LineState::NoAnswer;
    case LinkState::Lost:
        return LineState::Lost;
    case LinkState::CannotOpen:
        return LineState::CannotOpen;
    }
    // Only a value outside the listed LinkState cases reaches this and reads as Closed.
    return LineState::Closed;
}

QString line_error(const ProcessorSession &session)
{
    return session.link_error();
}

void drop_waiting(ProcessorSession &session, const QString &why)
{
    session.cancel_queued(why);
}

QMetaObject::Connection on_line_change(ProcessorSession &session, QObject *context,
                                       std::function<void()> changed)
{
    return QObject::connect(&session, &ProcessorSession::linkStateChanged, context,
                            std::move(changed));
}

QStringList baud_rates()
{
    return ProcessorSession::baud_rates();
}

// An exact text match: the rate must be written as baud_rates lists it.
bool known_baud(const QString &text)
{
    return ProcessorSession::baud_rates().contains(text);
}

} // namespace gateway
