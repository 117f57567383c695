// Internal to the model library: the static description of every item and
// where its value lives inside an ItemStore's byte area.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace item_layout {

struct Row {
    int32_t id;           // item id, or EMPTY_SLOT_ID
    const char *mnemonic; // menu nodes: the menu path
    uint8_t size;
    uint8_t type;
    uint8_t kind;
    const char *options;
    const char *children; // menu nodes only: the "|"-separated child ids
};

// Where an item's value sits. Sub-items of the range records and of the
// alarm block point inside their parent's region; `record` then names the
// parent range record so that the slope can follow a changed range value.
struct Slot {
    int offset = -1;  // into the store's byte area; -1: no region
    int capacity = 0; // bytes that may be read from offset (text: incl. NUL)
    int record = -1;  // parent range record for sub-items 260..287
    int field = -1;   // byte offset of the field inside that record
};

// Byte offsets of the fields of a range record.
constexpr int RANGE_EN = 0;
constexpr int RANGE_ID = 1;
constexpr int RANGE_SLOPE = 2;
constexpr int RANGE_OM_LOW = 6;
constexpr int RANGE_OM_HIGH = 10;
constexpr int RANGE_VM_LOW = 14;
constexpr int RANGE_VM_HIGH = 18;
constexpr int RANGE_OA = 22;

// id must be 0 .. ITEM_COUNT-1.
const Row &row(int id);
const Slot &slot(int id);
bool is_menu_node(int id);
int total_bytes();

// Appends the low `digits` hexadecimal digits of v, upper case, most
// significant first.
inline void append_hex(QByteArray &out, uint32_t v, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.append(hex[(v >> shift) & 0xF]);
}

} // namespace item_layout
