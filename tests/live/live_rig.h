// A main window talking to the simulated processor over a pseudo-terminal,
// in a working directory of its own so that Settings.xml stays isolated.
#pragma once

#include "link_check.h"
#include "live_page.h"
#include "live_plot.h"
#include "live_session.h"
#include "mainwindow.h"
#include "port_preference.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

struct LiveRig {
    QTemporaryDir dir;
    QString old_dir = QDir::currentPath();
    SimulatedProcessor sim;
    std::unique_ptr<MainWindow> w;

    LiveRig()
    {
        QDir::setCurrent(dir.path());
        if (!sim.start())
            qFatal("simulated processor did not start");
        // The window opens the preferred port at once: none of its first
        // reads goes to a port of the host, where nobody answers.
        if (!write_port_preference(sim.device_path()))
            qFatal("Settings.xml could not be written");
        w.reset(new MainWindow);
        if (w->line()->port_name() != sim.device_path())
            w->line()->open_port(sim.device_path());
    }

    ~LiveRig()
    {
        w.reset();
        QDir::setCurrent(old_dir);
    }

    Ui::MainWindowClass *ui() const { return w->ui(); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Waits until the start-up reads and anything else queued are answered;
    // false once the link has stopped moving short of that.
    bool drain()
    {
        const QString link_fault = link_check::broken();
        if (!link_fault.isEmpty()) {
            qWarning("the link does not work: %s", qPrintable(link_fault));
            return false;
        }
        ProcessorSession *link = w->line();
        if (!link_check::wait_while_moving(*link, [link] { return link_check::idle(*link); }))
            return false;
        // The last reply's notice is posted before the line is freed; the
        // window takes it in now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return true;
    }

    // Puts `name` into display frame `frame` (1 .. 12) through its combo.
    void show_in_frame(int frame, const QString &name)
    {
        QComboBox *combo = w->live_page().frame(frame - 1).item;
        const int index = combo->findText(name);
        QVERIFY2(index >= 0, qPrintable(name));
        combo->setCurrentIndex(index);
    }

    QCheckBox *plot_box(const QString &object_name) const
    {
        return w->findChild<QCheckBox *>(object_name);
    }

    // Waits until the run has begun `rounds` sample rounds, the last has
    // ended (all replies in, or the line done with it) and the line is idle.
    bool rounds_done(int rounds, int timeout_ms = 60000)
    {
        return QTest::qWaitFor(
            [this, rounds] {
                return w->live_page().live_session() &&
                       w->live_page().live_session()->rounds() >= rounds &&
                       !w->live_page().live_session()->round_open() &&
                       w->line()->queue_length() == 0 && w->line()->pending_count() == 0;
            },
            timeout_ms);
    }
};
