// The gateway against a real mosquitto broker, two simulated processors on
// pseudo-terminals and a subscriber: what it publishes, how it carries on
// when a line or the broker goes, what SIGHUP and SIGTERM do, and that it
// never writes to a processor. The configuration file's checks and the
// numbers' digits need no broker.
#include "broker_link.h"
#include "config.h"
#include "configuration_file.h"
#include "field_table.h"
#include "gateway.h"
#include "item_store.h"
#include "live_items.h"
#include "mqtt_rig.h"
#include "number_text.h"
#include "payloads.h"
#include "processor.h"
#include "processor_values.h"
#include "service_signals.h"
#include "simulated_processor.h"
#include "tab_tables.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>
#include <unistd.h>

using mqtt_rig::Message;

namespace {

// Generous: replies come in milliseconds, a lost one after the link's
// 2.5 s time-out, a retry after a pause of up to a few seconds.
constexpr int WAIT_MS = 20000;

// QVERIFY returns from this helper only, so a failed open leaves the calling test running.
// Truncate makes a rewrite of gateway.conf replace the old text fully.
void write_text(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The element read from item `id` alone.
const configuration::Element *element_of(int id)
{
    // An element whose item list holds `id` along with other items does not match.
    for (const configuration::Element &e : configuration::elements())
        if (e.items == QVector<int>{id})
            return &e;
    return nullptr;
}

} // namespace

// Qt runs the slots in declared order, and every test that needs the rig shares one broker,
// simulator set and gateway. State carries over between them: sim_c stays silent until
// a_silent_processor_is_retried, and the SIGHUP tests leave meter-b at 0.1 s. The SIGTERM test
// stops the gateway, so only no_write_frame_reached_a_processor follows it.
class TestGateway : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void configuration_file_data();
    void configuration_file();
    void shortest_decimals_data();
    void shortest_decimals();

    void status_and_identity();
    void live_values_with_units();
    void an_item_without_a_reply_is_named_lost();
    void drift_against_the_approved_file();
    void a_lost_processor_leaves_the_other_going();
    void a_silent_processor_is_retried();
    void a_broker_restart_is_survived();
    void sighup_keeps_unchanged_sessions();
    void a_processor_through_tcp();
    void sigterm_leaves_every_status_offline();
    void no_write_frame_reached_a_processor();

private:
    bool need_rig();
    // The prefix matches topic_prefix=plant in config_text(), so these are the topics the gateway
    // under test publishes.
    QString t(const QString &name, const char *kind) const
    {
        return gateway::topic(QStringLiteral("plant"), name, kind);
    }
    QString config_text(const QString &meter_b_interval, const QString &extra = QString()) const;

    QTemporaryDir dir;
    std::unique_ptr<gateway::ServiceSignals> signals_;
    mqtt_rig::Broker broker;
    mqtt_rig::Subscriber sub;
    SimulatedProcessor sim_a, sim_b, sim_c;
    std::unique_ptr<gateway::Gateway> gw;
    QString rig_problem;
    // Set on the first call so that need_rig() starts the rig once; later calls only report
    // rig_problem.
    bool rig_tried = false;
    // Filled by need_rig() when it writes the approved file, and compared in
    // drift_against_the_approved_file.
    QString changed_element, approved_text, processor_text;
    QDateTime stopped_at;
};

// meter-a reads two items every 0.2 s against the approved file. meter-b has no items line, so it
// takes the defaults, at the interval given; for example config_text("0") writes interval=0.
// meter-c reads density only. `extra` is appended after meter-c, so a_processor_through_tcp can
// add a section. queue_limit=5 is what a_broker_restart_is_survived counts on. The `;` remarks
// exercise comment stripping in the live file.
QString TestGateway::config_text(const QString &meter_b_interval, const QString &extra) const
{
    return QStringLiteral("[mqtt]\nhost=127.0.0.1    ; the test's own broker\nport=%1\n"
                          "topic_prefix=plant\nclient_id=gw-test\nqueue_limit=5\n"
                          "[meter-a]    ; drift against a file\nport=%2\nitems=density,Fluid Temp\n"
                          "interval=0.2\napproved=%3    ; with one element changed\n"
                          "[meter-b]\nport=%4\ninterval=%5\n"
                          "[meter-c]\nport=%6\nitems=density\n%7")
        .arg(broker.port())
        .arg(dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("approved.xml")),
             dir.filePath(QStringLiteral("b")), meter_b_interval, dir.filePath(QStringLiteral("c")),
             extra);
}

// The handler must be in place before any test raises SIGHUP or SIGTERM with kill(getpid()), since
// their default action would end the test process.
void TestGateway::initTestCase()
{
    QVERIFY(dir.isValid());
    // Tests share a signal handler with the service: SIGHUP and SIGTERM
    // take the way they take in varolux-gateway.
    signals_ = std::make_unique<gateway::ServiceSignals>();
    QVERIFY(signals_->installed());
}

// The broker, the simulators and the gateway, started once for the tests
// that need them; false (with rig_problem) when there is no broker.
bool TestGateway::need_rig()
{
    if (rig_tried)
        return rig_problem.isEmpty();
    rig_tried = true;
    // Only a missing program is a skip (see NEED_RIG); every later failure fails the test.
    if (mqtt_rig::broker_program().isEmpty()) {
        rig_problem = QStringLiteral("mosquitto is not installed (scripts/install-deps.sh)");
        return false;
    }
    if (!broker.start(dir.path(), mqtt_rig::free_port())) {
        rig_problem = QStringLiteral("mosquitto did not start");
        return false;
    }
    if (!sim_a.start(dir.filePath(QStringLiteral("a"))) ||
        !sim_b.start(dir.filePath(QStringLiteral("b"))) ||
        !sim_c.start(dir.filePath(QStringLiteral("c")))) {
        rig_problem = QStringLiteral("the simulators did not start");
        return false;
    }
    // status_and_identity expects this serial number in meter-b's status.
    sim_b.set_item_text(6, QStringLiteral("SN-B-2"));
    // meter-c says nothing until a_silent_processor_is_retried().
    SimulatedProcessor::Faults silent;
    silent.silent = true;
    sim_c.set_faults(silent);

    // The approved file: the processor's configuration with k0 otherwise.
    const configuration::Element *k0 = element_of(72);
    if (!k0) {
        rig_problem = QStringLiteral("no element holds k0");
        return false;
    }
    QMap<QString, QString> approved = configuration::render(sim_a.store());
    changed_element = QString::fromLatin1(k0->name);
    processor_text = approved.value(changed_element);
    // Nine significant digits of the processor's value plus 0.125; for example "1.5" becomes
    // "1.625". Only this element then differs from the processor, so the drift test expects
    // exactly one difference.
    approved_text = QString::number(processor_text.toDouble() + 0.125, 'g', 9);
    approved[changed_element] = approved_text;
    QString error;
    if (!configuration::write(dir.filePath(QStringLiteral("approved.xml")), approved, &error)) {
        rig_problem = error;
        return false;
    }

    // The subscriber is in place before the gateway starts, so it receives the gateway's first
    // messages as well as retained ones.
    if (!sub.start(broker.port(), QStringLiteral("plant/#"))) {
        rig_problem = QStringLiteral("the subscriber did not connect");
        return false;
    }
    write_text(dir.filePath(QStringLiteral("gateway.conf")), config_text(QStringLiteral("0")));
    gw = std::make_unique<gateway::Gateway>(dir.filePath(QStringLiteral("gateway.conf")));
    // SIGTERM stops the gateway and SIGHUP rereads gateway.conf, as the sighup and sigterm tests
    // rely on.
    connect(signals_.get(), &gateway::ServiceSignals::stopRequested, gw.get(),
            &gateway::Gateway::stop);
    connect(signals_.get(), &gateway::ServiceSignals::reloadRequested, gw.get(),
            &gateway::Gateway::reload);
    if (!gw->start(&error)) {
        rig_problem = error;
        return false;
    }
    return true;
}

// The gateway goes first, while the broker and lines are still up; the simulators go last.
void TestGateway::cleanupTestCase()
{
    gw.reset();
    sub.stop();
    broker.stop();
    sim_a.stop();
    sim_b.stop();
    sim_c.stop();
}

// QSKIP and QFAIL return from the test function that uses the macro. The prefix matches only the
// "not installed" message set in need_rig().
#define NEED_RIG()                                                                                 \
    do {                                                                                           \
        if (!need_rig()) {                                                                         \
            if (rig_problem.startsWith(QLatin1String("mosquitto is not")))                         \
                QSKIP(qPrintable(rig_problem));                                                    \
            QFAIL(qPrintable(rig_problem));                                                        \
        }                                                                                          \
    } while (false)

// ---------------------------------------------------------------------------
// the configuration file

void TestGateway::configuration_file_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QStringList>("sections"); // those that run
    QTest::addColumn<QStringList>("problems"); // a piece of each problem, in order

    // The file must exist and be readable for approved= to pass the check; its content is not
    // looked at here.
    const QString approved = dir.filePath(QStringLiteral("readable.xml"));
    write_text(approved, QStringLiteral("<x/>"));
    const QString mqtt = QStringLiteral("[mqtt]\nhost=127.0.0.1\n");

    QTest::newRow("comments after values and headers")
        << QStringLiteral("[mqtt]\nhost=broker.plant.local     ; default 127.0.0.1\n"
                          "port=8883   # TLS\ntopic_prefix=site/area-7 ; levels\n"
                          "client_id=gw-area-7\n; a line of its own\n"
                          "[meter-a]                   ; a processor\n"
                          "port=tcp://10.1.7.20:4001   ; a device server\nbaud=9600 ; slow\n"
                          "items=density,fluid_temp    ; two\ninterval=1.5\n"
                          "approved=%1   ; optional\ndrift_check=60\n")
               .arg(approved)
        << true << QStringList{QStringLiteral("meter-a")} << QStringList{};
    // Each bad section names one problem, and [same] repeats [dup]'s port, so the first one is
    // kept. Sections and problems are expected in section-name order, not file order: dup comes
    // before good.
    QTest::newRow("a bad section is left out, the others run")
        << mqtt + QStringLiteral("[good]\nport=sim\n"
                                 "[rate]\nport=/dev/ttyUSB1\nbaud=300\n"
                                 "[negative]\nport=/dev/ttyUSB2\ninterval=-1\n"
                                 "[item]\nport=/dev/ttyUSB3\nitems=density,k0\n"
                                 "[file]\nport=/dev/ttyUSB4\napproved=%1/none.xml\n"
                                 "[tcp]\nport=tcp://host-without-port\n"
                                 "[nothing]\nbaud=9600\n"
                                 "[twice]\nport=sim\nport2=x\n"
                                 "[gateway]\nport=/dev/ttyUSB5\n"
                                 "[dup]\nport=/dev/ttyUSB0\n[same]\nport=/dev/ttyUSB0\n")
                      .arg(dir.path())
        << true << QStringList{QStringLiteral("dup"), QStringLiteral("good")}
        << QStringList{QStringLiteral("[file] approved"),  QStringLiteral("[gateway] name"),
                       QStringLiteral("[item] items: k0"), QStringLiteral("[negative] interval"),
                       QStringLiteral("[nothing] port"),   QStringLiteral("[rate] baud"),
                       QStringLiteral("[same] port"),      QStringLiteral("[tcp] port"),
                       QStringLiteral("[twice] port2")};
    // A bad [mqtt] value makes the file unusable, yet its valid sections are still listed.
    QTest::newRow("a bad broker setting stops the file")
        << QStringLiteral("[mqtt]\nport=70000\n[meter]\nport=sim\n") << false
        << QStringList{QStringLiteral("meter")} << QStringList{QStringLiteral("[mqtt] port")};
    // A password file that cannot be read leaves the file unusable, with no processors at all.
    QTest::newRow("a password needs its file readable")
        << QStringLiteral("[mqtt]\nusername=gw\npassword_file=%1/none\n").arg(dir.path()) << false
        << QStringList{} << QStringList{QStringLiteral("[mqtt] password_file")};
}

void TestGateway::configuration_file()
{
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QFETCH(QStringList, sections);
    QFETCH(QStringList, problems);
    const QString path = dir.filePath(QStringLiteral("check.conf"));
    write_text(path, text);
    const gateway::Config config = gateway::read_config(path);
    QCOMPARE(config.usable, usable);
    QStringList names;
    for (const gateway::ProcessorConfig &p : config.processors)
        names << p.name;
    QCOMPARE(names, sections);
    // The count must match first; then each problem must contain its expected piece at the same
    // position.
    QCOMPARE(config.problems.size(), problems.size());
    for (int i = 0; i < problems.size(); ++i)
        QVERIFY2(config.problems[i].contains(problems[i]), qPrintable(config.problems[i]));

    if (QByteArray(QTest::currentDataTag()) == "comments after values and headers") {
        QCOMPARE(config.mqtt.host, QStringLiteral("broker.plant.local"));
        QCOMPARE(config.mqtt.port, 8883);
        QCOMPARE(config.mqtt.topic_prefix, QStringLiteral("site/area-7"));
        QCOMPARE(config.mqtt.client_id, QStringLiteral("gw-area-7"));
        // No queue_limit is given in this row, so the default applies.
        QCOMPARE(config.mqtt.queue_limit, 10000);
        const gateway::ProcessorConfig &p = config.processors.first();
        // Handed to the line as written.
        QCOMPARE(p.port, QStringLiteral("tcp://10.1.7.20:4001"));
        QCOMPARE(p.baud, QStringLiteral("9600"));
        QCOMPARE(p.items, (QVector<int>{live_item_id(QStringLiteral("Density")),
                                        live_item_id(QStringLiteral("Fluid Temp"))}));
        QCOMPARE(p.interval_ms, 1500);
        QCOMPARE(p.approved, dir.filePath(QStringLiteral("readable.xml")));
        QCOMPARE(p.drift_check_s, 60);
    }
    // Checked on [good], whose only line is port=sim.
    if (QByteArray(QTest::currentDataTag()) == "a bad section is left out, the others run") {
        // Defaults: every live value of the Display/Record tab, once a second,
        // the configuration hourly.
        const gateway::ProcessorConfig &p = config.processors.first();
        QCOMPARE(p.items.size(), TRACE_COUNT);
        QCOMPARE(p.interval_ms, 1000);
        QCOMPARE(p.drift_check_s, 3600);
        QVERIFY(config.mqtt.client_id.startsWith(QLatin1String("varolux-gateway-")));
    }
}

void TestGateway::shortest_decimals_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("density") << 0.8123f << QStringLiteral("0.8123");
    // A third needs eight digits to read back as the same float.
    QTest::newRow("a third") << 1.0f / 3.0f << QStringLiteral("0.33333334");
    QTest::newRow("whole") << 100.0f << QStringLiteral("100");
    QTest::newRow("small") << 1e-7f << QStringLiteral("1e-07");
    // Above 2^24 floats step by 2, so this value is exact and needs no exponent.
    QTest::newRow("past the integers") << 16777218.0f << QStringLiteral("16777218");
    QTest::newRow("negative") << -40.25f << QStringLiteral("-40.25");
}

void TestGateway::shortest_decimals()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(shortest_decimal(value), text);
    // The text must read back as the very same float, not just a close one.
    QCOMPARE(shortest_decimal(value).toFloat(), value);
    // The JSON carries the same digits, not those of the float widened.
    const QByteArray json =
        gateway::live_payload(QDateTime::currentDateTimeUtc(), QString(), {{70, value}}, {});
    // The payload bytes are searched, so digits widened to double, such as 0.81230002, would fail.
    QVERIFY2(json.contains("\"value\":" + text.toLatin1()), json);
}

// ---------------------------------------------------------------------------
// serving the processors

void TestGateway::status_and_identity()
{
    NEED_RIG();
    // The status is retained and republished, so the last one on the topic is the current one.
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-a", "status")), QStringLiteral("online"), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-b", "status")), QStringLiteral("online"), WAIT_MS);
    const QJsonObject status = sub.last(t("meter-b", "status"));
    QCOMPARE(status.value(QStringLiteral("port")).toString(), dir.filePath(QStringLiteral("b")));
    QCOMPARE(status.value(QStringLiteral("serial_number")).toString(), QStringLiteral("SN-B-2"));
    QVERIFY(
        QDateTime::fromString(status.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
            .isValid());

    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-a", "identity")) > 0, WAIT_MS);
    const QJsonObject id = sub.last(t("meter-a", "identity"));
    QCOMPARE(id.value(QStringLiteral("serial_number")).toString(), sim_a.item_text(6));
    QCOMPARE(id.value(QStringLiteral("processor_serial_number")).toString(), sim_a.item_text(5));
    QCOMPARE(id.value(QStringLiteral("amplifier_serial_number")).toString(), sim_a.item_text(224));
    QCOMPARE(id.value(QStringLiteral("tag")).toString(), sim_a.item_text(223));
    QCOMPARE(id.value(QStringLiteral("model")).toString(), sim_a.item_text(3));
    QCOMPARE(id.value(QStringLiteral("firmware")).toString(), sim_a.item_text(20));
    // The identity gives the meter type by its name in the field table, looked up from the
    // simulator's numeric code.
    QCOMPARE(id.value(QStringLiteral("meter_type")).toString(),
             QString::fromLatin1(fields::meter_type_by_code(sim_a.item_text(4).toInt())->name));
    // The gateway's own status topic is built from the prefix and client_id.
    QCOMPARE(sub.state(gateway::gateway_topic(QStringLiteral("plant"), QStringLiteral("gw-test"))),
             QStringLiteral("online"));
}

void TestGateway::live_values_with_units()
{
    NEED_RIG();
    // At least two messages make sure polling repeats, not just that a first round got through.
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-a", "live")) >= 2, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-b", "live")) >= 2, WAIT_MS);
    // meter-a names two items; meter-b all of the tab's.
    const QJsonObject a = sub.last(t("meter-a", "live"));
    QCOMPARE(a.value(QStringLiteral("serial_number")).toString(), sim_a.item_text(6));
    const QJsonObject values = a.value(QStringLiteral("values")).toObject();
    // QJsonObject keeps its keys sorted, so the order compared is alphabetical.
    QCOMPARE(values.keys(), (QStringList{QStringLiteral("density"), QStringLiteral("fluid_temp")}));
    QCOMPARE(values.value(QStringLiteral("density")).toObject().value(QStringLiteral("unit")),
             QJsonValue(processor_unit(live_trace(70))));
    QCOMPARE(values.value(QStringLiteral("fluid_temp")).toObject().value(QStringLiteral("unit")),
             QJsonValue(processor_unit(live_trace(65))));
    QVERIFY(!a.contains(QStringLiteral("lost")));
    const QJsonObject b = sub.last(t("meter-b", "live"));
    QCOMPARE(b.value(QStringLiteral("values")).toObject().size(), TRACE_COUNT);

    // A value is the processor's: held still in the simulator, it arrives
    // with the simulator's digits.
    sim_a.set_item_text(70, QStringLiteral("0.8123"));
    QTRY_VERIFY_WITH_TIMEOUT(
        sub.on(t("meter-a", "live"))
            .last()
            .payload.contains("\"density\":{\"unit\":\"gr / cm^3\",\"value\":0.8123}"),
        WAIT_MS);
    sim_a.release_item(70);
}

void TestGateway::an_item_without_a_reply_is_named_lost()
{
    NEED_RIG();
    // The line is good again whatever becomes of the checks.
    struct Healed {
        SimulatedProcessor &sim;
        ~Healed() { sim.set_faults(SimulatedProcessor::Faults()); }
    } healed{sim_b};
    SimulatedProcessor::Faults faults;
    // Only fluid_temp goes unanswered; the rest of the round still reaches the payload.
    faults.unanswered = {65};
    sim_b.set_faults(faults);
    QTRY_VERIFY_WITH_TIMEOUT(sub.last(t("meter-b", "live")).contains(QStringLiteral("lost")),
                             WAIT_MS);
    const QJsonObject b = sub.last(t("meter-b", "live"));
    QCOMPARE(b.value(QStringLiteral("lost")).toArray(), QJsonArray{QStringLiteral("fluid_temp")});
    const QJsonObject values = b.value(QStringLiteral("values")).toObject();
    QVERIFY(!values.contains(QStringLiteral("fluid_temp")));
    QCOMPARE(values.size(), TRACE_COUNT - 1);
    // Noise before every reply and some replies dropped (each costs the
    // link's time-out): the rounds go on and the processor counts online.
    faults.unanswered.clear();
    faults.drop_share = 0.1;
    faults.noise = true;
    sim_b.set_faults(faults);
    const int before = sub.count(t("meter-b", "live"));
    // Three times the usual wait, because each dropped reply costs the link's 2.5 s time-out.
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-b", "live")) >= before + 2, 3 * WAIT_MS);
    QCOMPARE(sub.state(t("meter-b", "status")), QStringLiteral("online"));
}

void TestGateway::drift_against_the_approved_file()
{
    NEED_RIG();
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-a", "configuration")) > 0, WAIT_MS);
    const QJsonObject c = sub.last(t("meter-a", "configuration"));
    // The digest of the file a backup of this processor would write.
    const QByteArray file = configuration::bytes(configuration::render(sim_a.store()));
    QCOMPARE(
        c.value(QStringLiteral("sha256")).toString(),
        QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(c.value(QStringLiteral("differences")).toInt(), 1);
    const QJsonObject item = c.value(QStringLiteral("items")).toArray().first().toObject();
    QCOMPARE(item.value(QStringLiteral("element")).toString(), changed_element);
    QCOMPARE(item.value(QStringLiteral("caption")).toString(),
             QString::fromUtf8(fields::sheet_caption_of(changed_element)));
    QCOMPARE(item.value(QStringLiteral("approved")).toString(), approved_text);
    QCOMPARE(item.value(QStringLiteral("processor")).toString(), processor_text);
    // Without an approved file: the digest alone.
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-b", "configuration")) > 0, WAIT_MS);
    const QJsonObject b = sub.last(t("meter-b", "configuration"));
    QVERIFY(!b.contains(QStringLiteral("differences")));
    // A SHA-256 digest is 32 bytes, so 64 hex characters.
    QCOMPARE(b.value(QStringLiteral("sha256")).toString().size(), 64);
}

void TestGateway::a_lost_processor_leaves_the_other_going()
{
    NEED_RIG();
    // Closing the line must change only meter-a's status; meter-b has to publish five more live
    // messages meanwhile.
    sim_a.close_line();
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-a", "status")), QStringLiteral("port lost"),
                              WAIT_MS);
    const int b_before = sub.count(t("meter-b", "live"));
    const int a_identities = sub.count(t("meter-a", "identity"));
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-b", "live")) >= b_before + 5, WAIT_MS);
    QCOMPARE(sub.state(t("meter-b", "status")), QStringLiteral("online"));
    // The line comes back where it was: the gateway finds it, and reads the
    // identity again.
    QVERIFY(sim_a.start(dir.filePath(QStringLiteral("a"))));
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-a", "status")), QStringLiteral("online"), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-a", "identity")) > a_identities, WAIT_MS);
}

void TestGateway::a_silent_processor_is_retried()
{
    NEED_RIG();
    // meter-c has been silent since need_rig(), so no identity was ever read. Once its faults are
    // cleared, the retry can take up to twice the usual wait.
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-c", "status")), QStringLiteral("no answer"),
                              WAIT_MS);
    QCOMPARE(sub.count(t("meter-c", "identity")), 0);
    sim_c.set_faults(SimulatedProcessor::Faults());
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-c", "status")), QStringLiteral("online"),
                              2 * WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-c", "live")) > 0, WAIT_MS);
}

void TestGateway::a_broker_restart_is_survived()
{
    NEED_RIG();
    gateway::BrokerLink *link = gw->broker();
    QVERIFY(link->connected());
    // The subscriber goes before the broker, so it is not left trying to reach a dead broker.
    sub.stop();
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!link->connected(), WAIT_MS);
    // Live messages wait, no more than the limit of 5; the oldest go.
    QTRY_VERIFY_WITH_TIMEOUT(link->dropped() > 0, WAIT_MS);
    QCOMPARE(link->queued(), 5);

    // The broker restarts on the same port the gateway is set for. Clearing the subscriber ensures
    // that later counts see only what the new broker delivers.
    QVERIFY(broker.start(dir.path(), broker.port()));
    sub.clear();
    QVERIFY(sub.start(broker.port(), QStringLiteral("plant/#")));
    // A broker without memory has the retained statuses again.
    QTRY_VERIFY_WITH_TIMEOUT(link->connected(), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-a", "status")), QStringLiteral("online"), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-b", "status")), QStringLiteral("online"), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-a", "identity")) > 0, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(
        sub.state(gateway::gateway_topic(QStringLiteral("plant"), QStringLiteral("gw-test"))),
        QStringLiteral("online"), WAIT_MS);
    QCOMPARE(link->queued(), 0);
    const int live = sub.count(t("meter-b", "live"));
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-b", "live")) > live, WAIT_MS);
}

void TestGateway::sighup_keeps_unchanged_sessions()
{
    NEED_RIG();
    // The poller and session pointers are kept to show later that meter-a's poller was not rebuilt
    // by the reload.
    gateway::ProcessorPoller *a = gw->poller(QStringLiteral("meter-a"));
    gateway::ProcessorPoller *b = gw->poller(QStringLiteral("meter-b"));
    QVERIFY(a && b);
    ProcessorSession *a_session = a->session();
    const int a_identities = sub.count(t("meter-a", "identity"));
    const quint64 a_rounds = a->rounds();
    // meter-b at another interval: a new session; meter-a as it was.
    write_text(dir.filePath(QStringLiteral("gateway.conf")), config_text(QStringLiteral("0.1")));
    ::kill(::getpid(), SIGHUP);
    // (A new poller may well sit where the old one was: its settings tell.)
    QTRY_COMPARE_WITH_TIMEOUT(gw->poller(QStringLiteral("meter-b"))->config().interval_ms, 100,
                              WAIT_MS);
    QCOMPARE(gw->poller(QStringLiteral("meter-a")), a);
    QCOMPARE(a->session(), a_session);
    QTRY_VERIFY_WITH_TIMEOUT(a->rounds() > a_rounds + 2, WAIT_MS);
    // An unchanged identity count shows meter-a's session was not restarted, since restarting it
    // reads the identity again.
    QCOMPARE(sub.count(t("meter-a", "identity")), a_identities);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-b", "status")), QStringLiteral("online"), WAIT_MS);
}

void TestGateway::a_processor_through_tcp()
{
    NEED_RIG();
    // The simulator program serves TCP once it has --tcp; the gateway hands
    // tcp://HOST:PORT to the line unchanged.
    QProcess help;
    // The simulator program's path comes from the build through VAROLUX_SIM_PROGRAM. Without --tcp
    // in its help text the test is skipped.
    help.start(QStringLiteral(VAROLUX_SIM_PROGRAM), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    if (!help.readAll().contains("--tcp"))
        QSKIP("varolux-sim serves no TCP yet");
    const int port = mqtt_rig::free_port();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(VAROLUX_SIM_PROGRAM),
              {QStringLiteral("--tcp"), QString::number(port)});
    QVERIFY(sim.waitForStarted(10000));
    // Polls until the simulator accepts TCP connections, the same way Broker::start waits for the
    // broker.
    QVERIFY(QTest::qWaitFor(
        [port] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            return s.waitForConnected(100);
        },
        WAIT_MS));
    // meter-b stays at 0.1, so this reload only adds meter-t.
    write_text(dir.filePath(QStringLiteral("gateway.conf")),
               config_text(
                   QStringLiteral("0.1"),
                   QStringLiteral("[meter-t]\nport=tcp://127.0.0.1:%1\ninterval=0.2\n").arg(port)));
    ::kill(::getpid(), SIGHUP);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-t", "status")), QStringLiteral("online"), WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(sub.count(t("meter-t", "live")) >= 2, WAIT_MS);
    QCOMPARE(sub.last(t("meter-t", "live")).value(QStringLiteral("values")).toObject().size(),
             TRACE_COUNT);
    // The section goes again: its status is offline.
    write_text(dir.filePath(QStringLiteral("gateway.conf")), config_text(QStringLiteral("0.1")));
    ::kill(::getpid(), SIGHUP);
    QTRY_COMPARE_WITH_TIMEOUT(sub.state(t("meter-t", "status")), QStringLiteral("offline"),
                              WAIT_MS);
    sim.terminate();
    sim.waitForFinished(5000);
}

void TestGateway::sigterm_leaves_every_status_offline()
{
    NEED_RIG();
    // The spy must be made before the signal is raised, or it could miss `finished`.
    QSignalSpy finished(gw.get(), &gateway::Gateway::finished);
    ::kill(::getpid(), SIGTERM);
    QVERIFY(finished.wait(WAIT_MS));
    QVERIFY(!gw->broker()->connected());
    // The broker had them before the gateway went: a subscriber that comes
    // now gets them retained.
    mqtt_rig::Subscriber late;
    QVERIFY(late.start(broker.port(), QStringLiteral("plant/#")));
    for (const QString &topic :
         {t("meter-a", "status"), t("meter-b", "status"), t("meter-c", "status"),
          gateway::gateway_topic(QStringLiteral("plant"), QStringLiteral("gw-test"))}) {
        QTRY_VERIFY_WITH_TIMEOUT(late.count(topic) > 0, WAIT_MS);
        QCOMPARE(late.state(topic), QStringLiteral("offline"));
        QVERIFY(late.on(topic).last().retained);
    }
    for (const QString &topic : {t("meter-a", "identity"), t("meter-a", "configuration")}) {
        QTRY_VERIFY_WITH_TIMEOUT(late.count(topic) > 0, WAIT_MS);
        QVERIFY(late.on(topic).last().retained);
    }
}

// Runs last, so the frames cover meter-a and meter-b across every earlier test. A third byte 'W'
// fails the check, and frames with 'A' there are counted as reads. More than 100 reads show the
// check looked at real traffic.
void TestGateway::no_write_frame_reached_a_processor()
{
    NEED_RIG();
    for (SimulatedProcessor *sim : {&sim_a, &sim_b}) {
        const QList<QByteArray> frames = sim->received_frames();
        int reads = 0;
        for (const QByteArray &frame : frames) {
            QVERIFY2(frame.size() < 3 || frame.at(2) != 'W', frame.constData());
            reads += frame.size() >= 3 && frame.at(2) == 'A';
        }
        QVERIFY(reads > 100);
    }
}

// Builds a main() on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestGateway)
#include "tst_gateway.moc"
