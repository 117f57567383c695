/*
 * Computes a digest of the processor's configuration and, when an approved file is named, lists
 * where the processor differs from it. configuration_check renders the store's values as a
 * configuration file and hashes its bytes. It then reads the approved file, builds the processor's
 * values in that file's terms for every save item, and keeps only the rows the comparison marks as
 * differing. configuration_items gives callers the list to read beforehand.
 */
#include "drift.h"

#include "comparison.h"
#include "configuration_file.h"
#include "field_table.h"
#include "processor_values.h"

#include <QCryptographicHash>
#include <QSet>

namespace gateway {

QVector<int> configuration_items()
{
    return configuration::save_items();
}

bool configuration_check(const QString &approved_path, ItemStore &store, ConfigurationCheck *out,
                         QString *error)
{
    out->sha256 = QString::fromLatin1(
        QCryptographicHash::hash(configuration::bytes(configuration::render(store)),
                                 QCryptographicHash::Sha256)
            .toHex());
    // Reset before any early return, so a reused `out` holds nothing from an earlier call.
    out->compared = false;
    out->differences.clear();
    if (approved_path.isEmpty())
        return true;
    configuration::File file;
    configuration::ReadError failure;
    if (!configuration::read(approved_path, &file, &failure)) {
        *error = failure.located();
        return false;
    }
    // Every item was read just before: the comparison the window's Compare
    // and the command line's make, in the approved file's units.
    const QVector<int> &items = configuration::save_items();
    const QSet<int> arrived(items.begin(), items.end());
    const QMap<QString, configuration::ProcessorValue> values =
        configuration::processor_values(store, file.values, arrived);
    for (const configuration::CompareRow &row : configuration::compare(file, &values)) {
        if (row.state != configuration::RowState::Differs)
            continue;
        const QString name = QString::fromLatin1(row.element->name);
        // A null caption means the sheet has none; the element name is used in its place.
        const char *caption = fields::sheet_caption_of(name);
        out->differences.append({name, caption ? QString::fromUtf8(caption) : name, row.file_text,
                                 row.processor.shown});
    }
    out->compared = true;
    return true;
}

} // namespace gateway
