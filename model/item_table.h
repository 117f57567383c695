// The processor's item dictionary and the program's value store.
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
    void *storage;        // value storage in the program's store
    uint8_t size;         // nominal size (text capacity incl. terminator)
    uint8_t type;         // ItemType
    uint8_t kind;         // descriptive kind (0 menu node, 1 plain, 2, 5, 6, 7)
    const char *options;  // "|"-separated list, or nullptr
};

extern const ItemDef item_table[ITEM_COUNT];

class ItemStore;

// The program's own value store (zeroed at start). The simulator keeps an
// ItemStore of its own, so that the two never share values.
ItemStore &program_store();

// Returns the storage of item `id` in the program's store and writes its
// type to *type, or returns nullptr (and leaves *type alone) when the
// dictionary has no such item. Callers that read the storage directly must
// hold program_store().lock(); prefer the locked accessors below.
void *find_item(int id, uint8_t *type);

// Range records (type 5): 0 on success, 1 when id is not a range record.
int get_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa, float &Om,
                     float &OM);
int set_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa, float &Om,
                     float &OM);
