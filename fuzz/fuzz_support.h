// Helpers shared by the fuzz targets: how an input names an item id, how a
// broken property is reported, and Qt's chatter kept off the fuzzer's log.
#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Ids from a little below 0 to a little beyond the last item, so that the
// ends of the dictionary and the ids without an entry are reached too.
constexpr int ID_BIAS = 8;
constexpr int ID_SPAN = 336 + 2 * ID_BIAS;

// The item id named by the first two bytes of an input (big-endian id +
// ID_BIAS); the seed generator writes ids the same way.
inline int id_of(const uint8_t *data)
{
    return (int(data[0]) << 8 | int(data[1])) % ID_SPAN - ID_BIAS;
}

// Stops the run with a message: the fuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("broken property: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// Drops Qt's debug, info and warning lines (the window prints one for every
// port it opens and every write it sends); critical and fatal ones stay.
inline void quiet_qt_messages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        if (type == QtFatalMsg)
            std::abort();
    });
}

} // namespace fuzz
