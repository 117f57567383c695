// A reply's value text of any bytes, decoded for any id through the
// worker's entry point into the program's store. Input: two bytes naming
// the id (see fuzz::id_of), then the value text.
//
// Checked after every decode: no byte of the store outside the item's own
// storage changed (a range value also moves its record's slope); a text
// item still ends inside its storage; a text of valid digits reads back in
// wire form as it came, with a range record's slope following its range.
#include "fuzz_support.h"
#include "item_codec.h"
#include "item_layout.h"
#include "item_store.h"
#include "item_table.h"

#include <QByteArray>
#include <cctype>
#include <cmath>
#include <cstring>

using namespace item_layout;

namespace {

bool known(int id)
{
    return id >= 0 && id < ITEM_COUNT && row(id).id == id;
}

bool text_like(uint8_t type)
{
    return type == ITEM_TEXT || type == ITEM_BLOCK4 || type == ITEM_BLOCK6 || type == ITEM_BLOCK7;
}

bool all_hex(const QByteArray &text, int from, int count)
{
    if (text.size() < from + count)
        return false;
    for (int i = from; i < from + count; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// The store the replies are decoded into, as a processor session's are.
ItemStore &store()
{
    static ItemStore s;
    return s;
}

// The whole byte area of the store, found through an item at a known
// offset.
char *store_base()
{
    for (int id = 0; id < ITEM_COUNT; ++id) {
        uint8_t type = 0;
        if (known(id) && !is_menu_node(id))
            return static_cast<char *>(store().storage(id, &type)) - slot(id).offset;
    }
    fuzz::fail("no item in the store");
}

float float_of(const QByteArray &hex)
{
    const uint32_t bits = hex.toUInt(nullptr, 16);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void check_range_record(int id, const QByteArray &text)
{
    const QByteArray wire = store().wire_value(id);
    // EN, ID and the five range values as they came; the slope is the
    // program's own.
    if (wire.left(4) != text.left(4).toUpper() || wire.mid(12) != text.mid(12, 40).toUpper())
        fuzz::fail("range record %d reads back as %s", id, wire.constData());
    const float Om = float_of(wire.mid(12, 8)), OM = float_of(wire.mid(20, 8));
    const float Vm = float_of(wire.mid(28, 8)), VM = float_of(wire.mid(36, 8));
    const float slope = float_of(wire.mid(4, 8));
    const float expected =
        float(((long double)OM - (long double)Om) / ((long double)VM - (long double)Vm));
    const bool same = std::isnan(expected) ? std::isnan(slope)
                                           : std::memcmp(&slope, &expected, sizeof slope) == 0;
    if (!same)
        fuzz::fail("range record %d: slope %g does not follow its range (%g)", id, double(slope),
                   double(expected));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int id = fuzz::id_of(data);
    const QByteArray text(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    static char *const base = store_base();
    static const int total = total_bytes();
    const QByteArray before(base, total);

    store().decode(id, text);
    // The display and save paths read the item right after a decode.
    (void)store().text(id);
    (void)store().wire_value(id);

    if (!known(id) || is_menu_node(id)) {
        if (std::memcmp(before.constData(), base, size_t(total)) != 0)
            fuzz::fail("id %d without storage changed the store", id);
        return 0;
    }
    const Slot &s = slot(id);
    const uint8_t type = row(id).type;
    for (int i = 0; i < total; ++i) {
        if (before[i] == base[i])
            continue;
        bool inside = i >= s.offset && i < s.offset + s.capacity;
        if (s.record >= 0) {
            const int slope = slot(s.record).offset + RANGE_SLOPE;
            inside = inside || (i >= slope && i < slope + 4);
        }
        if (!inside)
            fuzz::fail("id %d wrote byte %d outside its storage [%d, %d)", id, i, s.offset,
                       s.offset + s.capacity);
    }

    if (text_like(type)) {
        const int n = int(qstrnlen(base + s.offset, uint(s.capacity)));
        if (n >= row(id).size)
            fuzz::fail("text of id %d holds %d bytes, more than its size %d allows", id, n,
                       int(row(id).size));
        if (QByteArray(base + s.offset, n) != text.left(n))
            fuzz::fail("text of id %d is not the start of the reply", id);
    } else if (type == ITEM_BYTE && all_hex(text, 0, 2)) {
        if (store().wire_value(id) != text.left(2).toUpper())
            fuzz::fail("byte item %d does not read back", id);
    } else if ((type == ITEM_LONG || type == ITEM_FLOAT) && all_hex(text, 0, 8)) {
        if (store().wire_value(id) != text.left(8).toUpper())
            fuzz::fail("item %d does not read back", id);
    } else if (type == ITEM_RANGE && all_hex(text, 0, 52)) {
        check_range_record(id, text);
    }
    return 0;
}
