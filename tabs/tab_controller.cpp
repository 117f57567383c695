// The settings tabs' common read-back and Save, and the Main, Input and
// Density tabs' own cases.
#include "field_provenance.h"
#include "item_validators.h"
#include "processor_session.h"
#include "read_batch.h"
#include "tab_controllers.h"
#include "tab_widgets.h"
#include "value_rules.h"
#include "write_guard.h"

#include <QDate>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>

using namespace fields;
using namespace tabs;

namespace {

// How often a tab's read is asked again before its field stays blank.
constexpr int TAB_READ_RETRIES = 2;

} // namespace

// Holds the field bindings by reference, so they must outlive every controller built on them.
TabController::TabController(int index, FieldBindings &fields, QPushButton *save_button,
                             QObject *parent)
    : QObject(parent), fields_(fields), index_(index), save_button_(save_button)
{
}

void TabController::read_back(ReadBatch *batch, bool keep_edits)
{
    // The Filling object lives for the whole walk over the tab's read steps, so every blank,
    // uncheck and forget below happens inside it.
    FieldProvenance::Filling filling(fields_.provenance());
    // A field is spared only when keep_edits is set and it holds a typed value; with keep_edits
    // false this is always false and every field of the tab is reset.
    auto kept = [keep_edits](const FieldBinding *field) { return keep_edits && field->is_typed(); };
    for (const ReadStep &step : tab_reads(index_)) {
        switch (step.op) {
        case ReadOp::Clear:
            // A step whose widget has no binding is passed over rather than failing the read-back.
            if (FieldBinding *field = fields_[step.widget]; field && !kept(field))
                field->blank();
            break;
        case ReadOp::Uncheck:
            if (FieldBinding *field = fields_[step.widget]; field && !kept(field))
                field->set_checked(false);
            break;
        // Every field the item fills forgets its value before the read goes out, so none shows a
        // stale reply while the new one is pending.
        case ReadOp::Read:
            for (FieldBinding *field : fields_.of_item(step.id))
                if (!kept(field))
                    field->forget();
            // A lossy line should not leave a field blank for one lost reply.
            if (batch)
                batch->read(step.id, TAB_READ_RETRIES);
            else
                fields_.session()->read(step.id, TAB_READ_RETRIES);
            break;
        }
    }
}

// The button is disabled before planning and is not enabled again here.
bool TabController::save(int level, SaveReport &report, const QSet<int> *only)
{
    if (save_button_)
        save_button_->setEnabled(false);
    // The plan compares the form as it is now with the session's store, at the given level and
    // limited to `only` when that is not null.
    const guard::Plan plan =
        guard::plan_tab(index_, fields_.form_state(), fields_.session()->store(), level, only);
    send_plan(plan, fields_, report);
    return !plan.stopped;
}

// Plain tabs fill each field from its own reply, so the base ignores multi-field replies.
void TabController::show_reply(const DisplayRow &, const QString &) {}

// ---------------------------------------------------------------------------

MainTab::MainTab(FieldBindings &fields, QPushButton *save_button, QObject *parent)
    : TabController(fields::MAIN, fields, save_button, parent)
{
    // Choosing a meter type in the combo only changes the picture; the processor's type is shown
    // by show_meter_type.
    QComboBox *types = fields_.widget<QComboBox>("meter_type_combo_box");
    on_choice(types, this, [this](const QString &name) { meter_type_chosen(name); });
    QDateEdit *date = fields_.widget<QDateEdit>("calibration_date");
    if (auto *today = fields_.widget<QPushButton>("currentDate_pushButton"); today && date)
        connect(today, &QPushButton::clicked, this,
                [date] { date->setDate(QDate::currentDate()); });
    // Shows the picture for the combo's starting choice; with no combo the empty name matches no
    // type and the view gets an empty scene.
    meter_type_chosen(types ? types->currentText() : QString());
}

void MainTab::show_reply(const DisplayRow &row, const QString &text)
{
    if (row.show == Show::MeterType)
        show_meter_type(text.toInt());
}

void MainTab::forget()
{
    // Only the label is cleared; the combo is a bound field and is reset with the others.
    if (QLabel *name = fields_.widget<QLabel>("meter_type"))
        name->clear();
}

void MainTab::show_meter_type(int code)
{
    FieldBinding *field = fields_["meter_type_combo_box"];
    QComboBox *combo = fields_.widget<QComboBox>("meter_type_combo_box");
    QLabel *name = fields_.widget<QLabel>("meter_type");
    // Without all three widgets the reply is dropped silently.
    if (!field || !combo || !name)
        return;
    const MeterType *type = meter_type_by_code(code);
    if (!type) {
        // Shown as what it is; the coefficient fields keep their states, as
        // nobody knows which ones this meter uses.
        field->present_unknown(code);
        name->setText(tr("unknown (%1)").arg(code));
        return;
    }

    // By name: the combo lists the types in another order than their codes.
    // The label names the processor's type, also while the user's choice
    // waits to be saved.
    const int index = combo->findText(QString::fromLatin1(type->name));
    // When the type's name is not in the combo, the combo keeps its state but the label still
    // names the type.
    if (index >= 0)
        field->present_index(index);
    name->setText(QString::fromLatin1(type->name));

    // Each coefficient edit is enabled or disabled by the table entry for this code.
    for (const CoefficientUse &use : coefficient_use)
        if (QWidget *edit = fields_.any_widget(use.edit))
            edit->setEnabled(use.on[code]);
}

void MainTab::meter_type_chosen(const QString &name)
{
    // The scene and pixmap are reset first, so a name with no type, or a picture that fails to
    // load, leaves an empty view instead of the previous meter.
    meter_scene_.clear();
    meter_pixmap_ = QPixmap();
    if (const MeterType *type = meter_type_by_name(name))
        meter_pixmap_.load(QString::fromLatin1(type->picture));
    if (!meter_pixmap_.isNull()) {
        meter_scene_.addPixmap(meter_pixmap_);
        meter_scene_.setSceneRect(meter_pixmap_.rect());
    }
    if (QGraphicsView *view = fields_.widget<QGraphicsView>("meter_type_image")) {
        // Setting the scene each time is harmless when it is already set.
        view->setScene(&meter_scene_);
        view->show();
    }
}

// ---------------------------------------------------------------------------

InputTab::InputTab(FieldBindings &fields, QPushButton *save_button, QObject *parent)
    : TabController(fields::INPUT, fields, save_button, parent)
{
    for (const InputRange &range : input_ranges()) {
        FieldBinding *min = fields_[range.min_edit];
        FieldBinding *max = fields_[range.max_edit];
        // A range missing either end's binding gets no unit handler.
        if (!min || !max)
            continue;
        const int min_id = range.min_id;
        const int max_id = range.max_id;
        // On a unit change both ends are shown again from the processor's stored text, so the
        // limits follow the newly chosen unit; the bindings are captured as pointers and must
        // outlive the combo.
        on_choice(fields_.widget<QComboBox>(range.unit_combo), this,
                  [this, min, max, min_id, max_id](const QString &) {
                      min->show_stored(min_id, fields_.session()->text(min_id));
                      max->show_stored(max_id, fields_.session()->text(max_id));
                  });
    }
}

// ---------------------------------------------------------------------------

DensityTab::DensityTab(FieldBindings &fields, QPushButton *save_button, QObject *parent)
    : TabController(fields::DENSITY, fields, save_button, parent)
{
    for (const char *name : K0_DENSITY_FIELDS) {
        QLineEdit *edit = fields_.widget<QLineEdit>(name);
        const fields::Field *field = fields::field(QString::fromLatin1(name));
        if (edit && field) {
            // The validator is parented to the edit and uses the same rule the write guard applies
            // to that field.
            edit->setValidator(new ItemValidator(guard::field_rule(*field), edit));
            connect(edit, &QLineEdit::textEdited, this, [edit] { follow_typing(edit); });
        }
    }
}

bool DensityTab::calculate_k0(SaveReport *refused)
{
    QLineEdit *k0 = fields_.widget<QLineEdit>("k0_edit");
    QLineEdit *actual = fields_.widget<QLineEdit>("actual_density");
    QLineEdit *meter = fields_.widget<QLineEdit>("meter_density");
    FieldBinding *result = fields_[K0_CALCULATED];
    // If a widget or the result binding is missing, nothing is cleared or marked and false is
    // returned.
    if (!k0 || !actual || !meter || !result)
        return false;
    QString k0_calculated;
    QVector<guard::LeftOut> inputs;
    const bool ok =
        guard::calculate_k0(k0->text(), actual->text(), meter->text(), &k0_calculated, &inputs);
    // Old refusal marks go from all three inputs first, so an input corrected since the last try
    // is no longer marked.
    for (QLineEdit *edit : {k0, actual, meter})
        clear_refusal(edit);
    for (const guard::LeftOut &input : inputs) {
        // With a null `refused` the bad inputs are still marked on the form.
        if (refused)
            refused->leave_out(input.field, input.reason);
        mark_refused(fields_.any_widget(input.field), input.reason);
    }
    if (!ok) {
        // No result rather than a wrong one; a Save then leaves the
        // calculated K0 (and the switch that goes with it) out.
        result->blank();
        result->forget();
        return false;
    }
    result->set_text(k0_calculated);
    // Marked as typed, so the calculated K0 counts as the user's value and a Save writes it.
    result->typed();
    return true;
}
