// One real main window, offscreen, for the targets that feed it files. It
// lives in a scratch directory of its own (where it keeps Settings.xml),
// its message boxes are answered from their own event loop as soon as they
// show, and its link never opens a port, so that every input meets the
// same quiet line.
#pragma once

#include "fuzz_support.h"
#include "processor_session.h"
#include "window_surface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <cstdlib>
#include <sanitizer/lsan_interface.h>
#include <vector>

namespace fuzz {

// The window works in a scratch directory, so the paths the fuzzer is
// given (corpus folders, reproducers, the artifact prefix, a dictionary) are
// made absolute before it reads them.
inline void absolute_arguments(int *argc, char ***argv)
{
    static std::vector<QByteArray> storage;
    static std::vector<char *> pointers;
    const QDir here = QDir::current();
    auto absolute = [&here](const QByteArray &path) {
        return path.isEmpty() || path.startsWith('/')
                   ? path
                   : QFile::encodeName(here.absolutePath()) + '/' + path;
    };
    for (int i = 0; i < *argc; ++i) {
        QByteArray arg((*argv)[i]);
        if (i > 0 && !arg.startsWith('-')) {
            arg = absolute(arg);
        } else if (i > 0) {
            for (const char *flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                     "-merge_control_file=", "-features_dir="}) {
                if (arg.startsWith(flag)) {
                    const int n = int(qstrlen(flag));
                    arg = arg.left(n) + absolute(arg.mid(n));
                }
            }
        }
        storage.push_back(arg);
    }
    for (QByteArray &arg : storage)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    *argv = pointers.data();
}

class WindowRig : public QObject {
public:
    // The answer given to a box that offers it; others get their first
    // button.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Titles of the boxes shown since the last clear_boxes().
    QStringList box_titles;
    WindowSurface *surface = nullptr;

    static WindowRig &instance()
    {
        static WindowRig *rig = new WindowRig; // lives until the process ends
        return *rig;
    }

    QString path(const QString &name) const { return QDir::current().absoluteFilePath(name); }

    void clear_boxes() { box_titles.clear(); }

    // Drops what the last input queued: a link with a port would send it,
    // this one only collects it.
    void drop_queued_requests() { surface->link()->cancel_queued(); }

    static void write_file(const QString &name, const uint8_t *data, size_t size)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fail("cannot write %s", qPrintable(name));
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(object)) {
                box_titles << box->windowTitle();
                // Clicked once the box's own event loop runs.
                QPointer<QMessageBox> guard(box);
                QTimer::singleShot(0, box, [this, guard] {
                    if (!guard)
                        return;
                    QAbstractButton *button = guard->button(answer);
                    if (!button)
                        button = guard->buttons().value(0);
                    if (button)
                        button->click();
                });
            }
        }
        return QObject::eventFilter(object, event);
    }

private:
    WindowRig()
    {
        quiet_qt_messages();
        qputenv("QT_QPA_PLATFORM", "offscreen");

        // Inputs never land in the working directory the fuzzer was
        // started in.
        QString scratch = QDir::temp().absoluteFilePath("varolux-fuzz-XXXXXX");
        QByteArray templ = QFile::encodeName(scratch);
        if (!mkdtemp(templ.data()) || !QDir::setCurrent(QFile::decodeName(templ)))
            fail("no scratch directory");
        // Nor what the window keeps for its user: the change history of
        // every upload an input makes, its preferences, caches. They stay
        // in the scratch directory, whatever HOME the fuzzer has.
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QByteArray folder = templ + '/' + QByteArray(name).toLower();
            if (!QDir().mkpath(QFile::decodeName(folder)))
                fail("no scratch directory");
            qputenv(name, folder);
        }
        qunsetenv("VAROLUX_HISTORY_DIR");

        static int argc = 1;
        static char name[] = "varolux-fuzz";
        static char *argv[] = {name, nullptr};
        new QApplication(argc, argv); // lives until the process ends
        qApp->installEventFilter(this);

        // What Qt and the libraries it loads set up once for the life of
        // the process (fonts, the style, the first message box) is no leak
        // of any input.
        __lsan_disable();
        surface = new WindowSurface;
        // Whatever port the host lists first, the inputs meet a link
        // without one.
        surface->link()->open_port(QStringLiteral("/nonexistent/varolux-fuzz-no-port"));
        QMessageBox::warning(surface->window(), "warm-up", "<b>warm-up</b>", QMessageBox::Yes);
        clear_boxes();
        __lsan_enable();
    }
};

} // namespace fuzz
