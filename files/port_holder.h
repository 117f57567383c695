// Who holds a serial port that another program has open: a port that will
// not open because it is in use is told by the program that has it, where
// the system can tell, rather than as a permission the user lacks.
#pragma once

#include <QString>

namespace port_holder {

// The program holding `port` (a device path, or a link to one) as
// "name (pid N)": from a UUCP or Qt lock file of the port in the usual lock
// folders, or from a lock on the device itself in /proc/locks. "" when no
// living process is found.
QString holder(const QString &port);

} // namespace port_holder
