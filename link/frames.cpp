#include "frames.h"

#include "item_codec.h"
#include "item_table.h"

#include <cstring>

namespace frames {

QByteArray id_field(int id)
{
    const QByteArray hex = QByteArray::number(id & 0xFFF, 16).toUpper().rightJustified(3, '0');
    QByteArray field;
    field.append(hex[1]).append(hex[2]).append(hex[0]);
    return field;
}

int id_from_field(const char *field)
{
    int id = 0;
    // d1 (most significant) travels last.
    for (int i : {2, 0, 1}) {
        const char c = field[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        id = id * 16 + digit;
    }
    return id;
}

QByteArray read_request(int id)
{
    QByteArray frame;
    frame.append(START_OF_FRAME).append(STATION).append(READ_COMMAND);
    frame.append(id_field(id)).append(END_OF_FRAME);
    return frame;
}

bool write_request(int id, const QString &text, QByteArray *frame)
{
    frame->clear();
    if (id < 0 || id > HIGHEST_ITEM_ID)
        return false;
    uint8_t type = 0;
    if (!item_type_of(id, &type))
        return false;
    QByteArray value;
    if (!encode_item_value(type, text, &value))
        return false;
    // The processor keeps a text in `size` bytes including its terminator;
    // anything longer would overrun its storage, so only what fits is sent.
    if (type == ITEM_TEXT) {
        const int room = item_table[id].size > 0 ? item_table[id].size - 1 : 0;
        value.truncate(room);
    }
    // A carriage return or NUL inside the value would end or cut the frame.
    if (value.contains(END_OF_FRAME) || value.contains('\0'))
        return false;
    frame->append(START_OF_FRAME).append(STATION).append(WRITE_COMMAND);
    frame->append(id_field(id)).append(value).append(END_OF_FRAME);
    return true;
}

QStringList write_dump(int id, const QByteArray &frame)
{
    // The dump always shows sixteen positions; those past a short frame
    // show as zero bytes.
    unsigned char b[16];
    std::memset(b, 0, sizeof b);
    std::memcpy(b, frame.constData(), size_t(qMin(frame.size(), 16)));
    const int n = frame.size();
    const QByteArray hex = QByteArray::number(id & 0xFFF, 16).toUpper().rightJustified(3, '0');

    QStringList lines;
    lines << QString::asprintf("ID %d %s  value", id, hex.constData());
    lines << QString::asprintf("\tWrite_Command(%d): X: %.2x %.2x %.2x %.2x %.2x %.2x %.2x %.2x", n,
                               b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    lines << QString::asprintf("\tWrite_Command(%d): X: %.2x %.2x %.2x %.2x %.2x %.2x %.2x %.2x\n",
                               n, b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    lines << QString::asprintf("\tWrite_Command(%d): %c %c %c %c %c %c %c %c", n, b[0], b[1], b[2],
                               b[3], b[4], b[5], b[6], b[7]);
    lines << QString::asprintf("\tWrite_Command(%d): %c %c %c %c %c %c %c %c\n\n", n, b[8], b[9],
                               b[10], b[11], b[12], b[13], b[14], b[15]);
    return lines;
}

} // namespace frames
