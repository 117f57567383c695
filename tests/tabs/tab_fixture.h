// One real window talking to one simulated processor over a pseudo-terminal,
// in a working directory of its own (the window writes Settings.xml).
#pragma once

#include "item_store.h"
#include "link_check.h"
#include "mainwindow.h"
#include "port_preference.h"
#include "processor_session.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPair>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// A request as the processor received it.
struct SentFrame {
    char command = 0; // 'A' read, 'W' write
    int id = -1;
    QByteArray value;
};

// 0x01 "1" command, id digits sent low two first, [value], 0x0D.
inline SentFrame parse_frame(const QByteArray &frame)
{
    SentFrame f;
    if (frame.size() < 7)
        return f;
    f.command = frame[2];
    f.id = (QByteArray(1, frame[5]) + frame.mid(3, 2)).toInt(nullptr, 16);
    f.value = frame.mid(6, frame.size() - 7);
    return f;
}

class TabFixture {
public:
    std::unique_ptr<QTemporaryDir> dir;
    QString old_cwd;
    std::unique_ptr<SimulatedProcessor> sim;
    std::unique_ptr<MainWindow> w;

    // Returns false (after a failed QVERIFY) when the set-up did not work.
    bool open()
    {
        old_cwd = QDir::currentPath();
        const QString link_fault = link_check::broken();
        if (!link_fault.isEmpty()) {
            qWarning("the link does not work: %s", qPrintable(link_fault));
            return false;
        }
        dir.reset(new QTemporaryDir);
        if (!dir->isValid() || !QDir::setCurrent(dir->path()))
            return false;
        sim.reset(new SimulatedProcessor);
        if (!sim->start())
            return false;
        // The window opens the preferred port at once, so that none of its
        // first reads goes to a port where nobody answers.
        if (!write_port_preference(sim->device_path()))
            return false;
        w.reset(new MainWindow);
        if (w->line()->port_name() != sim->device_path() &&
            !w->line()->open_port(sim->device_path()))
            return false;
        if (!settle())
            return false;
        sim->clear_received_frames();
        return true;
    }

    void close()
    {
        w.reset();
        sim.reset();
        QDir::setCurrent(old_cwd);
        dir.reset();
    }

    // Waits until every queued request has been answered and its reply
    // has reached the window.
    bool settle()
    {
        const ProcessorSession &link = *w->line();
        if (!link_check::wait_while_moving(link, [&link] { return link_check::idle(link); }))
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return true;
    }

    QList<SentFrame> frames(char command) const
    {
        QList<SentFrame> out;
        for (const QByteArray &raw : sim->received_frames()) {
            const SentFrame f = parse_frame(raw);
            if (f.command == command)
                out.append(f);
        }
        return out;
    }

    QList<int> ids(char command) const
    {
        QList<int> out;
        for (const SentFrame &f : frames(command))
            out.append(f.id);
        return out;
    }

    // The value text of the last write of `id`, or a null array.
    QByteArray written(int id) const
    {
        QByteArray value;
        for (const SentFrame &f : frames('W'))
            if (f.id == id)
                value = f.value;
        return value;
    }

    // Refreshes a settings tab from the processor and waits for it.
    bool show_tab(int index)
    {
        if (w->ui()->tabWidget->currentIndex() != index)
            w->ui()->tabWidget->setCurrentIndex(index); // reads back by itself
        else
            w->settings().show_processor_values(index);
        return settle();
    }

    void set_level(int level) { w->enter_level(level); }

    template <class W> W *widget(const char *name) const
    {
        W *found = w->findChild<W *>(QString::fromLatin1(name));
        if (!found && w->debug_tab_page())
            found = w->debug_tab_page()->findChild<W *>(QString::fromLatin1(name));
        return found;
    }
};

// Types into a line edit as the user does, replacing its text.
inline void user_types(QLineEdit *edit, const QString &text)
{
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);
}

inline void select_text(QComboBox *combo, const QString &text)
{
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(combo->objectName() + ": no entry " + text));
    combo->setCurrentIndex(index);
}

enum Tab { MAIN = 0, INPUT, OUTPUT, DENSITY, SAMPLING, METER_PROVING, LCD_DISPLAY };
