// Request frames for any id and any value text a user or a file can bring.
// Input: two bytes naming the id (see fuzz::id_of), one byte choosing how
// the rest becomes the value text (UTF-8, Latin-1 or UTF-16), then the text.
//
// Checked: a read request is the seven bytes of its id; a write request is
// framed, carries its own id, holds no byte that would end or cut the
// frame, and its value characters are exactly what the item would store if
// the processor sent them back; a dropped write leaves no frame. The
// diagnostic dump is built for every frame.
#include "frames.h"
#include "fuzz_support.h"
#include "item_store.h"
#include "item_table.h"

#include <QByteArray>
#include <QString>

namespace {

const QByteArray READ_HEAD = QByteArray("\x01", 1) + "1A";
const QByteArray WRITE_HEAD = QByteArray("\x01", 1) + "1W";

// The id a frame names in its id field (d2 d3 d1), or -1.
int framed_id(const QByteArray &frame)
{
    if (frame.size() < 7)
        return -1;
    const QByteArray digits = QByteArray(1, frame[5]) + frame.mid(3, 2);
    bool ok = false;
    const int id = digits.toInt(&ok, 16);
    return ok ? id : -1;
}

QString text_of(uint8_t how, const char *bytes, int n)
{
    switch (how % 3) {
    case 0:
        return QString::fromUtf8(bytes, n);
    case 1:
        return QString::fromLatin1(bytes, n);
    default:
        return QString(reinterpret_cast<const QChar *>(bytes), n / 2);
    }
}

void check_read_request(int id)
{
    const QByteArray frame = frames::read_request(id);
    if (frame.size() != 7 || !frame.startsWith(READ_HEAD) || !frame.endsWith('\r') ||
        framed_id(frame) != id)
        fuzz::fail("read request of %d is %s", id, frame.toHex().constData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int id = fuzz::id_of(data);
    const QString text = text_of(data[2], reinterpret_cast<const char *>(data) + 3, int(size - 3));
    if (id >= 0 && id < ITEM_COUNT)
        check_read_request(id);

    QByteArray frame;
    const bool sent = frames::write_request(id, text, &frame);
    (void)frames::write_dump(id, frame);
    uint8_t type = 0;
    const bool known = id >= 0 && id <= frames::HIGHEST_ITEM_ID && item_type_of(id, &type);
    if (!sent) {
        if (!frame.isEmpty())
            fuzz::fail("a dropped write of %d left a frame", id);
        return 0;
    }
    if (!known)
        fuzz::fail("a write to %d, which has no entry, was built", id);
    if (!frame.startsWith(WRITE_HEAD) || !frame.endsWith('\r') || framed_id(frame) != id)
        fuzz::fail("write request of %d is %s", id, frame.toHex().constData());
    const QByteArray value = frame.mid(6, frame.size() - 7);
    if (value.contains('\r') || value.contains('\0'))
        fuzz::fail("value of a write to %d ends or cuts its frame", id);

    // The processor stores what it is sent; read back, it must be the same
    // characters. A range record's slope is the receiver's to compute, and
    // menu nodes hold fixed text.
    static ItemStore echo;
    switch (type) {
    case ITEM_BYTE:
    case ITEM_LONG:
    case ITEM_FLOAT:
    case ITEM_TEXT:
        if (item_table[id].kind == 0)
            break;
        if (!echo.decode(id, value) || echo.wire_value(id) != value)
            fuzz::fail("write to %d sends '%s', which reads back as '%s'", id,
                       value.toHex().constData(), echo.wire_value(id).toHex().constData());
        break;
    case ITEM_BLOCK4:
    case ITEM_BLOCK6:
    case ITEM_BLOCK7:
        if (!value.isEmpty())
            fuzz::fail("write to block %d carries a value", id);
        break;
    default:
        break;
    }
    return 0;
}
