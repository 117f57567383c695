// A processor's configuration as the configuration file would hold it, and
// how it differs from an approved file: the comparison the window's
// Compare and `varolux-cli compare` make, in one call.
#pragma once

#include <QString>
#include <QVector>

class ItemStore;

namespace gateway {

struct DriftItem {
    QString element;   // the file's element name
    QString caption;   // as the configuration sheet names it
    QString approved;  // the approved file's text
    QString processor; // the processor's, in the units the approved file chose
};

struct ConfigurationCheck {
    QString sha256;        // hex digest of the file the processor's values make
    bool compared = false; // an approved file was read and compared
    QVector<DriftItem> differences;
};

// The items a check needs read, every one, before configuration_check().
QVector<int> configuration_items();

// Checks `store` (holding every item of configuration_items() as the
// processor sent it) against the file at `approved_path` ("" for none).
// False with the reason when the approved file cannot be read; the digest
// is set all the same.
bool configuration_check(const QString &approved_path, ItemStore &store, ConfigurationCheck *out,
                         QString *error);

} // namespace gateway
