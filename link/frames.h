// Byte layout of the request frames sent to the processor.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace frames {

constexpr char START_OF_FRAME = 0x01;
constexpr char STATION = '1';
constexpr char READ_COMMAND = 'A';
constexpr char WRITE_COMMAND = 'W';
constexpr char END_OF_FRAME = 0x0D;
constexpr int HIGHEST_ITEM_ID = 335;

// The three hexadecimal digits of `id` in wire order: the two low-order
// digits first, the high-order digit last (179 = 0B3 travels as "B30").
QByteArray id_field(int id);
// The item id that the three characters at `field` carry in wire order, or
// -1 when they are not three hexadecimal digits.
int id_from_field(const char *field);

QByteArray read_request(int id);

// Builds the write request for `id` and the user's text. Returns false and
// leaves *frame empty when the request must be dropped: the id has no
// entry or the text does not convert for the item's type.
bool write_request(int id, const QString &text, QByteArray *frame);

// The five diagnostic lines printed before a write request is sent, in the
// order they are printed.
QStringList write_dump(int id, const QByteArray &frame);

} // namespace frames
