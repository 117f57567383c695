/*
 * Reads and writes configuration files and reads a connected processor's settings so that the two
 * can be compared element by element. ProcessorReading queues the tab reads on a ReadBatch and
 * records which item ids were answered. processor_values then turns the session's raw texts into
 * the texts the tabs would show, converting into the unit the reference file uses where the window
 * offers that unit. compare_configuration gives each element a RowState and compares values by
 * kind, so that numbers, dates, booleans and codes agree despite rounding or formatting. Screens
 * that the file switches off are then marked Unused.
 */
#include "configuration_snapshot.h"

#include "configuration_commands.h"
#include "field_provenance.h"
#include "file_errors.h"
#include "item_codec.h"
#include "item_table.h"
#include "item_validators.h"
#include "processor_session.h"
#include "read_batch.h"
#include "safe_file.h"
#include "settings_tabs.h"
#include "tab_tables.h"
#include "units.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cfloat>
#include <cmath>

using namespace tabs;

namespace {

// A read without a reply is asked again so often before it counts as lost:
// on a line that loses a reply now and then, a comparison or an upload's
// read-back should not end with gaps that one more question fills.
constexpr int READ_RETRIES = 2;

// The order in which a configuration save reads the tabs, and then the
// Meter Proving tab, which it reads only when its field is blank.
constexpr int READ_ORDER[] = {0, 3, 1, 2, 4, 6, 5};

QString unknown_code(qlonglong code)
{
    // This is the shown text for a code that has no name. The file text stays empty in that case
    // (see the code lambda in render_value).
    return QObject::tr("unknown (%1)").arg(code);
}

QString bool_text(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

bool file_bool(const QString &text)
{
    // Any text other than "True", in any case, counts as false, including an empty one.
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

QString element_name_of_widget(const char *widget)
{
    const ConfigElement *element = config_element_of_widget(QString::fromLatin1(widget));
    return element ? QString::fromLatin1(element->name) : QString();
}

uint8_t item_type(int id)
{
    // The type stays 0xFF unless item_type_of writes one. element_kind then falls through to
    // Kind::Text for it, as for any type other than byte, long or float.
    uint8_t type = 0xFF;
    item_type_of(id, &type);
    return type;
}

// ---------------------------------------------------------------------------
// Units: the Input tab's ranges and the outputs' and alarms' values are
// shown in a unit the window chooses; the processor holds base units.

struct UnitUse {
    // This is the name of the combo that picks a unit.
    const char *unit_combo;
    // For outputs and alarms, the chosen source item decides which units make sense. Input ranges
    // keep their combo's own list.
    const char *source_combo; // the item combo whose quantity decides the list; nullptr: fixed list
};

QVector<UnitUse> unit_uses()
{
    QVector<UnitUse> uses;
    for (const InputRange &range : input_ranges())
        uses.append(UnitUse{range.unit_combo, nullptr});
    for (const AnalogOutput &out : analog_outputs)
        uses.append(UnitUse{out.units, out.item});
    for (const Alarm &alarm : alarms)
        uses.append(UnitUse{alarm.units, alarm.item});
    return uses;
}

const UnitUse *unit_use_of(const char *widget)
{
    // Built once on first use. The returned pointers point into this static vector and stay valid
    // for the program's life.
    static const QVector<UnitUse> uses = unit_uses();
    for (const UnitUse &use : uses)
        if (qstrcmp(use.unit_combo, widget) == 0)
            return &use;
    return nullptr;
}

// The unit combo that shows the value of `widget` in its unit, or nullptr.
const char *unit_combo_of_value(const char *widget)
{
    const fields::Field *field = fields::field(QString::fromLatin1(widget));
    return field ? field->unit_combo : nullptr;
}

QStringList combo_items(const QComboBox *combo)
{
    QStringList items;
    if (combo)
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
    return items;
}

// The units the window offers in `use`'s combo once the reference's item
// is chosen there.
QStringList offered_units(const SettingsTabs &tabs, const UnitUse &use,
                          const QMap<QString, QString> &reference)
{
    // The item comes from the reference whenever it has the source element, even if that element
    // is empty. Only when the element is absent is the window's current choice used. If the tabs
    // know no unit list for the item, the combo's own items are used.
    const auto *units = qobject_cast<const QComboBox *>(tabs.field(use.unit_combo));
    if (!use.source_combo)
        return combo_items(units);
    const QString name = element_name_of_widget(use.source_combo);
    QString item = reference.value(name);
    if (!reference.contains(name)) {
        const auto *source = qobject_cast<const QComboBox *>(tabs.field(use.source_combo));
        item = source ? source->currentText() : QString();
    }
    QStringList offered;
    if (tabs.offered_units(item, &offered))
        return offered;
    return combo_items(units);
}

// The unit of a list in which values are shown as the processor holds them.
QString base_unit(const QStringList &units)
{
    // A unit counts as base when converting both "1" and "100" leaves the text unchanged. Checking
    // two values rejects a conversion that happens to map one number onto itself. With no such
    // unit the first one is returned, and an empty list gives "".
    for (const QString &unit : units)
        if (convert_to_base_units(QStringLiteral("1"), unit) == QLatin1String("1") &&
            convert_to_base_units(QStringLiteral("100"), unit) == QLatin1String("100"))
            return unit;
    return units.value(0);
}

// The unit the processor's values of `use` are shown in: the reference's,
// if the window offers it, else the base unit ("" where the quantity has
// no unit).
QString used_unit(const SettingsTabs &tabs, const UnitUse &use,
                  const QMap<QString, QString> &reference)
{
    const QStringList units = offered_units(tabs, use, reference);
    if (units.isEmpty())
        return QString();
    // The reference's unit is used only when it is among those offered; otherwise values are shown
    // in the base unit.
    const QString wanted = reference.value(element_name_of_widget(use.unit_combo));
    return units.contains(wanted) ? wanted : base_unit(units);
}

// ---------------------------------------------------------------------------
// How an element's texts are compared.

enum class Kind { Text, Integer, Real, Boolean, Choice, Date, Unit, NotHeld };

struct ElementKind {
    Kind kind = Kind::NotHeld;
    Rounding rounding = Rounding::Significant10;
};

ElementKind element_kind(const ConfigElement &element)
{
    // The checks run in order: the element's own kind first, then how its first item's display row
    // shows it, then that item's stored type.
    switch (element.kind) {
    case ConfigValueKind::Boolean:
    case ConfigValueKind::ScreenEnable:
        return {Kind::Boolean};
    case ConfigValueKind::Date:
        return {Kind::Date};
    case ConfigValueKind::MeterFactor:
        return {Kind::Real, Rounding::Decimals4};
    case ConfigValueKind::CurrentText:
        // A current-text element is a unit when its widget is one of the unit combos, and a choice
        // otherwise.
        return {unit_use_of(element.widget) ? Kind::Unit : Kind::Choice};
    case ConfigValueKind::Text:
        break;
    }
    const QVector<int> items = config_element_items(element);
    // An element with no item, or no display row for its first item, is not held by the processor.
    if (items.isEmpty())
        return {Kind::NotHeld};
    const DisplayRow *row = display_row(items.first());
    if (!row)
        return {Kind::NotHeld};
    switch (row->show) {
    case Show::InUnit:
    case Show::AlarmLimit:
    case Show::OutputRecord:
        return {Kind::Real, Rounding::Significant6};
    case Show::Fixed4:
        return {Kind::Real, Rounding::Decimals4};
    default:
        break;
    }
    switch (item_type(items.first())) {
    case ITEM_BYTE:
    case ITEM_LONG:
        return {Kind::Integer};
    case ITEM_FLOAT:
        return {Kind::Real, Rounding::Significant10};
    default:
        return {Kind::Text};
    }
}

bool read_whole_number(const QString &text, qlonglong *value)
{
    double d = 0;
    // This rejects fractions, infinities and magnitudes above 9e15, which stays under 2^53 so a
    // double holds the whole number exactly. For example, "12.0" gives 12 and "12.5" fails.
    if (!read_typed_number(text.trimmed(), &d) || !std::isfinite(d) || std::floor(d) != d ||
        std::fabs(d) > 9.0e15)
        return false;
    *value = qlonglong(d);
    return true;
}

QString rounded(double v, Rounding rounding)
{
    // For 3.14159265, Significant6 gives "3.14159" and Decimals4 gives "3.1416".
    switch (rounding) {
    case Rounding::Significant10:
        return QString::number(v, 'g', 10);
    case Rounding::Significant6:
        return QString::number(v, 'g', 6);
    case Rounding::Decimals4:
        return QString::number(v, 'f', 4);
    }
    return QString();
}

bool close_enough(double a, double b)
{
    // Single precision holds about seven significant digits; a value that
    // went through a float on its way may differ in the last of them.
    return a == b || std::fabs(a - b) <= 1e-6 * std::max(std::fabs(a), std::fabs(b));
}

// ---------------------------------------------------------------------------
// What the processor holds, as the settings tabs show it.

QString lcd_item_text(int code)
{
    int item_index = 0;
    int unit_index = 0;
    // The low twelve bits and the four bits above them are handed to lcd_unpack, which gives the
    // item and unit indexes.
    lcd_unpack(code & 0xFFF, (code >> 12) & 0xF, &item_index, &unit_index);
    return QString::fromLatin1(lcd_items[item_index].name);
}

QString lcd_unit_text(const SettingsTabs &tabs, int code)
{
    int item_index = 0;
    int unit_index = 0;
    lcd_unpack(code & 0xFFF, (code >> 12) & 0xF, &item_index, &unit_index);
    return tabs.lcd_units(item_index).value(unit_index);
}

int lcd_code(ProcessorSession *session, int id)
{
    // Only the low 16 bits of the stored number form the code.
    return int(session->text(id).toUInt() & 0xFFFF);
}

// Fills `v` for an element whose items have all been read.
void render_value(const ConfigurationCommands &commands, const ConfigElement &element, int id,
                  const QMap<QString, QString> &reference, ProcessorValue *v)
{
    const SettingsTabs &tabs = commands.tabs();
    ProcessorSession *session = commands.session();
    const DisplayRow *row = display_row(id);
    const QString text = session->text(id);
    const char *widget = element.widget;
    // The path runs from the value widget to its unit combo, then to that combo's UnitUse, then to
    // the unit the reference implies. A widget without a unit combo gets "", as does a combo that
    // is not a unit use.
    auto unit_for = [&](const char *value_widget) {
        const char *combo = unit_combo_of_value(value_widget);
        const UnitUse *use = combo ? unit_use_of(combo) : nullptr;
        return use ? used_unit(tabs, *use, reference) : QString();
    };
    auto plain = [&](const QString &shown) {
        v->shown = shown;
        v->file_text = shown;
    };
    // Unlike plain, this keeps the file text empty for an unnamed code, while the shown text says
    // "unknown (n)".
    auto code = [&](const QString &name, qlonglong number) {
        v->shown = name.isEmpty() ? unknown_code(number) : name;
        v->file_text = name;
    };

    // An item without a display row is shown as its raw text.
    switch (row ? row->show : Show::Text) {
    case Show::Text:
        plain(text);
        break;
    case Show::CheckedIfOne:
        plain(bool_text(text == QLatin1String("1")));
        break;
    case Show::CheckedIfPositive:
        plain(bool_text(text.toInt() > 0));
        break;
    case Show::InUnit:
    case Show::AlarmLimit:
        plain(convert_to_display_units(text, unit_for(widget)));
        break;
    case Show::Date: {
        // The processor's M/d/yyyy text is re-shown with two-digit month and day. Text that does
        // not parse is shown unchanged.
        const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
        plain(date.isValid() ? date.toString(QStringLiteral("MM/dd/yyyy")) : text);
        break;
    }
    case Show::Fixed4:
        plain(QString::number(text.toDouble(), 'f', 4));
        break;
    case Show::MeterType: {
        const MeterType *type = meter_type_by_code(text.toInt());
        code(type ? QString::fromLatin1(type->name) : QString(), text.toLongLong());
        break;
    }
    case Show::OutputRecord: {
        uint8_t EN = 0, ID = 0;
        float Vm = 0, VM = 0, Oa = 0, Om = 0, OM = 0;
        // If the record cannot be fetched, v keeps its empty texts.
        if (session->store().get_range(id, EN, ID, Vm, VM, Oa, Om, OM) != 0)
            break;
        // Several widgets share one output record, so the widget is matched against each field of
        // every output that uses this record. The zero and full values are converted to the
        // display unit, and the fixed value is not.
        for (const AnalogOutput &out : analog_outputs) {
            if (out.record_id != id)
                continue;
            if (qstrcmp(widget, out.enable) == 0) {
                plain(bool_text(EN != 0));
            } else if (qstrcmp(widget, out.item) == 0) {
                const SourceItem *source = source_by_code(ID);
                code(source ? QString::fromLatin1(source->name) : QString(), ID);
            } else if (qstrcmp(widget, out.zero) == 0) {
                plain(convert_to_display_units(QString::number(double(Vm), 'g', 6),
                                               unit_for(widget)));
            } else if (qstrcmp(widget, out.full) == 0) {
                plain(convert_to_display_units(QString::number(double(VM), 'g', 6),
                                               unit_for(widget)));
            } else if (qstrcmp(widget, out.fixed) == 0) {
                plain(QString::number(double(Oa), 'g', 6));
            }
        }
        break;
    }
    case Show::AlarmSource: {
        const uint number = text.toUInt();
        const SourceItem *source = source_by_code(int(number));
        // Source 0 means no source and is shown as "none" with a file text to match. Other numbers
        // are named, or shown as unknown.
        if (number == 0)
            plain(QStringLiteral("none"));
        else
            code(source ? QString::fromLatin1(source->name) : QString(), number);
        break;
    }
    case Show::LcdInterval: {
        const int seconds = text.toInt();
        // Intervals from LCD_INTERVAL_FIRST to 10 seconds are listed. Any other number is treated
        // as an unknown code.
        const bool listed = seconds >= LCD_INTERVAL_FIRST && seconds <= 10;
        code(listed ? QString::number(seconds) : QString(), text.toLongLong());
        break;
    }
    case Show::LcdLine:
        for (const LcdLine &line : lcd_lines) {
            if (line.id != id)
                continue;
            if (line.enable_box && qstrcmp(widget, line.enable_box) == 0) {
                // A screen is on when either of its lines shows something.
                bool on = false;
                // Every line that shares this enable box is checked, not only the one being
                // rendered.
                for (const LcdLine &other : lcd_lines)
                    if (other.enable_box && qstrcmp(other.enable_box, line.enable_box) == 0)
                        on = on || lcd_code(session, other.id) != 0;
                plain(bool_text(on));
            } else if (qstrcmp(widget, line.item_combo) == 0) {
                plain(lcd_item_text(lcd_code(session, id)));
            } else if (qstrcmp(widget, line.unit_combo) == 0) {
                plain(lcd_unit_text(tabs, lcd_code(session, id)));
            }
        }
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------

bool read_configuration_values(QIODevice *device, ConfigurationFile *file, QString *error)
{
    QVector<ConfigFileValue> values;
    ConfigReadError failure;
    // Values are added to file->values without clearing it. read_configuration_file clears it
    // first.
    if (!read_config_values(device, &values, &failure)) {
        *error = failure.located();
        return false;
    }
    // The last of a name wins, as when the file is loaded.
    for (const ConfigFileValue &v : values)
        file->values.insert(QString::fromLatin1(v.element->name), v.text);
    return true;
}

bool read_configuration_file(const QString &path, ConfigurationFile *file, QString *error)
{
    // The path is set and the values are cleared before any check, so a failed read leaves no
    // values from an earlier file.
    file->path = path;
    file->values.clear();
    // Only a regular file: a FIFO or a terminal would never end.
    if (!QFileInfo(path).isFile()) {
        *error = QObject::tr("not a regular file");
        return false;
    }
    QFile device(path);
    errno = 0;
    if (!device.open(QIODevice::ReadOnly)) {
        *error = file_errors::reason(device, errno);
        return false;
    }
    return read_configuration_values(&device, file, error);
}

bool write_configuration_file(const QString &path, const QMap<QString, QString> &values,
                              QString *error)
{
    QString target;
    if (!safe_file::user_target(path, &target, error))
        return false;
    QSaveFile file(target);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    // The format Save Configuration writes, element for element.
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeProcessingInstruction(QStringLiteral("xml-stylesheet"),
                                   QStringLiteral("type=\"text/xsl\" href=\"style.xsl\""));
    xml.writeStartElement(QStringLiteral("configuration"));
    // Every element of every section is written in section order. Names missing from values are
    // written as empty elements, so the file is always complete.
    for (const ConfigSection &section : config_sections()) {
        xml.writeStartElement(QString::fromLatin1(section.name));
        for (const ConfigElement &element : section.elements) {
            const QString name = QString::fromLatin1(element.name);
            xml.writeTextElement(name, values.value(name));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();

    // A failed flush is not noticed by commit(); checked here first.
    errno = 0;
    const bool flushed = file.flush();
    const int flush_errno = errno;
    // An error inside the XML writer also fails the save, even when the flush itself succeeded.
    if (!flushed || file.error() != QFileDevice::NoError || xml.hasError()) {
        *error = file_errors::reason(file, flush_errno);
        // Cancelling and then committing discards the temporary file and leaves the target
        // untouched.
        file.cancelWriting();
        file.commit();
        return false;
    }
    errno = 0;
    if (!file.commit()) {
        *error = file_errors::reason(file, errno);
        return false;
    }
    return true;
}

QMap<QString, QString> window_configuration_values(const QWidget *window)
{
    QMap<QString, QString> values;
    for (const ConfigSection &section : config_sections())
        for (const ConfigElement &element : section.elements)
            values.insert(QString::fromLatin1(element.name), config_element_value(window, element));
    return values;
}

// ---------------------------------------------------------------------------

QVector<int> config_element_items(const ConfigElement &element)
{
    // An id is listed once, in display-row order, when any of its field names is the element's
    // widget.
    QVector<int> items;
    for (const DisplayRow &row : display_rows()) {
        if (items.contains(row.id))
            continue;
        for (const char *name : item_field_names(row.id))
            if (qstrcmp(name, element.widget) == 0)
                items.append(row.id);
    }
    return items;
}

int settings_tab_of_item(int id)
{
    // The meter type is read by Main and Density and saved by Main: the
    // first tab that reads an item is the one that saves it.
    for (int tab = 0; tab < SETTINGS_TAB_COUNT; ++tab)
        for (const ReadStep &step : tab_reads(tab))
            if (step.op == ReadOp::Read && step.id == id)
                return tab;
    // The result is -1 when no settings tab reads the item.
    return -1;
}

QVector<int> settings_items()
{
    // Ids are collected in READ_ORDER, and each one is kept only where it first occurs.
    QVector<int> ids;
    for (int tab : READ_ORDER)
        for (const ReadStep &step : tab_reads(tab))
            if (step.op == ReadOp::Read && !ids.contains(step.id))
                ids.append(step.id);
    return ids;
}

QString settings_tab_title(int index)
{
    static const char *const titles[SETTINGS_TAB_COUNT] = {
        "Main", "Input", "Output", "Density", "Sampling", "Meter Proving", "LCD Display"};
    // An index outside the tabs gives an empty title.
    return index >= 0 && index < SETTINGS_TAB_COUNT ? QObject::tr(titles[index]) : QString();
}

bool is_unit_element(const ConfigElement &element)
{
    return element.kind == ConfigValueKind::CurrentText && unit_use_of(element.widget);
}

const char *value_unit_combo(const char *widget)
{
    return unit_combo_of_value(widget);
}

// ---------------------------------------------------------------------------

ProcessorReading::ProcessorReading(ConfigurationCommands &commands, QObject *parent)
    : QObject(parent), commands_(commands)
{
}

bool ProcessorReading::start()
{
    // The call refuses while a reading runs or when no processor is connected.
    if (running_ || !commands_.processor_connected())
        return false;
    // watch must come first: it creates the batch that read_tab fills.
    const QVector<int> ids = settings_items();
    watch(QSet<int>(ids.begin(), ids.end()));
    for (int tab : READ_ORDER)
        commands_.tabs().read_tab(tab, batch_);
    // If the tabs queued nothing, the batch may already be done and never signal. The zero timer
    // emits finished after start has returned.
    if (batch_->done())
        QTimer::singleShot(0, this, &ProcessorReading::conclude);
    return true;
}

bool ProcessorReading::start_items(const QVector<int> &ids)
{
    // An empty id list is refused as well.
    if (running_ || !commands_.processor_connected() || ids.isEmpty())
        return false;
    watch(QSet<int>(ids.begin(), ids.end()));
    FieldProvenance *provenance = commands_.tabs().provenance();
    // This guard is held for the whole loop in which fields are cleared.
    FieldProvenance::Filling filling(provenance);
    for (int id : ids) {
        for (const char *name : item_field_names(id)) {
            QWidget *field = commands_.tabs().field(name);
            if (provenance)
                provenance->forget(field);
            // The fields of each item are emptied before it is read again, so a value left from an
            // earlier reading does not stay after a lost reply.
            if (auto *edit = qobject_cast<QLineEdit *>(field))
                edit->clear();
            else if (auto *date = qobject_cast<QDateEdit *>(field))
                date->QAbstractSpinBox::clear();
        }
        // Each item is asked up to READ_RETRIES more times before it counts as lost.
        batch_->read(id, READ_RETRIES);
    }
    return true;
}

void ProcessorReading::watch(const QSet<int> &expected)
{
    // Each watch starts afresh: earlier expectations and arrivals are dropped, and the previous
    // batch is deleted together with its connections.
    expected_ = expected;
    arrived_.clear();
    running_ = true;
    delete batch_;
    batch_ = new ReadBatch(commands_.session(), this);
    // Only answered reads count as arrived. Lost reads leave their ids out of arrived_.
    connect(batch_, &ReadBatch::ended, this, [this](int id, RequestOutcome outcome) {
        if (outcome == RequestOutcome::Answered)
            item_ended(id);
    });
    connect(batch_, &ReadBatch::finished, this, &ProcessorReading::conclude);
    emit progress(0, expected_.size());
}

void ProcessorReading::item_ended(int id)
{
    // Ids that are unexpected or already counted are ignored, as is anything after the reading has
    // ended, so progress never counts one id twice.
    if (!running_ || !expected_.contains(id) || arrived_.contains(id))
        return;
    arrived_.insert(id);
    emit progress(arrived_.size(), expected_.size());
}

void ProcessorReading::conclude()
{
    // conclude may be reached both from the timer and from the batch's finished signal. running_
    // lets finished be emitted once, and only when the batch is done.
    if (!running_ || (batch_ && !batch_->done()))
        return;
    running_ = false;
    emit finished();
}

// ---------------------------------------------------------------------------

QMap<QString, ProcessorValue> processor_values(const ConfigurationCommands &commands,
                                               const QMap<QString, QString> &reference,
                                               const QSet<int> &arrived)
{
    // Unit elements are always held and answered. NotHeld elements keep a default value. Every
    // other element is answered only if it has items and every one of them arrived, and it is
    // rendered from its first item.
    QMap<QString, ProcessorValue> values;
    for (const ConfigSection &section : config_sections()) {
        for (const ConfigElement &element : section.elements) {
            ProcessorValue v;
            const ElementKind kind = element_kind(element);
            if (kind.kind == Kind::Unit) {
                // The processor holds no unit; its values are shown in this one.
                v.held = true;
                v.answered = true;
                // unit_use_of cannot return null here, because Kind::Unit is chosen only when it
                // finds a use.
                v.shown = used_unit(commands.tabs(), *unit_use_of(element.widget), reference);
                v.file_text = v.shown;
            } else if (kind.kind != Kind::NotHeld) {
                const QVector<int> items = config_element_items(element);
                v.held = true;
                v.answered = !items.isEmpty();
                for (int id : items)
                    v.answered = v.answered && arrived.contains(id);
                if (v.answered)
                    render_value(commands, element, items.first(), reference, &v);
            }
            values.insert(QString::fromLatin1(element.name), v);
        }
    }
    return values;
}

bool numbers_agree(const QString &file_text, const QString &processor_text, Rounding rounding)
{
    double a = 0;
    double b = 0;
    // Texts that are not finite numbers never agree.
    if (!read_typed_number(file_text.trimmed(), &a) ||
        !read_typed_number(processor_text.trimmed(), &b) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    if (close_enough(a, b))
        return true;
    // The field shows the processor's number rounded; a file written from
    // the window holds no more digits than that.
    double shown = 0;
    // Example with Significant6: the file holds 2.12345678 and the processor shows 2.12346. Their
    // difference of 3.22e-6 exceeds the tolerance of about 2.12e-6, but rounding the file's number
    // gives "2.12346", which matches.
    return read_typed_number(rounded(a, rounding), &shown) && close_enough(shown, b);
}

bool element_values_agree(const ConfigElement &element, const QString &file_text,
                          const ProcessorValue &processor)
{
    const ElementKind kind = element_kind(element);
    switch (kind.kind) {
    case Kind::Text:
    case Kind::Choice:
    case Kind::Unit:
        // Text, choice and unit values must match exactly, case included.
        return file_text == processor.shown;
    case Kind::Integer: {
        qlonglong a = 0, b = 0;
        // Both texts must be whole numbers, so "7" and "7.0" agree while "7.5" agrees with
        // nothing.
        return read_whole_number(file_text, &a) && read_whole_number(processor.shown, &b) && a == b;
    }
    case Kind::Real:
        return numbers_agree(file_text, processor.shown, kind.rounding);
    case Kind::Boolean:
        // The two sides agree when both are "True" or both are anything else.
        return file_bool(file_text) == file_bool(processor.shown);
    case Kind::Date: {
        const QDate a = QDate::fromString(file_text, QStringLiteral("M/d/yyyy"));
        const QDate b = QDate::fromString(processor.shown, QStringLiteral("M/d/yyyy"));
        // M/d/yyyy also parses zero-padded dates, so differences in padding still agree. A file
        // text that is not a date is compared as text.
        return a.isValid() ? a == b : file_text == processor.shown;
    }
    case Kind::NotHeld:
        // Elements the processor does not hold never count as different.
        return true;
    }
    return false;
}

QVector<CompareRow> compare_configuration(const ConfigurationFile &file,
                                          const QMap<QString, ProcessorValue> *processor)
{
    QVector<CompareRow> rows;
    const QVector<ConfigSection> &sections = config_sections();
    for (int s = 0; s < sections.size(); ++s) {
        for (const ConfigElement &element : sections[s].elements) {
            CompareRow row;
            row.section = s;
            row.element = &element;
            row.in_file = file.has(element);
            row.file_text = file.value(element);
            row.items = config_element_items(element);
            // Without processor values, every row is a file-only row.
            if (!processor) {
                row.state = RowState::FileOnly;
                rows.append(row);
                continue;
            }
            row.processor = processor->value(QString::fromLatin1(element.name));
            // The first matching case wins: not held, then missing from the file, then no reply,
            // then the comparison itself.
            if (!row.processor.held)
                row.state = RowState::NotHeld;
            else if (!row.in_file)
                row.state = RowState::NotInFile;
            else if (!row.processor.answered)
                row.state = RowState::NoReply;
            else
                row.state = element_values_agree(element, row.file_text, row.processor)
                                ? RowState::Same
                                : RowState::Differs;
            rows.append(row);
        }
    }

    // The lines of an LCD screen the file switches off are not written, so
    // what they show does not count.
    for (const LcdScreen &screen : lcd_switchable_screens) {
        const ConfigElement *enable =
            config_element_of_widget(QString::fromLatin1(screen.enable_box));
        // A screen is skipped when it has no enable element, when the file lacks that element, or
        // when the file switches the screen on.
        if (!enable || !file.has(*enable) || file_bool(file.value(*enable)))
            continue;
        for (CompareRow &row : rows)
            for (const char *combo : screen.combos)
                if (qstrcmp(row.element->widget, combo) == 0 &&
                    (row.state == RowState::Same || row.state == RowState::Differs))
                    row.state = RowState::Unused;
    }
    return rows;
}

int count_rows(const QVector<CompareRow> &rows, RowState state)
{
    // This counts the rows in one state, such as the Differs rows of a comparison.
    int n = 0;
    for (const CompareRow &row : rows)
        if (row.state == state)
            ++n;
    return n;
}
