// Helpers shared by the configuration file tests: files, request frames
// seen by the simulated processor, and a hand that answers message boxes.
#pragma once

#include "compare_dialog.h"
#include "comparison.h"
#include "configuration_commands.h"
#include "configuration_file.h"
#include "link_check.h"
#include "mainwindow.h"
#include "port_preference.h"
#include "processor_reading.h"
#include "processor_session.h"
#include "simulated_processor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace config_test {

inline void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

inline QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Item id of a request frame (0x01 '1' 'A'|'W' d2 d3 d1 ... CR), or -1.
inline int frame_id(const QByteArray &frame, char *command)
{
    const int at = frame.indexOf('\x01');
    if (at < 0 || frame.size() < at + 6 || frame[at + 1] != '1')
        return -1;
    *command = frame[at + 2];
    const QByteArray digits = QByteArray(1, frame[at + 5]) + frame.mid(at + 3, 2);
    bool ok = false;
    const int id = digits.toInt(&ok, 16);
    return ok ? id : -1;
}

inline QList<int> frame_ids(const QList<QByteArray> &frames, char wanted)
{
    QList<int> ids;
    for (const QByteArray &frame : frames) {
        char command = 0;
        const int id = frame_id(frame, &command);
        if (id >= 0 && command == wanted)
            ids.append(id);
    }
    return ids;
}

// Request frames of writes ('W') among what the processor received.
inline int write_frames(const QList<QByteArray> &frames)
{
    return frame_ids(frames, 'W').size();
}

// Answers every message box the window opens and remembers what it showed.
class BoxAnswerer : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        bool default_no;
        QString informative;
    };
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    // Answers for the next boxes in turn; `answer` once they are used up.
    QList<QMessageBox::StandardButton> answers;
    QList<Seen> seen;

    BoxAnswerer()
    {
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, &BoxAnswerer::poll);
        timer.start();
    }

    void clear() { seen.clear(); }

    QStringList titles() const
    {
        QStringList list;
        for (const Seen &s : seen)
            list << s.title;
        return list;
    }

    QStringList texts() const
    {
        QStringList list;
        for (const Seen &s : seen)
            list << s.text;
        return list;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        seen.append({box->windowTitle(), box->text(),
                     box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No),
                     box->informativeText()});
        QAbstractButton *button = box->button(answers.isEmpty() ? answer : answers.takeFirst());
        if (!button)
            button = box->buttons().value(0);
        if (button)
            button->click();
    }
    QTimer timer;
};

// Types `path` into an open file dialog (its folder, then the name as a
// user types it) and accepts it once the dialog has taken it; false until
// then, for a ModalDriver to come back.
inline bool choose_file(QFileDialog *dialog, const QString &path)
{
    const QFileInfo info(path);
    if (dialog->directory().absolutePath() != info.absolutePath())
        dialog->setDirectory(info.absolutePath());
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(info.fileName());
    if (dialog->selectedFiles() != QStringList{path})
        return false;
    QMetaObject::invokeMethod(dialog, "accept");
    return true;
}

// Queue empty, nothing on the wire, and every reply handed to the window;
// false once the link has stopped moving short of that.
inline bool link_idle(MainWindow &w)
{
    const ProcessorSession &link = *w.line();
    const bool idle =
        link_check::wait_while_moving(link, [&link] { return link_check::idle(link); });
    QCoreApplication::sendPostedEvents();
    return idle;
}

// Waits until `done()` holds, for as long as the window's link keeps
// moving (see link_check::wait_while_moving).
template <class Done> bool while_link_moves(MainWindow &w, Done done)
{
    return link_check::wait_while_moving(*w.line(), done);
}

// Runs a whole Save Configuration to `file` through the window's own
// status tick; false when the link stopped moving before it ended.
inline bool save_configuration_to(MainWindow &w, const QString &file)
{
    w.configuration().save_file_dialog = [file] { return file; };
    w.configuration().save_configuration();
    return while_link_moves(w, [&w] { return !w.configuration().save_running(); });
}

// The comparison of `file` with the window's processor, once the
// processor has been read; null when the file does not read or the link
// stopped moving first.
inline std::unique_ptr<CompareDialog> open_comparison(MainWindow &w, const QString &file)
{
    configuration::File configuration;
    configuration::ReadError error;
    if (!configuration::read(file, &configuration, &error)) {
        qWarning("%s", qPrintable(error.located()));
        return nullptr;
    }
    auto dialog = std::make_unique<CompareDialog>(w.configuration(), configuration);
    dialog->show();
    dialog->start();
    if (!while_link_moves(w, [&dialog] { return !dialog->reading(); }))
        return nullptr;
    return dialog;
}

// The access level as if the user had chosen it (0 Factory .. 2 User).
inline void set_access_level(MainWindow &w, int level)
{
    w.enter_level(level);
}

// A simulated processor and a window talking to it, the link idle and the
// processor's record of frames empty. The window opens the preferred port at
// once, so that none of its first reads waits for the watchdog on a port
// where nobody answers.
inline void start_on_simulator(std::unique_ptr<SimulatedProcessor> &sim,
                               std::unique_ptr<MainWindow> &w)
{
    sim.reset(new SimulatedProcessor);
    QVERIFY(sim->start());
    VAROLUX_REQUIRE_LINK();
    QVERIFY(write_port_preference(sim->device_path()));
    w.reset(new MainWindow);
    if (w->line()->port_name() != sim->device_path())
        QVERIFY(w->line()->open_port(sim->device_path()));
    QVERIFY(link_idle(*w));
    sim->clear_received_frames();
}

} // namespace config_test
