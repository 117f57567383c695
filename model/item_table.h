// The processor's item dictionary. Values live in ItemStore objects: one
// per processor session, one in the simulator.
#pragma once

#include <QString>
#include <cstdint>

// Type codes of ItemDef::type.
enum ItemType : uint8_t {
    ITEM_BYTE = 0,
    ITEM_LONG = 1,
    ITEM_TEXT = 2,
    ITEM_FLOAT = 3,
    ITEM_BLOCK4 = 4,
    ITEM_RANGE = 5,
    ITEM_BLOCK6 = 6,
    ITEM_BLOCK7 = 7,
};

constexpr int ITEM_COUNT = 336;    // ids 0 .. 335
constexpr int EMPTY_SLOT_ID = 999; // id of an unused slot of item_table
constexpr int RANGE_RECORD_SIZE = 26;

struct ItemDef {
    int32_t id;           // item id, or EMPTY_SLOT_ID
    const char *mnemonic; // NUL-terminated; menu nodes hold their menu path
    uint8_t size;         // nominal size (text capacity incl. terminator)
    uint8_t type;         // ItemType
    uint8_t kind;         // descriptive kind (0 menu node, 1 plain, 2, 5, 6, 7)
    const char *options;  // "|"-separated list, or nullptr
};

extern const ItemDef item_table[ITEM_COUNT];

// True when the dictionary has item `id`; writes its type to *type.
bool item_type_of(int id, uint8_t *type);
