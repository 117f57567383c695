// The live values the Display/Record tab shows, by name and item id, and the
// unit the processor reports each in.
#pragma once

#include <QString>

// The traces of a run: Density, DU, DT, Frequency, Period, Pressure, Fluid
// Temp, Case Temp, Ext Temp, Specific Gravity, API Gravity.
constexpr int TRACE_COUNT = 11;

// "Density" for 70 ... "API Gravity" for 59; empty for other ids (the
// outputs 120 and 121 show on no frame).
QString live_item_name(int id);
// The trace (0 .. 10) item `id` feeds; -1 for other ids (the outputs).
int live_trace(int id);
// The item an item combo's text stands for ("Output 1" and "Output 2"
// included); 0 for "None" or any other text.
int live_item_id(const QString &name);
// The unit the processor reports trace `trace` (0 .. 10) in, as the unit
// combos write it; empty for the gravities.
QString processor_unit(int trace);
