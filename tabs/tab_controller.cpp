// The settings tabs' common read-back and Save, and the Main, Input and
// Density tabs' own cases.
#include "field_provenance.h"
#include "item_checks.h"
#include "item_validators.h"
#include "processor_session.h"
#include "read_batch.h"
#include "tab_controllers.h"
#include "tab_widgets.h"
#include "write_guard.h"

#include <QDate>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>

using namespace tabs;

namespace {

// How often a tab's read is asked again before its field stays blank.
constexpr int TAB_READ_RETRIES = 2;

} // namespace

TabController::TabController(int index, FieldBindings &fields, QPushButton *save_button,
                             QObject *parent)
    : QObject(parent), fields_(fields), index_(index), save_button_(save_button)
{
}

void TabController::read_back(ReadBatch *batch)
{
    FieldProvenance::Filling filling(fields_.provenance());
    for (const ReadStep &step : tab_reads(index_)) {
        switch (step.op) {
        case ReadOp::Clear:
            if (FieldBinding *field = fields_[step.widget])
                field->blank();
            break;
        case ReadOp::Uncheck:
            if (FieldBinding *field = fields_[step.widget])
                field->set_checked(false);
            break;
        case ReadOp::Read:
            for (FieldBinding *field : fields_.of_item(step.id))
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

bool TabController::save(WriteGuard &guard, int level)
{
    if (save_button_)
        save_button_->setEnabled(false);
    return write(guard, level);
}

void TabController::show_reply(const DisplayRow &, const QString &) {}

bool TabController::write(WriteGuard &guard, int level)
{
    guard.write_rows(tab_writes(index_), level);
    return true;
}

// ---------------------------------------------------------------------------

MainTab::MainTab(FieldBindings &fields, QPushButton *save_button, QObject *parent)
    : TabController(fields::MAIN, fields, save_button, parent)
{
    QComboBox *types = fields_.widget<QComboBox>("meter_type_combo_box");
    on_choice(types, this, [this](const QString &name) { meter_type_chosen(name); });
    QDateEdit *date = fields_.widget<QDateEdit>("calibration_date");
    if (auto *today = fields_.widget<QPushButton>("currentDate_pushButton"); today && date)
        connect(today, &QPushButton::clicked, this,
                [date] { date->setDate(QDate::currentDate()); });
    meter_type_chosen(types ? types->currentText() : QString());
}

void MainTab::show_reply(const DisplayRow &row, const QString &text)
{
    if (row.show == Show::MeterType)
        show_meter_type(text.toInt());
}

void MainTab::forget()
{
    if (QLabel *name = fields_.widget<QLabel>("meter_type"))
        name->clear();
}

void MainTab::show_meter_type(int code)
{
    QComboBox *combo = fields_.widget<QComboBox>("meter_type_combo_box");
    QLabel *name = fields_.widget<QLabel>("meter_type");
    if (!combo || !name)
        return;
    const MeterType *type = meter_type_by_code(code);
    if (!type) {
        // Shown as what it is; the coefficient fields keep their states, as
        // nobody knows which ones this meter uses.
        show_unknown_code(combo, code);
        name->setText(combo->placeholderText());
        return;
    }

    // By name: the combo lists the types in another order than their codes.
    const int index = combo->findText(QString::fromLatin1(type->name));
    if (index >= 0)
        combo->setCurrentIndex(index);
    name->setText(QString::fromLatin1(type->name));

    for (const CoefficientUse &use : coefficient_use)
        if (QWidget *edit = fields_.any_widget(use.edit))
            edit->setEnabled(use.on[code]);
}

void MainTab::meter_type_chosen(const QString &name)
{
    meter_scene_.clear();
    meter_pixmap_ = QPixmap();
    if (const MeterType *type = meter_type_by_name(name))
        meter_pixmap_.load(QString::fromLatin1(type->picture));
    if (!meter_pixmap_.isNull()) {
        meter_scene_.addPixmap(meter_pixmap_);
        meter_scene_.setSceneRect(meter_pixmap_.rect());
    }
    if (QGraphicsView *view = fields_.widget<QGraphicsView>("meter_type_image")) {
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
        if (!min || !max)
            continue;
        const int min_id = range.min_id;
        const int max_id = range.max_id;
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
        if (QLineEdit *edit = fields_.widget<QLineEdit>(name)) {
            edit->setValidator(new RealItemValidator(edit));
            connect(edit, &QLineEdit::textEdited, this, [edit] { follow_typing(edit); });
        }
    }
}

bool DensityTab::calculate_k0(SaveReport *refused)
{
    // Each input must be a number as typed: a density read as 0 (a decimal
    // comma, an empty field) would shift the calculated K0 by a whole
    // density, and the Density Save sends it.
    QLineEdit *inputs[3] = {fields_.widget<QLineEdit>("k0_edit"),
                            fields_.widget<QLineEdit>("actual_density"),
                            fields_.widget<QLineEdit>("meter_density")};
    FieldBinding *result = fields_[K0_CALCULATED];
    if (!inputs[0] || !inputs[1] || !inputs[2] || !result)
        return false;
    double values[3] = {};
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        QLineEdit *edit = inputs[i];
        const auto *validator = qobject_cast<const ItemValidator *>(edit->validator());
        QString reason = validator ? validator->refusal(edit->text()) : QString();
        const QString number = validator ? validator->wire_text(edit->text()) : edit->text();
        if (reason.isEmpty() && !read_typed_number(number, &values[i]))
            reason = QObject::tr("\"%1\" is not a number").arg(edit->text());
        if (!reason.isEmpty()) {
            ok = false;
            if (refused)
                refused->leave_out(edit->objectName(), reason);
            mark_refused(edit, reason);
        } else {
            clear_refusal(edit);
        }
    }
    if (!ok) {
        // No result rather than a wrong one; a Save then leaves the
        // calculated K0 (and the switch that goes with it) out.
        result->blank();
        result->forget();
        return false;
    }
    const double k0 = values[0];
    const double actual = values[1];
    const double meter = values[2];
    result->set_text(QString::number(actual - meter + k0, 'f', 9));
    result->typed();
    return true;
}

bool DensityTab::write(WriteGuard &guard, int level)
{
    // The calculated K0 and its switch belong together: enabling K0 while
    // its calculated value is left out would make the processor use a K0
    // nobody calculated.
    QString k0_calculated;
    bool k0_calculated_ok = false;
    if (guard.wants(K0_CALCULATED_ID) || guard.wants(K0_ENABLE_ID))
        for (const SaveRow &row : tab_writes(fields::DENSITY))
            if (row.id == K0_CALCULATED_ID && level <= row.lowest_level)
                k0_calculated_ok = guard.row_value(row, &k0_calculated);

    const FieldBinding *k0_enable = fields_[K0_ENABLE];
    for (const SaveRow &row : tab_writes(fields::DENSITY)) {
        if (level > row.lowest_level) {
            guard.withhold(row, row.lowest_level);
            continue;
        }
        if (!guard.wants(row.id))
            continue;
        if (row.id == K0_CALCULATED_ID) {
            if (k0_calculated_ok)
                guard.write(row.id, k0_calculated, row.widget);
            continue;
        }
        if (row.id == K0_ENABLE_ID && !k0_calculated_ok && k0_enable && k0_enable->checked()) {
            guard.leave_out(K0_ENABLE,
                            QObject::tr("goes with %1, which was left out").arg(K0_CALCULATED));
            continue;
        }
        guard.write_row(row);
    }
    return true;
}
