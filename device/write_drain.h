// How long a program that is asked to end waits for the writes it has
// handed to the processor: a configuration half written is worse than
// either the old one or the new, and every face that ends on a signal waits
// by the same measure.
#pragma once

class ProcessorSession;

namespace write_drain {

constexpr int BOUND_MS = 10000;   // enough for any queue on a working line
constexpr int LONGEST_MS = 60000; // never more, however slow the line

// Ten seconds, unless the line is so slow that the bytes of the writes
// still to end need longer; never more than a minute.
int bound_ms(const ProcessorSession &session);

} // namespace write_drain
