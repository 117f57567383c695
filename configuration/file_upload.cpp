/*
 * Turns processor replies and a configuration file into form states and an upload plan.
 * processor_form fills each element's field from processor_values and leaves it empty where the
 * processor holds no value or gave no answer. file_form lays the file's texts over that state and
 * recalculates the calculated K0 from the file's densities. plan_file compares the file with the
 * processor, asks guard to plan an upload, optionally limited to differing items, and adds what
 * file_form refused. other_meter compares the file's meter serial with the processor's.
 */
#include "file_upload.h"

#include "item_store.h"
#include "processor_values.h"
#include "tab_tables.h"

namespace configuration {

using guard::FieldValue;
using guard::FormState;

namespace {

// Only those of the element's items whose replies have arrived are attached to the field's value.
QSet<int> arrived_of(const Element &element, const QSet<int> &arrived)
{
    QSet<int> ids;
    for (int id : element.items)
        if (arrived.contains(id))
            ids.insert(id);
    return ids;
}

} // namespace

FormState processor_form(ItemStore &store, const QSet<int> &arrived,
                         const QMap<QString, QString> &reference)
{
    const QMap<QString, ProcessorValue> values = processor_values(store, reference, arrived);
    FormState form;
    for (const Element &element : elements()) {
        const ProcessorValue &v = values[QString::fromLatin1(element.name)];
        const QString field = QString::fromLatin1(element.field);
        if (!v.held || !v.answered) {
            form.set(field, FieldValue());
            continue;
        }
        // The shown text becomes a placeholder only where it differs from the text a file would
        // hold.
        const QString placeholder = v.shown != v.file_text ? v.shown : QString();
        form.set(field,
                 FieldValue::processor(v.file_text, arrived_of(element, arrived), placeholder));
    }
    // The calculated K0 has no element: only the Density tab shows it.
    if (arrived.contains(fields::K0_CALCULATED_ID))
        form.set(QString::fromLatin1(fields::K0_CALCULATED),
                 FieldValue::processor(store.text(fields::K0_CALCULATED_ID),
                                       {fields::K0_CALCULATED_ID}));
    return form;
}

FormState file_form(const File &file, ItemStore &store, const QSet<int> &arrived,
                    QVector<guard::LeftOut> *refused)
{
    const QMap<QString, ProcessorValue> values = processor_values(store, file.values, arrived);
    FormState form = processor_form(store, arrived, file.values);
    for (const Element &element : elements()) {
        if (!file.has(element))
            continue;
        const QString field = QString::fromLatin1(element.field);
        FieldValue v = form.value(field);
        const ProcessorValue &p = values[QString::fromLatin1(element.name)];
        v.text = file.value(element);
        v.typed = true;
        // Unchanged only when the processor answered with this exact file text; an empty one
        // counts only if the shown text is empty too, so an empty file text against a code no
        // entry offers is not unchanged.
        v.unchanged = p.held && p.answered && p.file_text == v.text &&
                      (!p.file_text.isEmpty() || p.shown.isEmpty());
        // A typed file value replaces any placeholder left from processor_form.
        v.placeholder.clear();
        form.set(field, v);
    }

    // The calculated K0 follows the file's densities; a file without them
    // leaves it as the processor has it.
    const QString actual = file.values.value(QStringLiteral("actual_density"));
    const QString meter = file.values.value(QStringLiteral("meter_density"));
    // Recalculated only if the file holds either density; on failure the field is emptied rather
    // than kept at the processor's value.
    if (!actual.isEmpty() || !meter.isEmpty()) {
        QString k0;
        const QString calculated = QString::fromLatin1(fields::K0_CALCULATED);
        // k0_edit is read after the file's values were laid over the form, so a K0 from the file
        // is used.
        if (guard::calculate_k0(form.value("k0_edit").text, actual, meter, &k0, refused))
            form.set(calculated, FieldValue::user(k0));
        else
            form.set(calculated, FieldValue());
    }
    return form;
}

QString file_serial(const File &file)
{
    // The first element whose field is the meter identity gives the serial, trimmed.
    for (const Element &element : elements()) {
        const fields::Field *f = fields::field(QString::fromLatin1(element.field));
        if (f && f->identity == fields::Identity::Meter)
            return file.value(element).trimmed();
    }
    return QString();
}

bool other_meter(const File &file, const QString &processor_serial)
{
    const QString serial = file_serial(file);
    // An empty serial on either side is never taken as another meter.
    return !serial.isEmpty() && !processor_serial.trimmed().isEmpty() &&
           serial != processor_serial.trimmed();
}

Upload plan_file(const File &file, ItemStore &store, const QSet<int> &arrived, int level,
                 bool differences_only)
{
    Upload upload;
    const QMap<QString, ProcessorValue> values = processor_values(store, file.values, arrived);
    upload.rows = compare(file, &values);
    QVector<guard::LeftOut> refused;
    const FormState form = file_form(file, store, arrived, &refused);
    // With differences_only, the plan is limited to items of Differs rows, so NotInFile, NoReply
    // and Unused rows add nothing.
    if (differences_only) {
        const QSet<int> items = differing_items(upload.rows);
        upload.plan = guard::plan_upload(form, store, level, &items);
    } else {
        upload.plan = guard::plan_upload(form, store, level);
    }
    // The fields the K0 calculation refused are added to the plan as left out, each with its
    // reason.
    for (const guard::LeftOut &l : refused)
        upload.plan.leave_out(l.field, l.reason, l.mark, l.needs);
    return upload;
}

} // namespace configuration
