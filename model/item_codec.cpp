#include "item_codec.h"

#include "item_layout.h"
#include "item_store.h"
#include "item_table.h"

#include <cstring>

QString format_item_value(const void *storage, uint8_t type, int size)
{
    if (!storage)
        return QString();
    const char *p = static_cast<const char *>(storage);
    switch (type) {
    case ITEM_BYTE:
        return QString::number(uint8_t(*p));
    case ITEM_LONG: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return QString::number(v);
    }
    case ITEM_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return QString::number(double(f), 'g', 10);
    }
    default: {
        // size 0: the caller does not know the capacity; every text region
        // of a store ends in a zero byte that no write reaches.
        const int n = size > 0 ? int(qstrnlen(p, uint(size))) : int(std::strlen(p));
        return QString::fromLatin1(p, n);
    }
    }
}

bool encode_item_value(uint8_t type, const QString &text, QByteArray *out)
{
    QByteArray value;
    bool ok = true;
    switch (type) {
    case ITEM_BYTE: {
        const int v = text.toInt(&ok, 10);
        if (ok)
            item_layout::append_hex(value, uint32_t(v) & 0xFF, 2);
        break;
    }
    case ITEM_LONG: {
        const int v = text.toInt(&ok, 10);
        if (ok)
            item_layout::append_hex(value, uint32_t(v), 8);
        break;
    }
    case ITEM_FLOAT: {
        const float f = text.toFloat(&ok);
        if (ok) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            item_layout::append_hex(value, bits, 8);
        }
        break;
    }
    case ITEM_TEXT:
    case ITEM_RANGE:
        // A carriage return or NUL would end or cut the frame, and a
        // character beyond Latin-1 has no single byte to travel as.
        for (const QChar c : text) {
            const ushort u = c.unicode();
            if (u == 0 || u == 0x0D || u > 0xFF) {
                ok = false;
                break;
            }
            value.append(char(u));
        }
        break;
    case ITEM_BLOCK4:
    case ITEM_BLOCK6:
    case ITEM_BLOCK7:
        break; // the frame carries the item id only
    default:
        ok = false;
        break;
    }
    if (out)
        *out = ok ? value : QByteArray();
    return ok;
}
