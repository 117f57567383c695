/*
 * Connects each configuration element to its form widget by the widget's object name, and moves
 * values both ways between the two. config_element_value turns a widget's state into the text
 * written to a file, and apply_config_element puts such text back into the widget.
 * read_config_values parses a whole file into element/text pairs before anything is applied.
 * take_config_value then applies one pair and records on the widget whether the value was taken or
 * refused.
 */
#include "config_elements.h"

#include "field_provenance.h"
#include "input_guards.h"
#include "item_validators.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QHash>
#include <QIODevice>
#include <QLineEdit>
#include <QWidget>
#include <QXmlStreamReader>

namespace {

using K = ConfigValueKind;

// Yields nullptr when the form has no such widget or it has another type, so every caller below
// then leaves the element alone.
template <class W> W *widget_of(const QWidget *window, const ConfigElement &element)
{
    return qobject_cast<W *>(config_element_widget(window, element));
}

} // namespace

const ConfigElement *find_config_element(const QString &lower_name)
{
    // Built once on the first call from every section; if two element names match in lower case,
    // the later one replaces the earlier in the map.
    static const QHash<QString, const ConfigElement *> by_name = [] {
        QHash<QString, const ConfigElement *> map;
        for (const ConfigSection &section : config_sections())
            for (const ConfigElement &element : section.elements)
                map.insert(QString::fromLatin1(element.name).toLower(), &element);
        return map;
    }();
    return by_name.value(lower_name, nullptr);
}

QWidget *config_element_widget(const QWidget *window, const ConfigElement &element)
{
    // findChild searches all descendants, so the widget may sit anywhere under the window.
    return window->findChild<QWidget *>(QString::fromLatin1(element.widget));
}

// A missing or mistyped widget gives an empty string. Dates come out with two-digit month and day,
// in the form the Date branch of apply_config_element reads back.
QString config_element_value(const QWidget *window, const ConfigElement &element)
{
    switch (element.kind) {
    case K::Text:
    case K::MeterFactor:
        if (auto *edit = widget_of<QLineEdit>(window, element))
            return edit->text();
        break;
    case K::CurrentText:
        if (auto *combo = widget_of<QComboBox>(window, element))
            return combo->currentText();
        break;
    case K::Boolean:
    case K::ScreenEnable:
        if (auto *box = widget_of<QCheckBox>(window, element))
            return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
        break;
    case K::Date:
        if (auto *edit = widget_of<QDateEdit>(window, element))
            return edit->date().toString(QStringLiteral("MM/dd/yyyy"));
        break;
    }
    return QString();
}

const ConfigElement *config_element_of_widget(const QString &widget)
{
    // A linear search by exact, case-sensitive widget name, unlike the case-blind lookup by
    // element name.
    for (const ConfigSection &section : config_sections())
        for (const ConfigElement &element : section.elements)
            if (widget == QLatin1String(element.widget))
                return &element;
    return nullptr;
}

// Returns true when the widget is missing, so an element the form lacks is passed over rather than
// refused; refusal may be null.
bool apply_config_element(const QWidget *window, const ConfigElement &element, const QString &text,
                          QString *refusal)
{
    auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
        return false;
    };
    switch (element.kind) {
    case K::Text:
        if (auto *edit = widget_of<QLineEdit>(window, element)) {
            // The field would cut the text, and the cut text is no value
            // the file holds.
            if (text.size() > edit->maxLength())
                return refuse(QObject::tr("\"%1\" is longer than %2 characters")
                                  .arg(text)
                                  .arg(edit->maxLength()));
            edit->setText(text);
        }
        break;
    case K::MeterFactor:
        if (auto *edit = widget_of<QLineEdit>(window, element)) {
            bool ok = false;
            const double factor = text.toDouble(&ok);
            // Four decimals are always shown, so "1.5" becomes "1.5000".
            edit->setText(QString::number(factor, 'f', 4)); // no number gives 0
            if (!ok)
                return refuse(QObject::tr("\"%1\" is not a number").arg(text));
        }
        break;
    case K::CurrentText:
        if (auto *combo = widget_of<QComboBox>(window, element)) {
            // No longer the processor's code that no entry offers.
            combo->setPlaceholderText(QString());
            // A text no entry shows exactly, letter case included, gives index -1, which leaves
            // the combo with no entry selected.
            const int index =
                combo->findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index != combo->currentIndex()) {
                combo->setCurrentIndex(index);
            } else {
                // The same entry as before: no change signal would run, and
                // what hangs on this combo (the unit list of an output, an
                // alarm or an LCD line) might never have been filled. It is
                // applied as if the entry had just been chosen.
                emit combo->currentIndexChanged(index);
            }
        }
        break;
    case K::Boolean:
    case K::ScreenEnable:
        if (auto *box = widget_of<QCheckBox>(window, element)) {
            box->setChecked(text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
            if (element.kind == K::ScreenEnable) {
                // The box's own slot only runs on a change; the combos must
                // follow the loaded state either way.
                const QString screen = QString::fromLatin1(element.widget).mid(9, 1);
                for (const char *part :
                     {"ItemComboBox1", "ItemComboBox2", "UnitComboBox1", "UnitComboBox2"}) {
                    const QString name = QStringLiteral("LCDScreen") + screen + part;
                    if (auto *combo = window->findChild<QComboBox *>(name))
                        combo->setEnabled(box->isChecked());
                }
            }
        }
        break;
    case K::Date:
        if (auto *edit = widget_of<QDateEdit>(window, element)) {
            // The single-letter format also accepts the zero-padded form that config_element_value
            // writes.
            const QDate date = QDate::fromString(text, QStringLiteral("M/d/yyyy"));
            if (!date.isValid())
                return refuse(QObject::tr("\"%1\" is no date").arg(text));
            edit->setDate(date);
        }
        break;
    }
    return true;
}

QString ConfigReadError::located() const
{
    if (line <= 0)
        return text;
    return QObject::tr("%1 (line %2, column %3)").arg(text).arg(line).arg(column);
}

bool read_config_values(QIODevice *file, QVector<ConfigFileValue> *values, ConfigReadError *error)
{
    if (file->size() > input_guards::max_xml_file_size) {
        *error = {
            QObject::tr("The file is larger than %1 bytes.").arg(input_guards::max_xml_file_size),
            0, 0};
        return false;
    }
    // References are counted over the whole file first and passed to every guarded read, so each
    // step of the reader is held to the same count.
    const qint64 references = input_guards::count_entity_references(file);
    QXmlStreamReader xml(file);
    input_guards::read_next_guarded(xml, references);
    while (!xml.atEnd() && !xml.hasError()) {
        if (!xml.isStartElement()) {
            input_guards::read_next_guarded(xml, references);
            continue;
        }
        // An unknown element is skipped token by token, so known elements nested inside it are
        // still found.
        const ConfigElement *element = find_config_element(xml.name().toString().toLower());
        input_guards::read_next_guarded(xml, references);
        if (!element)
            continue;
        // A comment or processing instruction inside the value does not
        // end it: "12<!-- x -->34" is 1234, not 12.
        QString text;
        while (xml.isCharacters() || xml.isComment() || xml.isProcessingInstruction()) {
            if (xml.isCharacters())
                text += xml.text();
            input_guards::read_next_guarded(xml, references);
        }
        // An error inside a value ends the loop, and the error is reported with the reader's line
        // and column.
        if (xml.hasError())
            break;
        values->append({element, text});
        // The token after the text (normally the end tag, possibly a nested
        // element) is examined by the next pass.
    }
    if (!xml.hasError())
        return true;
    *error = {xml.errorString(), xml.lineNumber(), xml.columnNumber()};
    return false;
}

// The refused path writes through refusal, so it must not be null here, unlike in
// apply_config_element.
bool take_config_value(const QWidget *window, FieldProvenance *provenance,
                       const ConfigElement &element, const QString &text, QString *refusal)
{
    QWidget *widget = config_element_widget(window, element);
    if (apply_config_element(window, element, text, refusal)) {
        // The widget is looked up before applying, so a missing widget still counts as taken and
        // is passed on as null.
        if (provenance)
            provenance->typed(widget);
        clear_refusal(widget);
        return true;
    }
    if (provenance)
        provenance->forget(widget);
    mark_refused(widget, *refusal);
    return false;
}
