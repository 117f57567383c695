// Conversions between stored values, display text and wire text.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Display text of a stored value: byte/long unsigned decimal, float with
// 'g' and 10 significant digits, other types the bytes up to the first NUL.
// The caller holds the store's lock while storage is read.
QString format_item_value(const void *storage, uint8_t type, int size = 0);

// The wire text of a range record with these values (EN, ID, the slope the
// range gives, Om, OM, Vm, VM, Oa): what ItemStore::wire_value() gives for a
// record stored with set_range() and the same arguments, made from local
// values so that a Save never depends on what a store holds.
QString range_record_wire_text(uint8_t EN, uint8_t ID, float Vm, float VM, float Oa, float Om,
                               float OM);

// The value characters of a write frame for `text` and item type `type`.
// Returns false when the text does not convert (the request is dropped).
bool encode_item_value(uint8_t type, const QString &text, QByteArray *out);
