#include "line.h"

#include "cli_command.h"
#include "processor_session.h"
#include "serial_command.h"

namespace gateway {

bool open_line(ProcessorSession &session, const QString &port, const QString &baud, QString *error)
{
    SerialCommand *link = session.link();
    link->set_baud_rate(baud);
    if (link->open_port(port))
        return true;
    *error = link->link_error();
    return false;
}

LineState line_state(const ProcessorSession &session)
{
    switch (session.link()->link_state()) {
    case SerialCommand::LinkState::Closed:
        return LineState::Closed;
    case SerialCommand::LinkState::Connected:
        return LineState::Open;
    case SerialCommand::LinkState::NoAnswer:
        return LineState::NoAnswer;
    case SerialCommand::LinkState::Lost:
        return LineState::Lost;
    case SerialCommand::LinkState::CannotOpen:
        return LineState::CannotOpen;
    }
    return LineState::Closed;
}

QString line_error(const ProcessorSession &session)
{
    return session.link()->link_error();
}

void drop_waiting(ProcessorSession &session, const QString &why)
{
    session.link()->cancel_queued(why);
}

QMetaObject::Connection on_line_change(ProcessorSession &session, QObject *context,
                                       std::function<void()> changed)
{
    return QObject::connect(session.link(), &SerialCommand::linkStateChanged, context,
                            std::move(changed));
}

QStringList baud_rates()
{
    // As the command line offers them.
    return cli::BAUD_RATES;
}

bool known_baud(const QString &text)
{
    bool number = false;
    const int rate = text.toInt(&number);
    // Any text the link does not know gives its default rate.
    return number && SerialCommand::baud_rate_of(text) == rate;
}

} // namespace gateway
