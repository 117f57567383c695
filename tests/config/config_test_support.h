// Helpers shared by the configuration file tests: files, request frames
// seen by the simulated processor, and a hand that answers message boxes.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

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

// Writes a Settings.xml in the working directory that selects `port`.
inline void prefer_port(const QString &port)
{
    write_file(QStringLiteral("Settings.xml"),
               "<preferences><comm><port>" + port.toUtf8() +
                   "</port><rate>115200</rate></comm></preferences>\n");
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
    };
    QMessageBox::StandardButton answer = QMessageBox::Yes;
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
                     box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No)});
        QAbstractButton *button = box->button(answer);
        if (!button)
            button = box->buttons().value(0);
        if (button)
            button->click();
    }
    QTimer timer;
};

} // namespace config_test
