// A value store for all items of the dictionary, guarded by one lock held
// for each single decode, copy-out or record update.
#pragma once

#include "item_table.h"

#include <QByteArray>
#include <QString>
#include <mutex>

class ItemStore {
public:
    ItemStore();
    ItemStore(const ItemStore &) = delete;
    ItemStore &operator=(const ItemStore &) = delete;

    // Storage of item id in this store and its type; nullptr for ids
    // without an entry. Hold lock() while touching the bytes.
    void *storage(int id, uint8_t *type);
    std::mutex &lock() { return mutex_; }

    // Stores a reply's value text by the item's type. Returns false (and
    // leaves the stored value as it was) when the text does not fit the
    // type: too short, or not hexadecimal where digits are needed.
    bool decode(int id, const QByteArray &text);
    // Whether a reply's value text fits item `id`'s type, as decode() would
    // take it. An empty text holds no number; a text item may be empty.
    static bool fits(int id, const QByteArray &text);

    // The stored value as display text (format_item_value), "" for no item.
    QString text(int id);
    // The stored value in wire form (2, 8 or 52 hex digits, or the text);
    // "" for items without an entry and for block items.
    QByteArray wire_value(int id);

    int get_range(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa, float &Om,
                  float &OM);
    int set_range(int id, uint8_t EN, uint8_t ID, float Vm, float VM, float Oa, float Om, float OM);

    // Direct typed access for the simulator and tests (locked inside).
    bool set_float(int id, float v);
    bool set_uint(int id, uint32_t v); // byte and long items
    bool set_text(int id, const QByteArray &text);
    float get_float(int id);
    uint32_t get_uint(int id);

private:
    std::mutex mutex_;
    QByteArray bytes_; // all items' storage, laid out by item id
};
