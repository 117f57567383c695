// varolux-gateway: serves the processors named in its configuration file
// to an MQTT broker until SIGTERM or SIGINT; SIGHUP re-reads the file.
#include "gateway.h"
#include "log.h"
#include "service_signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varolux-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VAROLUX_VERSION));
    // Under systemd the journal takes stderr and reads a priority prefix.
    if (qEnvironmentVariableIsSet("JOURNAL_STREAM"))
        qSetMessagePattern(QStringLiteral("%{if-debug}<7>%{endif}%{if-info}<6>%{endif}"
                                          "%{if-warning}<4>%{endif}%{if-critical}<2>%{endif}"
                                          "%{if-fatal}<0>%{endif}%{category}: %{message}"));
    else
        qSetMessagePattern(
            QStringLiteral("%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category}: %{message}"));

    // --config defaults to the system path; --check reads that file without starting anything.
    QCommandLineParser parser;
    parser.setApplicationDescription(QObject::tr("Serves Varolux processors to an MQTT broker."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("config"), QObject::tr("The configuration file."),
                      QStringLiteral("file"), QStringLiteral("/etc/varolux/gateway.conf")});
    parser.addOption({QStringLiteral("check"),
                      QObject::tr("Checks the configuration file, reports and exits.")});
    parser.process(app);

    const QString path = parser.value(QStringLiteral("config"));
    // Problems go to stderr and the count of usable sections to stdout; the exit code is 0 only
    // when [mqtt] is sound and no section had a problem, so one bad processor section fails the
    // check though the gateway would still run without it.
    if (parser.isSet(QStringLiteral("check"))) {
        const gateway::Config config = gateway::read_config(path);
        for (const QString &problem : config.problems)
            std::fprintf(stderr, "%s\n", qUtf8Printable(gateway::printable(problem)));
        std::printf("%d processor sections usable\n", int(config.processors.size()));
        return config.usable && config.problems.isEmpty() ? 0 : 1;
    }

    // stop leads to finished, which quits the loop, so app.exec returns only after the shutdown
    // sequence ends.
    gateway::ServiceSignals signals_;
    gateway::Gateway gw(path);
    QObject::connect(&signals_, &gateway::ServiceSignals::stopRequested, &gw,
                     &gateway::Gateway::stop);
    QObject::connect(&signals_, &gateway::ServiceSignals::reloadRequested, &gw,
                     &gateway::Gateway::reload);
    QObject::connect(&gw, &gateway::Gateway::finished, &app, &QCoreApplication::quit);
    QString error;
    // A failed start returns before the event loop runs and before READY=1 is ever sent.
    if (!gw.start(&error)) {
        qCCritical(lcGateway, "%s", qUtf8Printable(gateway::printable(error)));
        return 1;
    }
    return app.exec();
}
