// Any Settings.xml, read by the real window (offscreen) as at start-up,
// before its link exists. Input: the file's bytes.
//
// Checked after every read: a file Qt's reader cannot read to its end is
// reported; the selected port is one the port list held before or a device
// that is a serial line; the rate is one of the list's; every trace keeps a
// usable colour.
#include "fuzz_support.h"
#include "input_guards.h"
#include "live_page.h"
#include "processor_session.h"
#include "window_rig.h"
#include "window_surface.h"

#include <QComboBox>
#include <QXmlStreamReader>

namespace {

bool well_formed(const uint8_t *data, size_t size)
{
    QXmlStreamReader xml(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

QStringList items(QComboBox *box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::absolute_arguments(argc, argv);
    fuzz::WindowRig::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::WindowRig &rig = fuzz::WindowRig::instance();
    WindowSurface *w = rig.surface;
    fuzz::WindowRig::write_file(rig.path("Settings.xml"), data, size);
    QComboBox *rate_list = w->rate_list();
    const QStringList ports_before = items(w->port_list());
    const QStringList rates = items(rate_list);

    rig.clear_boxes();
    // At start-up the preferences are read before the link and the status
    // tick exist.
    w->reread_preferences_as_at_start();

    const bool reported = rig.box_titles.contains("Varolux::parseXML");
    if (!well_formed(data, size) && !reported)
        fuzz::fail("a file that does not read to its end was not reported");
    const QString port = w->selected_port();
    if (!ports_before.contains(port) && !input_guards::is_serial_line(port) &&
        !ProcessorSession::is_network_port(port))
        fuzz::fail("port '%s' selected, which is no serial line", qPrintable(port));
    if (!rates.contains(rate_list->currentText()) || items(rate_list) != rates)
        fuzz::fail("rate '%s' selected", qPrintable(rate_list->currentText()));
    for (int i = 0; i < TRACE_COUNT; ++i)
        if (!w->live_page().trace_color(i).isValid())
            fuzz::fail("trace %d has no usable colour", i);
    return 0;
}
