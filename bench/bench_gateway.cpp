// One gateway serving 32 simulated processors to a local mosquitto.
//
//   bench_gateway [--processors N] [--phase SECONDS] [--soak SECONDS]
//
// The processors (default 32) are simulated in this process on
// pseudo-terminals, each emulating a 115200 baud line; the broker and the
// gateway (varolux-gateway, as the service runs it) are child processes,
// so that the gateway's CPU time and memory are its own. A subscriber in
// this process receives every live message.
//
// For interval=1 and then interval=0 (SIGHUP between them, as a reload
// does), each measured for --phase seconds (default 10) after a settling
// time, it prints the gateway's CPU use (share of one core), the live
// messages per second at the subscriber, and the time from a round's last
// reply (the message's "time", whole milliseconds) to its arrival at the
// subscriber: median and 99th percentile. Then a soak at interval=0 for
// --soak seconds (default 30; 600 for the ten-minute run) prints the
// gateway's resident memory at its start, its end and its highest.
#include "mqtt_rig.h"
#include "simulated_processor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// Latencies of the live messages received since the last take(), in ms.
class LiveSubscriber {
public:
    bool start(int port)
    {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "bench/+/live", 1);
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self,
                                                 const mosquitto_message *m) {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            const QJsonObject o =
                QJsonDocument::fromJson(
                    QByteArray(static_cast<const char *>(m->payload), m->payloadlen))
                    .object();
            const QDateTime at = QDateTime::fromString(o.value(QStringLiteral("time")).toString(),
                                                       Qt::ISODateWithMs);
            auto *sub = static_cast<LiveSubscriber *>(self);
            std::lock_guard<std::mutex> lock(sub->mutex_);
            sub->latency_ms_.push_back(double(now - at.toMSecsSinceEpoch()));
        });
        if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        mosquitto_loop_start(mosq_);
        return true;
    }
    ~LiveSubscriber()
    {
        if (!mosq_)
            return;
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    std::vector<double> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> out;
        out.swap(latency_ms_);
        return out;
    }

private:
    mosquitto *mosq_ = nullptr;
    std::mutex mutex_;
    std::vector<double> latency_ms_;
};

// CPU seconds (user + system) and resident kB of process `pid`.
double cpu_seconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    // Fields after the command's closing parenthesis: state is field 3,
    // utime 14 and stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

long resident_kb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

QString config_text(int broker_port, const QTemporaryDir &dir, int processors,
                    const QString &interval)
{
    QString text =
        QStringLiteral("[mqtt]\nport=%1\ntopic_prefix=bench\nclient_id=bench\n").arg(broker_port);
    for (int i = 0; i < processors; ++i)
        text += QStringLiteral("[p%1]\nport=%2\nbaud=115200\ninterval=%3\n")
                    .arg(i)
                    .arg(dir.filePath(QStringLiteral("tty%1").arg(i)), interval);
    return text;
}

bool write_config(const QString &path, const QString &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int processors = 32;
    int phase_s = 10;
    int soak_s = 30;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--processors"))
            processors = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--phase"))
            phase_s = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--soak"))
            soak_s = args[i + 1].toInt();
    }
    if (processors < 1 || phase_s < 1 || soak_s < 0) {
        std::fprintf(stderr, "usage: bench_gateway [--processors N] [--phase S] [--soak S]\n");
        return 2;
    }
    if (mqtt_rig::broker_program().isEmpty()) {
        std::fprintf(stderr, "bench_gateway: mosquitto is not installed\n");
        return 1;
    }
    QTemporaryDir dir;
    mqtt_rig::Broker broker;
    if (!dir.isValid() || !broker.start(dir.path(), mqtt_rig::free_port())) {
        std::fprintf(stderr, "bench_gateway: mosquitto did not start\n");
        return 1;
    }
    std::vector<std::unique_ptr<SimulatedProcessor>> sims;
    for (int i = 0; i < processors; ++i) {
        sims.push_back(std::make_unique<SimulatedProcessor>());
        SimulatedProcessor::Faults faults;
        faults.baud = 115200;
        sims.back()->set_faults(faults);
        if (!sims.back()->start(dir.filePath(QStringLiteral("tty%1").arg(i)))) {
            std::fprintf(stderr, "bench_gateway: simulator %d did not start\n", i);
            return 1;
        }
    }
    LiveSubscriber sub;
    if (!sub.start(broker.port())) {
        std::fprintf(stderr, "bench_gateway: the subscriber did not connect\n");
        return 1;
    }

    const QString conf = dir.filePath(QStringLiteral("gateway.conf"));
    write_config(conf, config_text(broker.port(), dir, processors, QStringLiteral("1")));
    QProcess gateway;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        env.insert(QLatin1String(name), dir.path());
    env.insert(QStringLiteral("QT_LOGGING_RULES"),
               QStringLiteral("varolux.link*=false\nvarolux.*.info=false"));
    gateway.setProcessEnvironment(env);
    gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gateway.start(QStringLiteral(VAROLUX_GATEWAY_PROGRAM), {QStringLiteral("--config"), conf});
    if (!gateway.waitForStarted(10000)) {
        std::fprintf(stderr, "bench_gateway: varolux-gateway did not start\n");
        return 1;
    }
    const qint64 pid = gateway.processId();
    std::printf("bench_gateway: %d processors at 115200 baud, every live value (11 items)\n",
                processors);

    auto wait = [](int ms) { QTest::qWait(ms); };
    for (const QString &interval : {QStringLiteral("1"), QStringLiteral("0")}) {
        if (interval != QLatin1String("1")) {
            write_config(conf, config_text(broker.port(), dir, processors, interval));
            ::kill(pid_t(pid), SIGHUP);
        }
        wait(3000); // the lines open and the configurations are read
        sub.take();
        const double cpu0 = cpu_seconds(pid);
        QElapsedTimer clock;
        clock.start();
        wait(phase_s * 1000);
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double cpu = cpu_seconds(pid) - cpu0;
        const std::vector<double> latency = sub.take();
        std::printf("interval=%s: gateway CPU %.1f %% of one core, %.0f live messages/s, "
                    "reply to subscriber median %.1f ms, p99 %.1f ms (%zu messages)\n",
                    qPrintable(interval), 100.0 * cpu / seconds, double(latency.size()) / seconds,
                    percentile(latency, 0.5), percentile(latency, 0.99), latency.size());
        std::fflush(stdout);
    }

    if (soak_s > 0) {
        const long start_kb = resident_kb(pid);
        long high_kb = start_kb;
        QElapsedTimer clock;
        clock.start();
        size_t messages = 0;
        while (clock.elapsed() < qint64(soak_s) * 1000) {
            wait(std::min<qint64>(5000, qint64(soak_s) * 1000 - clock.elapsed() + 1));
            high_kb = std::max(high_kb, resident_kb(pid));
            messages += sub.take().size();
        }
        std::printf("soak %d s at interval=0: %zu live messages; gateway resident memory "
                    "%ld kB at the start, %ld kB at the end, %ld kB at most\n",
                    soak_s, messages, start_kb, resident_kb(pid), high_kb);
    }

    gateway.terminate();
    QElapsedTimer stop;
    stop.start();
    gateway.waitForFinished(10000);
    std::printf("SIGTERM to exit: %lld ms\n", stop.elapsed());
    for (auto &sim : sims)
        sim->stop();
    return 0;
}
