// Guards for what files and users hand the program: XML documents that
// could make the reader run away, and device paths that are no serial line.
#pragma once

#include <QString>

class QIODevice;
class QXmlStreamReader;

namespace input_guards {

// Far beyond any real configuration or preferences file (a few kilobytes);
// the XML reader holds a whole text in memory.
constexpr qint64 max_xml_file_size = 16 * 1024 * 1024;

// A port name is a path: no longer than the system's PATH_MAX.
constexpr int max_port_name_length = 4096;

// Counts the entity references ('&') of a file and rewinds it.
qint64 count_entity_references(QIODevice *file);

// Reads the next token and turns into reader errors what would otherwise
// load silently wrong or run away: entities whose references could expand
// beyond a few megabytes in all (the reader caps each expansion, not their
// sum), external entities (never fetched, so their text would be missing)
// and entity references left unresolved.
void read_next_guarded(QXmlStreamReader &xml, qint64 references);

// True when `port` (a path, or a name under /dev) is a character device that
// the kernel's tty drivers list as a serial port or a pseudo-terminal.
// Anything else (/dev/zero, a FIFO, the console, a watchdog that arms itself
// on opening) is never opened as a port.
bool is_serial_line(const QString &port);

} // namespace input_guards
