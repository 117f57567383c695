// Writes the seed corpus of the fuzz targets from what the program really
// sees and writes: replies and acknowledgements of the simulated processor
// on a pseudo-terminal (also with an extra start byte and with noise), the
// texts the window shows and writes back, configuration files saved by the
// window and the Settings.xml it leaves at exit. Also writes dictionaries
// of the element names those files hold.
//
//     varolux-fuzz-seeds <fuzz folder>
//
// Writes <fuzz folder>/corpus/<target>/<seed> and <fuzz folder>/<target>.dict.
#include "configuration_commands.h"
#include "frames.h"
#include "fuzz_support.h"
#include "item_store.h"
#include "item_table.h"
#include "live_page.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "window_surface.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

QDir out_dir;

void write_seed(const QString &target, const QString &name, const QByteArray &bytes)
{
    out_dir.mkpath("corpus/" + target);
    QFile file(out_dir.filePath("corpus/" + target + "/" + name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail("cannot write %s", qPrintable(file.fileName()));
    std::printf("%s/%s (%d bytes)\n", qPrintable(target), qPrintable(name), int(bytes.size()));
}

QByteArray id_bytes(int id)
{
    const int raw = id + fuzz::ID_BIAS;
    return QByteArray(1, char(raw >> 8)) + char(raw & 0xFF);
}

// The slave side of the simulator's pseudo-terminal, opened as a port
// opens it.
class Line {
public:
    explicit Line(const QString &path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        if (fd_ < 0)
            fuzz::fail("cannot open %s", qPrintable(path));
    }
    ~Line() { ::close(fd_); }

    // Sends a request and returns everything that came back: the reply
    // and whatever precedes it, until the line has been quiet a while.
    QByteArray transact(const QByteArray &request)
    {
        if (::write(fd_, request.constData(), size_t(request.size())) != request.size())
            fuzz::fail("cannot send");
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, got.contains('\r') ? 200 : 50) <= 0) {
                if (got.contains('\r'))
                    break;
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, int(n));
        }
        if (!got.contains('\r'))
            fuzz::fail("no reply to %s", request.toHex().constData());
        return got;
    }

private:
    int fd_;
};

// The value text of a read reply: from the eighth byte of its frame to the
// carriage return.
QByteArray value_text(const QByteArray &reply)
{
    const int start = reply.lastIndexOf(QByteArray("\x01", 1) + "1A");
    const int end = reply.indexOf('\r', start);
    return start < 0 || end < 0 ? QByteArray() : reply.mid(start + 7, end - start - 7);
}

void line_seeds(SimulatedProcessor &sim)
{
    Line line(sim.device_path());
    auto read = [&](int id) { return line.transact(frames::read_request(id)); };

    // One item of every type and storage shape; the sub-items address
    // fields inside their records.
    const struct {
        int id;
        const char *name;
    } items[] = {
        {0, "text-0"},          {6, "text-serial-6"},     {1, "byte-1"},
        {64, "long-64"},        {70, "float-density-70"}, {72, "float-k0-72"},
        {123, "range-123"},     {230, "range-230"},       {261, "range-enable-261"},
        {262, "range-low-262"}, {137, "alarm-block-137"}, {290, "alarm-low-290"},
        {13, "block-13"},       {141, "block-141"},       {179, "float-meter-factor-179"},
    };
    for (const auto &item : items) {
        const QByteArray value = value_text(read(item.id));
        write_seed("reply_decoder", item.name, id_bytes(item.id) + value);
    }
    // Real value texts arriving for ids that hold nothing.
    const QByteArray density = value_text(read(70));
    write_seed("reply_decoder", "no-entry-16", id_bytes(16) + density);
    write_seed("reply_decoder", "menu-node-335", id_bytes(335) + density);

    // Receiver: [what is awaited][cuts][piece lengths][stream].
    auto stream_seed = [](const QString &name, uint8_t control, const QByteArray &pieces,
                          const QByteArray &stream) {
        write_seed("receiver", name,
                   QByteArray(1, char(control)) + char(pieces.size()) + pieces + stream);
    };
    const char A = 0, W = 1, X = 2, NEXT_WRITE = 4, NEXT_EXTRA_SOH = 8;
    stream_seed("read-reply", A, {}, read(70));
    stream_seed("range-reply-in-pieces", A | NEXT_WRITE, QByteArray("\x03\x0a", 2), read(123));
    stream_seed("text-reply-byte-by-byte", A, QByteArray(12, '\x01'), read(6));
    stream_seed("reply-while-nothing-awaited", X, {}, read(0));
    QByteArray write_frame;
    if (!frames::write_request(262, sim.item_text(262), &write_frame))
        fuzz::fail("no write frame");
    stream_seed("acknowledgement", W | NEXT_EXTRA_SOH, {}, line.transact(write_frame));

    SimulatedProcessor::Faults faults;
    faults.extra_soh = true;
    sim.set_faults(faults);
    stream_seed("reply-extra-start-byte", A | NEXT_EXTRA_SOH, {}, read(65));
    faults = SimulatedProcessor::Faults();
    faults.noise = true;
    sim.set_faults(faults);
    stream_seed("noise-then-reply", A, QByteArray("\x02", 1), read(70));
    stream_seed("noise-then-acknowledgement", W, {}, line.transact(write_frame));
    sim.set_faults(SimulatedProcessor::Faults());

    // Frame builder: [id][0 = UTF-8][text], the texts the window shows for
    // these items and so writes back on a save.
    const struct {
        int id;
        const char *name;
    } writes[] = {
        {1, "byte-1"},      {8, "byte-source-8"}, {64, "long-64"}, {72, "float-k0-72"},
        {179, "float-179"}, {0, "text-0"},        {6, "text-6"},   {13, "block-13"},
        {262, "range-262"}, {316, "menu-316"},
    };
    for (const auto &item : writes)
        write_seed("frame_builder", item.name,
                   id_bytes(item.id) + '\0' + sim.item_text(item.id).toUtf8());
    // A range record travels in its wire form.
    write_seed("frame_builder", "range-record-123",
               id_bytes(123) + '\0' + sim.store().wire_value(123));
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::fail("cannot read %s", qPrintable(path));
    return file.readAll();
}

void write_dictionary(const QString &target, const QList<QByteArray> &files)
{
    // Element names as the files hold them, then the XML the reader must
    // also meet: declarations, entities, comments, sections.
    QSet<QByteArray> seen;
    QByteArray dict;
    const QRegularExpression tag("<(\\w+)>");
    for (const QByteArray &bytes : files) {
        auto it = tag.globalMatch(QString::fromUtf8(bytes));
        while (it.hasNext()) {
            const QByteArray name = it.next().captured(1).toUtf8();
            if (seen.contains(name))
                continue;
            seen.insert(name);
            dict += "\"<" + name + ">\"\n\"</" + name + ">\"\n";
        }
    }
    for (const char *token :
         {"<?xml version=\\\"1.0\\\"?>", "encoding=\\\"UTF-16\\\"", "<!DOCTYPE ", "<!ENTITY ",
          " SYSTEM ", "&amp;", "&#x41;", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "True"})
        dict += QByteArray("\"") + token + "\"\n";
    QFile file(out_dir.filePath(target + ".dict"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(dict) != dict.size())
        fuzz::fail("cannot write %s", qPrintable(file.fileName()));
}

// Waits until the link has no request queued or on the wire.
void wait_idle(WindowSurface &w)
{
    if (!QTest::qWaitFor(
            [&w] { return w.link()->queue_length() == 0 && w.link()->pending_count() == 0; },
            60000))
        fuzz::fail("the link did not come to rest");
}

QByteArray save_configuration(WindowSurface &w, const QString &path)
{
    w.configuration().save_file_dialog = [path] { return path; };
    w.configuration().save_configuration();
    if (!QTest::qWaitFor([&w] { return !w.configuration().save_running(); }, 60000))
        fuzz::fail("the save did not finish");
    return file_bytes(path);
}

void window_seeds(SimulatedProcessor &sim)
{
    const QString device = sim.device_path();
    auto prefer = [&](const QByteArray &rate) {
        QFile file("Settings.xml");
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write Settings.xml");
        file.write("<preferences><comm><port>" + device.toUtf8() + "</port><rate>" + rate +
                   "</rate></comm></preferences>\n");
    };

    QList<QByteArray> configurations, preferences;
    {
        prefer("115200");
        WindowSurface w;
        wait_idle(w);
        configurations << save_configuration(w, QDir::current().filePath("a.xml"));
        write_seed("config_reader", "as-read.xml", configurations.last());

        // Outputs, alarms and the fixed outputs switched on, other
        // coefficients: the same file with other values.
        for (const char *setting : {"126=1", "127=1", "261=1", "268=1", "289=1", "294=1",
                                    "179=1.0025", "72=-1.25", "91=0.0002"}) {
            const QStringList kv = QString(setting).split('=');
            sim.set_item_text(kv[0].toInt(), kv[1]);
        }
        configurations << save_configuration(w, QDir::current().filePath("b.xml"));
        write_seed("config_reader", "outputs-and-alarms-on.xml", configurations.last());
    }
    preferences << file_bytes("Settings.xml");
    write_seed("preferences", "as-left.xml", preferences.last());
    {
        prefer("9600");
        WindowSurface w;
        wait_idle(w);
        w.live_page().set_trace_color(2, QColor("#123456"));
        w.live_page().set_trace_color(9, QColor("#abcdef"));
    }
    preferences << file_bytes("Settings.xml");
    write_seed("preferences", "rate-and-colours.xml", preferences.last());

    write_dictionary("config_reader", configurations);
    write_dictionary("preferences", preferences);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fuzz::quiet_qt_messages();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz folder>\n", argv[0]);
        return 2;
    }
    out_dir = QDir(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path()))
        fuzz::fail("no working directory");

    SimulatedProcessor sim;
    sim.set_random_seed(12);
    if (!sim.start())
        fuzz::fail("the simulator does not start");
    line_seeds(sim);
    window_seeds(sim);
    return 0;
}
