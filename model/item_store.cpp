/*
 * Holds the value of every item in one zero-filled byte area, laid out by item_layout, and
 * converts between that area and the hex or text form used on the link. Replies enter through
 * decode(), which checks the whole text before writing under the store's mutex; the typed setters
 * turn their value into that same hex form and pass through decode(), so both kinds of write
 * follow one path. A range record's slope field is recomputed whenever decode() or set_range()
 * changes its range. Reads copy out under the same lock, and menu nodes, which have no region,
 * answer with their fixed child list.
 */
#include "item_store.h"

#include "item_codec.h"
#include "item_layout.h"

#include <cstring>

using namespace item_layout;

namespace {

// An id counts only when it is in range and its row carries that same id, so empty slots, whose
// rows hold EMPTY_SLOT_ID, are refused by every public method.
bool valid_id(int id)
{
    return id >= 0 && id < ITEM_COUNT && row(id).id == id;
}

// Lower case is accepted although append_hex writes upper case; -1 marks any other character.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits of text from pos, first digit most significant.
// False (and *v untouched) when the text is too short or holds a non-digit.
bool read_hex(const QByteArray &text, int pos, int digits, uint32_t *v)
{
    // The length test comes first so text.at() is never asked past the end; an 8-digit read at pos
    // 44 of a 52-character range text just fits.
    if (pos < 0 || text.size() - pos < digits)
        return false;
    uint32_t r = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_digit(text.at(pos + i));
        if (d < 0)
            return false;
        // Shifting before adding puts the first digit highest: "1A" gives 0x1, then 0x1A = 26.
        r = (r << 4) | uint32_t(d);
    }
    *v = r;
    return true;
}

uint32_t bits_of_float(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Loads and stores go through memcpy because fields inside a record, such as RANGE_SLOPE at 2, are
// not 4-byte aligned.
float load_float(const char *p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void store_float(char *p, float f)
{
    std::memcpy(p, &f, 4);
}

uint32_t load_u32(const char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Slope = (OM - Om) / (VM - Vm), worked in long double and rounded once to float; Om 0, OM 100, Vm
// 4, VM 20 gives 100 / 16 = 6.25. set_range(), refresh_slope() and range_record_wire_text() all
// use this, so equal inputs give equal slope bits.
float range_slope(float Om, float OM, float Vm, float VM)
{
    const long double s = ((long double)OM - (long double)Om) / ((long double)VM - (long double)Vm);
    return float(s);
}

// Recomputes the slope of the range record at rec from its stored range.
void refresh_slope(char *rec)
{
    // Callers hold the store's lock while this rewrites the 4 slope bytes.
    store_float(rec + RANGE_SLOPE,
                range_slope(load_float(rec + RANGE_OM_LOW), load_float(rec + RANGE_OM_HIGH),
                            load_float(rec + RANGE_VM_LOW), load_float(rec + RANGE_VM_HIGH)));
}

// Blocks count as text here, so decode() stores their reply bytes raw and fits() accepts them,
// while wire_value() still writes nothing for them.
bool is_text_like(uint8_t type)
{
    return type == ITEM_TEXT || type == ITEM_BLOCK4 || type == ITEM_BLOCK6 || type == ITEM_BLOCK7;
}

} // namespace

// Builds the 52 digits (2 + 2 + 6 × 8) from the arguments alone, in the field order and with the
// slope function that set_range() uses, so no lock is needed.
QString range_record_wire_text(uint8_t EN, uint8_t ID, float Vm, float VM, float Oa, float Om,
                               float OM)
{
    // Field for field in the order of a stored record (see RANGE_*).
    QByteArray out;
    append_hex(out, EN, 2);
    append_hex(out, ID, 2);
    for (float f : {range_slope(Om, OM, Vm, VM), Om, OM, Vm, VM, Oa})
        append_hex(out, bits_of_float(f), 8);
    return QString::fromLatin1(out);
}

// The area starts zero-filled, so every number reads 0, every text reads empty, and the spare zero
// byte after each text region is in place.
ItemStore::ItemStore() : bytes_(total_bytes(), '\0') {}

void *ItemStore::storage(int id, uint8_t *type)
{
    if (!valid_id(id))
        return nullptr;
    if (type)
        *type = row(id).type;
    // Menu nodes share their fixed child list; nothing in the store writes it.
    if (is_menu_node(id))
        return const_cast<char *>(row(id).children);
    return bytes_.data() + slot(id).offset;
}

// A byte needs 2 hex digits, a long or float 8 (the float's bit pattern), a range record 52;
// characters after those are ignored.
bool ItemStore::decode(int id, const QByteArray &text)
{
    if (!valid_id(id) || is_menu_node(id))
        return false;
    const Row &r = row(id);
    const Slot &s = slot(id);
    // The lock spans both the write and the slope refresh below, so a reader holding it never sees
    // a range value beside an old slope.
    std::lock_guard<std::mutex> guard(mutex_);
    char *p = bytes_.data() + s.offset;
    switch (r.type) {
    case ITEM_BYTE: {
        uint32_t v;
        if (!read_hex(text, 0, 2, &v))
            return false;
        *p = char(v);
        break;
    }
    case ITEM_LONG:
    case ITEM_FLOAT: {
        uint32_t v;
        if (!read_hex(text, 0, 8, &v))
            return false;
        // "3F800000" becomes the float 1.0, since the 32-bit value is copied bit for bit.
        std::memcpy(p, &v, 4);
        break;
    }
    case ITEM_RANGE: {
        // Validate the whole record before touching storage.
        uint32_t en, idv, f[6];
        if (!read_hex(text, 0, 2, &en) || !read_hex(text, 2, 2, &idv))
            return false;
        for (int i = 0; i < 6; ++i)
            if (!read_hex(text, 4 + 8 * i, 8, &f[i]))
                return false;
        p[RANGE_EN] = char(en);
        p[RANGE_ID] = char(idv);
        for (int i = 0; i < 6; ++i)
            std::memcpy(p + RANGE_SLOPE + 4 * i, &f[i], 4);
        refresh_slope(p); // the received slope is replaced by the computed one
        return true;
    }
    default: {
        if (!is_text_like(r.type) || r.size == 0)
            return false;
        // The region is zeroed and the copy cut to size - 1, so a NUL always ends it: "ABCDEFGHIJ"
        // into item 0 (size 8) stores "ABCDEFG".
        const int n = qMin<int>(text.size(), r.size - 1);
        std::memset(p, 0, r.size);
        std::memcpy(p, text.constData(), size_t(n));
        return true;
    }
    }
    // Only a byte, long or float item reaches here; of those, only the Om, OM, Vm and VM sub-items
    // of a range record pass, so a new OM for item 263 recomputes record 123's slope, while EN, ID
    // and Oa leave it.
    if (s.record >= 0 && s.field >= RANGE_OM_LOW && s.field <= RANGE_VM_HIGH)
        refresh_slope(bytes_.data() + slot(s.record).offset);
    return true;
}

// Repeats decode()'s checks without storing anything and without the lock, since only the static
// rows are read; v merely receives digits.
bool ItemStore::fits(int id, const QByteArray &text)
{
    if (!valid_id(id))
        return false;
    const Row &r = row(id);
    // A menu node answers with a text; its child list is fixed here.
    if (is_menu_node(id))
        return is_text_like(r.type);
    uint32_t v = 0;
    switch (r.type) {
    case ITEM_BYTE:
        return read_hex(text, 0, 2, &v);
    case ITEM_LONG:
    case ITEM_FLOAT:
        return read_hex(text, 0, 8, &v);
    case ITEM_RANGE:
        if (!read_hex(text, 0, 2, &v) || !read_hex(text, 2, 2, &v))
            return false;
        for (int i = 0; i < 6; ++i)
            if (!read_hex(text, 4 + 8 * i, 8, &v))
                return false;
        return true;
    default:
        // For texts and blocks any text fits, even an empty one; decode() cuts one that is too
        // long.
        return is_text_like(r.type) && r.size > 0;
    }
}

QString ItemStore::text(int id)
{
    if (!valid_id(id))
        return QString();
    uint8_t type = 0;
    void *p = storage(id, &type);
    // A menu node's limit is its child list's length plus the NUL; other items use the layout's
    // capacity, such as 9 for an 8-byte text.
    const int capacity =
        is_menu_node(id) ? int(std::strlen(row(id).children)) + 1 : slot(id).capacity;
    std::lock_guard<std::mutex> guard(mutex_);
    return format_item_value(p, type, capacity);
}

QByteArray ItemStore::wire_value(int id)
{
    if (!valid_id(id))
        return QByteArray();
    const Row &r = row(id);
    if (is_menu_node(id))
        return QByteArray(r.children);
    const char *p = bytes_.constData() + slot(id).offset;
    QByteArray out;
    std::lock_guard<std::mutex> guard(mutex_);
    switch (r.type) {
    case ITEM_BYTE:
        // Value 7 is written "07", 255 "FF".
        append_hex(out, uint8_t(*p), 2);
        break;
    case ITEM_LONG:
    case ITEM_FLOAT:
        append_hex(out, load_u32(p), 8);
        break;
    case ITEM_RANGE:
        append_hex(out, uint8_t(p[RANGE_EN]), 2);
        append_hex(out, uint8_t(p[RANGE_ID]), 2);
        for (int i = 0; i < 6; ++i)
            append_hex(out, load_u32(p + RANGE_SLOPE + 4 * i), 8);
        break;
    case ITEM_TEXT:
        // Bounded by size, so the copy stops at the NUL that decode() keeps within size - 1.
        out = QByteArray(p, int(qstrnlen(p, r.size)));
        break;
    default: // blocks carry no value in a write
        break;
    }
    return out;
}

// Returns 1 and leaves the outputs untouched for an id that is not a range record, otherwise 0;
// the slope is not handed out.
int ItemStore::get_range(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa,
                         float &Om, float &OM)
{
    if (!valid_id(id) || row(id).type != ITEM_RANGE)
        return 1;
    const char *p = bytes_.constData() + slot(id).offset;
    std::lock_guard<std::mutex> guard(mutex_);
    EN = uint8_t(p[RANGE_EN]);
    ID = uint8_t(p[RANGE_ID]);
    Om = load_float(p + RANGE_OM_LOW);
    OM = load_float(p + RANGE_OM_HIGH);
    Vm = load_float(p + RANGE_VM_LOW);
    VM = load_float(p + RANGE_VM_HIGH);
    Oa = load_float(p + RANGE_OA);
    return 0;
}

// Returns 1 without writing for an id that is not a range record; the slope comes from the given
// range, never from the caller.
int ItemStore::set_range(int id, uint8_t EN, uint8_t ID, float Vm, float VM, float Oa, float Om,
                         float OM)
{
    if (!valid_id(id) || row(id).type != ITEM_RANGE)
        return 1;
    char *p = bytes_.data() + slot(id).offset;
    std::lock_guard<std::mutex> guard(mutex_);
    p[RANGE_EN] = char(EN);
    p[RANGE_ID] = char(ID);
    store_float(p + RANGE_SLOPE, range_slope(Om, OM, Vm, VM));
    store_float(p + RANGE_OM_LOW, Om);
    store_float(p + RANGE_OM_HIGH, OM);
    store_float(p + RANGE_VM_LOW, Vm);
    store_float(p + RANGE_VM_HIGH, VM);
    store_float(p + RANGE_OA, Oa);
    return 0;
}

// Goes through decode() so that a float sub-item of a range record refreshes its slope as a reply
// would; 1.0f travels as "3F800000".
bool ItemStore::set_float(int id, float v)
{
    QByteArray hex;
    append_hex(hex, bits_of_float(v), 8);
    return valid_id(id) && row(id).type == ITEM_FLOAT && decode(id, hex);
}

// A byte item keeps only the low 8 bits: 0x1234 is sent as "34" and stored as 0x34.
bool ItemStore::set_uint(int id, uint32_t v)
{
    if (!valid_id(id))
        return false;
    QByteArray hex;
    if (row(id).type == ITEM_BYTE)
        append_hex(hex, v & 0xFF, 2);
    else if (row(id).type == ITEM_LONG)
        append_hex(hex, v, 8);
    else
        return false;
    return decode(id, hex);
}

bool ItemStore::set_text(int id, const QByteArray &text)
{
    return valid_id(id) && is_text_like(row(id).type) && decode(id, text);
}

// Gives 0.0f for an id that is not a float item, the same value a stored zero gives.
float ItemStore::get_float(int id)
{
    if (!valid_id(id) || row(id).type != ITEM_FLOAT)
        return 0.0f;
    const char *p = bytes_.constData() + slot(id).offset;
    std::lock_guard<std::mutex> guard(mutex_);
    return load_float(p);
}

// Any type other than byte or long, including texts and ranges, gives 0.
uint32_t ItemStore::get_uint(int id)
{
    if (!valid_id(id))
        return 0;
    const char *p = bytes_.constData() + slot(id).offset;
    std::lock_guard<std::mutex> guard(mutex_);
    if (row(id).type == ITEM_BYTE)
        return uint8_t(*p);
    if (row(id).type == ITEM_LONG)
        return load_u32(p);
    return 0;
}
