// A Settings.xml in the working directory that names the port a window
// opens as it starts, so that no test's window ever opens a port of the
// host first.
#pragma once

#include <QFile>
#include <QString>

inline bool write_port_preference(const QString &port)
{
    QFile file(QStringLiteral("Settings.xml"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray xml = "<preferences><comm><port>" + port.toUtf8() +
                           "</port><rate>115200</rate></comm></preferences>\n";
    return file.write(xml) == xml.size();
}
