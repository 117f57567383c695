// A value store of the tests' own, for tests of the dictionary, the codec
// and the bare link, which have no processor session to keep values in;
// the accessors read it as a session's store would be read.
#pragma once

#include "item_store.h"
#include "item_table.h"

#include <QByteArray>
#include <QObject>
#include <QString>

inline ItemStore &test_store()
{
    static ItemStore store;
    return store;
}

// Storage of item `id` in test_store() (its type to *type), nullptr when
// the dictionary has no such item.
inline void *find_item(int id, uint8_t *type)
{
    if (!item_type_of(id, nullptr))
        return nullptr;
    return test_store().storage(id, type);
}

// What item_table's rows once pointed at: the item's storage in the
// store, and for an empty slot one zero byte.
inline void *item_storage(int id)
{
    static char empty_slot = 0;
    void *p = test_store().storage(id, nullptr);
    return p ? p : &empty_slot;
}

inline QString get_item_text(int id)
{
    return test_store().text(id);
}

// 52 characters for the range records, "" for every other item.
inline QString get_item_wire_text(int id)
{
    if (id != 123 && id != 124 && id != 125 && id != 230)
        return QString();
    return QString::fromLatin1(test_store().wire_value(id));
}

inline void decode_item_value(int id, const QByteArray &text)
{
    test_store().decode(id, text);
}

inline int get_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa,
                            float &Om, float &OM)
{
    return test_store().get_range(id, EN, ID, Vm, VM, Oa, Om, OM);
}

inline int set_range_record(int id, uint8_t &EN, uint8_t &ID, float &Vm, float &VM, float &Oa,
                            float &Om, float &OM)
{
    return test_store().set_range(id, EN, ID, Vm, VM, Oa, Om, OM);
}

// Decodes every reply `link` hands over into test_store(), as a session
// does; connected before any spy, so that a value is stored by the time a
// spy has seen its reply.
template <class Link> void decode_into_test_store(Link *link)
{
    QObject::connect(link, &Link::replyArrived,
                     [](int id, const QByteArray &value) { test_store().decode(id, value); });
}
