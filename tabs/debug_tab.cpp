// The Debug tab: any item read or written by its id.
#include "item_table.h"
#include "processor_session.h"
#include "serial_command.h"
#include "settings_page.h"
#include "ui_mainwindowclass.h"

#include <QPushButton>

namespace {

// The Debug tab's item id; ids the dictionary does not hold are never
// queued: a read would only run into the link's watchdog, a write is
// dropped by the link anyway.
bool debug_item_id(const QString &address, int *id)
{
    *id = address.toInt(nullptr, 10);
    uint8_t type = 0;
    return item_type_of(*id, &type);
}

} // namespace

void SettingsPage::connect_debug_tab()
{
    connect(ui_->test_read, &QPushButton::clicked, this, [this] {
        int id = 0;
        if (serial_command_ && debug_item_id(ui_->test_address->text(), &id))
            session_->read(id);
    });
    connect(ui_->test_write, &QPushButton::clicked, this, [this] {
        int id = 0;
        if (serial_command_ && debug_item_id(ui_->test_address->text(), &id)) {
            name_next_changes(tr("Debug tab write"), QString());
            session_->write(id, ui_->test_value->text());
        }
    });
}
