// Any file loaded as a configuration into the real window (offscreen), the
// upload confirmed, at the Administrator level. Input: the file's bytes.
//
// Checked after every load: the confirmation came first; the level in
// force before comes back and the upload has ended; a file Qt's reader
// cannot read to its end is reported; a reported file queues nothing for
// the processor, and a file read to its end queues the upload.
#include "configuration_commands.h"
#include "fuzz_support.h"
#include "processor_session.h"
#include "window_rig.h"
#include "window_surface.h"

#include <QXmlStreamReader>

namespace {

bool well_formed(const uint8_t *data, size_t size)
{
    QXmlStreamReader xml(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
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
    const QString file = rig.path("input.xml");
    fuzz::WindowRig::write_file(file, data, size);

    rig.clear_boxes();
    // The rig's link has no port: it queues reads but refuses writes at
    // once (counted as cancelled), so both count as handed to the link.
    const uint32_t refused_before = w->link()->cancelled_count();
    w->enter_level(1);
    w->configuration().load_file_dialog = [file] { return file; };
    w->configuration().load_configuration();

    const QStringList boxes = rig.box_titles;
    const bool reported = boxes.contains("Varolux::parseXML");
    const int queued =
        w->link()->queue_length() + int(w->link()->cancelled_count() - refused_before);
    if (boxes.value(0) != "Confirm")
        fuzz::fail("the upload was not confirmed first (boxes: %s)", qPrintable(boxes.join(", ")));
    if (w->access_level() != 1 || w->configuration().upload_running())
        fuzz::fail("after the load: level %d, upload active %d", int(w->access_level()),
                   int(w->configuration().upload_running()));
    if (!well_formed(data, size) && !reported)
        fuzz::fail("a file that does not read to its end was not reported");
    if (reported && queued != 0)
        fuzz::fail("a reported file queued %d requests", queued);
    if (!reported && queued == 0)
        fuzz::fail("a file read to its end queued no upload");
    rig.drop_queued_requests();
    return 0;
}
