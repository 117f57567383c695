/*
 * Turns a float into the shortest decimal text that reads back as that same single-precision
 * value. For float items of an ItemStore it uses that text, and for every other item it uses the
 * store's own text.
 */
#include "number_text.h"

#include "item_store.h"
#include "item_table.h"

#include <QLocale>
#include <cmath>
#include <limits>

QString shortest_decimal(float value)
{
    if (!std::isfinite(value))
        return QString();
    // Nine significant digits always give a float back; most values need
    // far fewer.
    for (int precision = 1; precision <= 9; ++precision) {
        const QString text = QString::number(double(value), 'g', precision);
        // Precision rises from 1 until the text reads back equal. For the float nearest 0.8123,
        // the texts "0.8", "0.812" and so on fail, and "0.8123" matches at precision 4. For 100,
        // precision 1 gives "1e+02", and reprinting it at the shortest form turns that into "100".
        if (text.toFloat() == value)
            return QString::number(text.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return QString::number(double(value), 'g', 9);
}

double shortest_double(float value)
{
    if (!std::isfinite(value))
        return std::numeric_limits<double>::quiet_NaN();
    return shortest_decimal(value).toDouble();
}

QString shortest_item_text(ItemStore &store, int id)
{
    uint8_t type = 0;
    if (store.storage(id, &type) && type == ITEM_FLOAT) {
        const float value = store.get_float(id);
        if (std::isfinite(value))
            return shortest_decimal(value);
    }
    return store.text(id);
}
