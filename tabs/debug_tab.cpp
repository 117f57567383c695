// The Debug tab: any item read or written by its id, at the Factory level,
// with the value checked as every write is.
#include "item_table.h"
#include "processor_session.h"
#include "settings_page.h"
#include "ui_mainwindowclass.h"
#include "value_rules.h"

#include <QPushButton>
#include <QStatusBar>

namespace {

// The Debug tab's item id; ids the dictionary does not hold are never
// queued: a read would only run into the link's watchdog, a write could
// not be encoded.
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
        if (started_ && debug_item_id(ui_->test_address->text(), &id))
            session_->read(id);
    });
    connect(ui_->test_write, &QPushButton::clicked, this, [this] {
        int id = 0;
        if (!started_ || !debug_item_id(ui_->test_address->text(), &id))
            return;
        // Any item, but only at the Factory level, and only a value the
        // item can hold: the link would drop or wrap anything else.
        QString wire;
        QString refusal = user_level() == fields::FACTORY
                              ? guard::check(guard::item_rule(id), ui_->test_value->text(), &wire)
                              : guard::level_reason(fields::FACTORY);
        if (!refusal.isEmpty()) {
            statusBar()->showMessage(tr("Debug write of item %1 not sent: %2").arg(id).arg(refusal),
                                     20000);
            return;
        }
        name_next_changes(tr("Debug tab write"), QString());
        session_->write(id, wire);
    });
}
