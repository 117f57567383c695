#include "write_drain.h"

#include "processor_session.h"

#include <QtGlobal>

namespace write_drain {

namespace {

// Bytes a write costs on the line: its frame (up to 17) and the
// acknowledgement (about 8), ten bits each.
constexpr int WRITE_BYTES = 25;

} // namespace

int bound_ms(const ProcessorSession &session)
{
    const qint32 baud = session.line_baud_rate();
    if (baud <= 0)
        return BOUND_MS;
    const qint64 needed = qint64(session.queued_writes()) * WRITE_BYTES * 10 * 1000 / baud;
    return int(qBound<qint64>(BOUND_MS, needed, LONGEST_MS));
}

} // namespace write_drain
