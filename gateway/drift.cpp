#include "drift.h"

#include "field_table.h"
#include "headless_configuration.h"

#include <QCryptographicHash>
#include <QMap>

namespace gateway {

QVector<int> configuration_items()
{
    return configfile::save_items();
}

bool configuration_check(const QString &approved_path, ItemStore &store, ConfigurationCheck *out,
                         QString *error)
{
    out->sha256 = QString::fromLatin1(
        QCryptographicHash::hash(configfile::file_bytes(configfile::render(store)),
                                 QCryptographicHash::Sha256)
            .toHex());
    out->compared = false;
    out->differences.clear();
    if (approved_path.isEmpty())
        return true;
    QMap<QString, QString> file;
    if (!configfile::read_file(approved_path, &file, error))
        return false;
    // The processor's texts in the units the approved file chose, element
    // by element as the command line's compare takes them.
    const QMap<QString, QString> processor = configfile::render(store, file);
    for (const configfile::Element &e : configfile::elements()) {
        const QString name = QString::fromLatin1(e.name);
        if (!configfile::holds_value(e) || !file.contains(name))
            continue;
        if (configfile::texts_agree(file.value(name), processor.value(name)))
            continue;
        const char *caption = fields::sheet_caption_of(name);
        out->differences.append({name, caption ? QString::fromUtf8(caption) : name,
                                 file.value(name), processor.value(name)});
    }
    out->compared = true;
    return true;
}

} // namespace gateway
