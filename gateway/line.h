// The few things the gateway does to a processor's line itself rather than
// through requests: open it at a rate, learn what state it is in and why,
// drop what waits, and hear when the state changes, all through the
// processor session.
#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>

class ProcessorSession;
class QObject;

namespace gateway {

enum class LineState { Closed, Open, NoAnswer, Lost, CannotOpen };

// Sets the rate and opens `port` exactly as written (a device path,
// tcp://HOST:PORT ...). False with the reason when it did not open.
bool open_line(ProcessorSession &session, const QString &port, const QString &baud, QString *error);
LineState line_state(const ProcessorSession &session);
// The system's reason for a line that was lost or did not open.
QString line_error(const ProcessorSession &session);
// Drops the requests still waiting for the line (not the one on the wire).
void drop_waiting(ProcessorSession &session, const QString &why);
// Calls `changed` (in `context`'s thread) whenever the line's state changes.
QMetaObject::Connection on_line_change(ProcessorSession &session, QObject *context,
                                       std::function<void()> changed);

// The rates the line can be set to, as a configuration writes them.
QStringList baud_rates();
bool known_baud(const QString &text);

} // namespace gateway
