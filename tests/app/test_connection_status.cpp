// The line as the user meets it in the window: what the status bar says
// when the port is lost, refused or silent, the port coming back by itself,
// cancelling a queue that gets no answers, and a port list that follows
// hot-plugging without losing the choice or the link. The processor is the
// simulated one on a real pseudo-terminal; only the system's port list is
// replaced where a test needs USB adapters this machine does not have.
#include "configuration_commands.h"
#include "connection_status.h"
#include "file_access.h"
#include "link_check.h"
#include "mainwindow.h"
#include "modal_driver.h"
#include "network_retry.h"
#include "port_preference.h"
#include "port_watch.h"
#include "processor_session.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest>
#include <memory>

namespace {

const QString kOk = "<font color='green'>COMM OK    </font>";
const QString kError = "<font color='red  '>COMM ERROR!</font>";

// Reconnecting waits for the once-a-second look at the ports; the rest
// waits for the link. Generous, for a loaded machine.
constexpr int WAIT_MS = 30000;

QString stored_port()
{
    QFile file("Settings.xml");
    if (!file.open(QIODevice::ReadOnly))
        return "<none>";
    QXmlStreamReader xml(&file);
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (xml.isStartElement() && xml.name() == QLatin1String("port"))
            return xml.readElementText();
        if (!xml.isStartElement())
            xml.readNext();
    }
    return "<none>";
}

// A port list of the test's making; presence of a path is still the
// system's, so that links to simulated processors count as ports.
class FakePorts : public PortEnumerator {
public:
    explicit FakePorts(QList<PortEntry> *list, int *generation)
        : list_(list), generation_(generation)
    {
    }
    QList<PortEntry> ports() const override { return *list_; }
    QByteArray signature() const override { return QByteArray::number(*generation_); }

private:
    QList<PortEntry> *list_;
    int *generation_;
};

PortEntry usb_port(const QString &name, const QString &serial)
{
    PortEntry e;
    e.name = name;
    e.location = name.startsWith('/') ? name : "/dev/" + name;
    e.description = "FT232R USB UART";
    e.manufacturer = "FTDI";
    e.serial_number = serial;
    e.usb = true;
    e.vendor = 0x0403;
    e.product = 0x6001;
    return e;
}

bool has_read_of(const QList<QByteArray> &frames, int id)
{
    const QByteArray h = QByteArray::number(id, 16).toUpper().rightJustified(3, '0');
    const QByteArray frame = QByteArray("\x01", 1) + "1A" + h[1] + h[2] + h[0] + "\r";
    return frames.contains(frame);
}

} // namespace

class TestConnectionStatus : public QObject {
    Q_OBJECT

    QString start_dir_;
    std::unique_ptr<QTemporaryDir> work_;
    std::unique_ptr<MainWindow> w;
    QList<PortEntry> fake_list_;
    int fake_generation_ = 0;

    MainWindow *open_on(const QString &port)
    {
        if (!write_port_preference(port))
            QTest::qFail("Settings.xml could not be written", __FILE__, __LINE__);
        w.reset(new MainWindow);
        return w.get();
    }
    QString path(const QString &name) const { return work_->filePath(name); }
    QString state() const { return w->connection_status()->text(); }
    // The line is free and the window has taken in every reply: the worker
    // posts a reply's notice before it frees the line, and the notice
    // moves the link's state.
    bool link_idle() const
    {
        const bool idle = w->line()->queue_length() == 0 && w->line()->pending_count() == 0;
        if (idle)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return idle;
    }
    void use_fake_ports(const QList<PortEntry> &ports)
    {
        fake_list_ = ports;
        ++fake_generation_;
        w->port_watch()->set_enumerator(
            std::make_unique<FakePorts>(&fake_list_, &fake_generation_));
        w->port_watch()->poll();
    }
    void change_fake_ports(const QList<PortEntry> &ports)
    {
        fake_list_ = ports;
        ++fake_generation_;
    }

private slots:
    void init()
    {
        start_dir_ = QDir::currentPath();
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_->isValid());
        QVERIFY(QDir::setCurrent(work_->path()));
    }

    void cleanup()
    {
        w.reset();
        QDir::setCurrent(start_dir_);
        work_.reset();
    }

    // The far end hangs up; a new processor then appears on the same path.
    // Meanwhile the status says the port is lost and COMM is not green;
    // afterwards the window has opened it by itself, says so, and has read
    // the tab in front again.
    void lostPortComesBackOnTheSamePath()
    {
        VAROLUX_REQUIRE_LINK();
        const QString link = path("ttyVAROLUX");
        auto sim = std::make_unique<SimulatedProcessor>();
        QVERIFY(sim->start(link));
        open_on(link);
        QCOMPARE(w->line()->port_name(), link);
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);
        QCOMPARE(state(), QString("Connected: %1, 115200 baud").arg(link));
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kOk, WAIT_MS);
        w->ui()->tabWidget->setCurrentIndex(3); // Density
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);

        sim->close_line();
        QTRY_VERIFY_WITH_TIMEOUT(state().startsWith("Port lost: " + link), WAIT_MS);
        QCOMPARE(w->connection_status()->state(), ConnectionStatus::State::PortLost);
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kError, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(w->packet_status_label().text().endsWith("; port closed"),
                                 WAIT_MS);
        // A look at the ports meanwhile keeps the lost port chosen.
        w->refresh_port_list();
        QCOMPARE(w->ui()->serialportList->currentText(), link);
        QCOMPARE(w->selected_port(), link);

        // Another processor: the tabs are read afresh (the same one would
        // keep them).
        auto next = std::make_unique<SimulatedProcessor>();
        next->set_item_text(6, "SN-NEXT");
        QVERIFY(next->start(link));
        QTRY_VERIFY_WITH_TIMEOUT(w->line()->port_open(), WAIT_MS);
        QCOMPARE(w->line()->port_name(), link);
        // "Reconnected" only once the processor on it has answered.
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Reconnected: %1, 115200 baud").arg(link),
                                  WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(has_read_of(next->received_frames(), 91), WAIT_MS); // kt0
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kOk, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);
        w.reset();
        QCOMPARE(stored_port(), link);
    }

    // The port of the last session is not there when the window starts:
    // the window falls back, says what it waits for, and takes the port
    // as soon as it appears.
    void rememberedPortMissingAtStart()
    {
        VAROLUX_REQUIRE_LINK();
        const QString link = path("ttyLATER");
        open_on(link);
        QVERIFY(w->line()->port_name() != link);
        QCOMPARE(w->ui()->serialportList->findText(link), -1);
        QTRY_VERIFY_WITH_TIMEOUT(state().endsWith("; waiting for " + link), WAIT_MS);

        SimulatedProcessor sim;
        QVERIFY(sim.start(link));
        QTRY_COMPARE_WITH_TIMEOUT(w->line()->port_name(), link, WAIT_MS);
        QVERIFY(w->line()->port_open());
        QCOMPARE(w->ui()->serialportList->currentText(), link);
        QTRY_VERIFY2_WITH_TIMEOUT(state().startsWith("Reconnected: " + link), qPrintable(state()),
                                  WAIT_MS);
        QVERIFY(!state().contains("waiting for"));
        QTRY_VERIFY_WITH_TIMEOUT(has_read_of(sim.received_frames(), 6), WAIT_MS); // Main tab
        w.reset();
        QCOMPARE(stored_port(), link);
    }

    // An adapter pulled and plugged into another socket comes back under
    // another name, with the same USB serial number.
    void adapterBackUnderAnotherName()
    {
        VAROLUX_REQUIRE_LINK();
        const QString first = path("ttyUSB0");
        const QString second = path("ttyUSB1");
        auto sim = std::make_unique<SimulatedProcessor>();
        QVERIFY(sim->start(first));
        open_on(first);
        QVERIFY(w->line()->port_open());
        use_fake_ports({usb_port(first, "FT4XKQ2A")});
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);

        sim->close_line();
        change_fake_ports({});
        QTRY_COMPARE_WITH_TIMEOUT(w->connection_status()->state(),
                                  ConnectionStatus::State::PortLost, WAIT_MS);
        auto next = std::make_unique<SimulatedProcessor>();
        QVERIFY(next->start(second));
        change_fake_ports({usb_port(second, "FT4XKQ2A")});
        QTRY_COMPARE_WITH_TIMEOUT(w->line()->port_name(), second, WAIT_MS);
        QVERIFY(w->line()->port_open());
        QCOMPARE(w->selected_port(), second);
        QTRY_VERIFY_WITH_TIMEOUT(has_read_of(next->received_frames(), 6), WAIT_MS);
    }

    // A port on the network whose device server goes away: the window
    // says the port is lost and when it tries again, waits longer after
    // every refused try, and takes the port up by itself once the server
    // listens again.
    void networkPortIsTriedAgainUntilItComesBack()
    {
        auto sim = std::make_unique<SimulatedProcessor>();
        QString error;
        QVERIFY2(sim->start_tcp(0, &error), qPrintable(error));
        const quint16 tcp = sim->tcp_port();
        const QString link = QString("tcp://127.0.0.1:%1").arg(tcp);
        open_on(link);
        QCOMPARE(w->line()->port_name(), link);
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Connected: %1, 115200 baud").arg(link),
                                  WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);
        w->network_retry()->set_delays(50, 400);

        sim->stop_tcp();
        QTRY_VERIFY_WITH_TIMEOUT(state().startsWith("Port lost: " + link), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(w->network_retry()->active(), WAIT_MS);
        QCOMPARE(w->network_retry()->port(), link);
        // Refused tries: the wait grows to its longest and stays there.
        QTRY_COMPARE_WITH_TIMEOUT(w->network_retry()->delay_ms(), 400, WAIT_MS);
        QVERIFY(!w->line()->port_open());
        QCOMPARE(w->ui()->serialportList->currentText(), link);

        QVERIFY2(sim->start_tcp(tcp, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(w->line()->port_open(), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("Reconnected: %1, 115200 baud").arg(link),
                                  WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kOk, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!w->network_retry()->active(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);
        w.reset();
        QCOMPARE(stored_port(), link);
    }

    // A device the user may not open: the status gives the system's reason
    // and the hint, and COMM is not green.
    void portWithoutPermission()
    {
        VAROLUX_REQUIRE_LINK();
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        {
            DeniedDevice denied(sim.device_path());
            if (!denied.denied())
                QSKIP("This process cannot be refused access to a device (root without the "
                      "right to lower its capabilities).");
            open_on(sim.device_path());
        }
        QVERIFY(!w->line()->port_open());
        QCOMPARE(w->connection_status()->state(), ConnectionStatus::State::CannotOpen);
        QCOMPARE(state(), QString("Cannot open %1: %2. Join the dialout group and log in again")
                              .arg(sim.device_path(), qt_error_string(EACCES)));
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kError, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(w->packet_status_label().text().endsWith("; port closed"),
                                 WAIT_MS);
    }

    // A processor that never answers: the status says so, and the queue can
    // be dropped (button or Esc) so that the Save buttons come back at once.
    void cancelSilentQueue_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel button") << false;
        QTest::newRow("Esc") << true;
    }

    void cancelSilentQueue()
    {
        VAROLUX_REQUIRE_LINK();
        QFETCH(bool, escape);
        SimulatedProcessor sim;
        SimulatedProcessor::Faults silent;
        silent.silent = true;
        sim.set_faults(silent);
        QVERIFY(sim.start());
        open_on(sim.device_path());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));

        QTRY_VERIFY_WITH_TIMEOUT(state().startsWith("No answer: " + sim.device_path()), WAIT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(w->comm_status_label().text(), kError, WAIT_MS);
        w->ui()->DMF_value->setText("1.0000");
        w->ui()->meter_proving_save->click();
        QVERIFY(!w->ui()->meter_proving_save->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->connection_status()->cancel_button()->isEnabled(), 60000);
        // Cancel just after a request went out, far from its watchdog.
        const int before = sim.received_frames().size();
        QTRY_VERIFY_WITH_TIMEOUT(sim.received_frames().size() > before, WAIT_MS);
        const int sent = sim.received_frames().size();
        const int queued = w->line()->queue_length();
        QVERIFY(queued > 0);

        if (escape) {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.get()));
            QTest::keyClick(w.get(), Qt::Key_Escape);
        } else {
            w->connection_status()->cancel_button()->click();
        }
        QCOMPARE(w->line()->queue_length(), 0);
        QVERIFY(w->line()->cancelled_count() >= uint32_t(queued));
        QVERIFY(w->ui()->meter_proving_save->isEnabled());
        QVERIFY(state().contains("cancelled"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->connection_status()->cancel_button()->isEnabled(), 60000);
        // Nothing that was dropped goes out afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(w->line()->pending_count(), 0, WAIT_MS);
        QCoreApplication::processEvents();
        QCOMPARE(sim.received_frames().size(), sent);
    }

    // A save on a processor that does not answer is cancelled: it ends
    // at once (not after 2.5 s per item), writes no file and says so.
    void cancelledSaveWritesNothing()
    {
        VAROLUX_REQUIRE_LINK();
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        open_on(sim.device_path());
        QTRY_VERIFY_WITH_TIMEOUT(link_idle(), WAIT_MS);
        SimulatedProcessor::Faults silent;
        silent.silent = true;
        sim.set_faults(silent);

        const QString file = path("silent.xml");
        w->configuration().save_file_dialog = [file] { return file; };
        const QString incomplete = QString(". Save incomplete: %1 items not read")
                                       .arg(w->configuration().save_read_ids().size());
        w->configuration().save_configuration();
        QVERIFY(w->configuration().save_running());
        QTRY_COMPARE_WITH_TIMEOUT(w->line()->pending_count(), 1, 60000);
        QString box_text;
        ModalDriver answer([&box_text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box)
                return false;
            box_text = box->text();
            box->accept();
            return true;
        });
        w->cancel_queue();
        QTRY_VERIFY_WITH_TIMEOUT(!w->configuration().save_running(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(answer.done(), WAIT_MS);
        QVERIFY(box_text.contains("not saved"));
        QCOMPARE(w->configuration().save_result(), incomplete);
        QVERIFY(!w->packet_status_label().text().contains("Save complete"));
        QVERIFY(!QFileInfo::exists(file));
        QVERIFY(w->ui()->actionSave_Configuration->isEnabled());
    }

    // The list shows what tells adapters apart, follows hot-plugging by
    // itself, and keeps the chosen port, typed paths and the open link.
    void portListFollowsHotPlug()
    {
        VAROLUX_REQUIRE_LINK();
        SimulatedProcessor sim;
        QVERIFY(sim.start());
        SimulatedProcessor other;
        QVERIFY(other.start());
        open_on(sim.device_path());
        QComboBox *box = w->ui()->serialportList;
        // A second typed path, not chosen.
        box->lineEdit()->setText(other.device_path());
        QMetaObject::invokeMethod(box->lineEdit(), "editingFinished");
        QCOMPARE(w->line()->port_name(), other.device_path());
        box->setCurrentIndex(box->findText(sim.device_path()));
        QCOMPARE(w->line()->port_name(), sim.device_path());
        // The request that was on the line to the other port ends by its
        // watchdog ("no answer"); the replies after it make the link
        // connected again. Only then does the test look at the link.
        QTRY_VERIFY_WITH_TIMEOUT(link_idle() && w->line()->link_state() == LinkState::Connected,
                                 WAIT_MS);

        ProcessorSession *link = w->line();
        QSignalSpy link_changes(link, &ProcessorSession::linkStateChanged);
        use_fake_ports({usb_port("ttyUSB0", "A50285BI"), usb_port("ttyUSB1", "FT4XKQ2A")});
        auto names = [box] {
            QStringList list;
            for (int i = 0; i < box->count(); ++i)
                list << box->itemText(i);
            return list;
        };
        QCOMPARE(names(), (QStringList{"ttyUSB0", "ttyUSB1", sim.device_path(), other.device_path(),
                                       SIMULATOR_PORT_NAME}));
        for (int i : {0, 1}) {
            const QString tip = box->itemData(i, Qt::ToolTipRole).toString();
            QVERIFY2(tip.contains("FT232R USB UART") && tip.contains("0403:6001"), qPrintable(tip));
        }
        QVERIFY(box->itemData(0, Qt::ToolTipRole).toString().contains("S/N A50285BI"));
        QVERIFY(box->itemData(1, Qt::ToolTipRole).toString().contains("S/N FT4XKQ2A"));
        QCOMPARE(box->currentText(), sim.device_path());

        // One adapter pulled, another plugged in: the list follows without
        // being asked to.
        change_fake_ports({usb_port("ttyUSB1", "FT4XKQ2A"), usb_port("ttyACM0", "")});
        QTRY_COMPARE_WITH_TIMEOUT(names(),
                                  (QStringList{"ttyUSB1", "ttyACM0", sim.device_path(),
                                               other.device_path(), SIMULATOR_PORT_NAME}),
                                  WAIT_MS);
        QCOMPARE(box->currentText(), sim.device_path());
        QCOMPARE(box->lineEdit()->text(), sim.device_path());

        // Refresh by hand: the same, and a typed path that is gone goes.
        other.stop();
        w->ui()->port_refresh->click();
        QCOMPARE(names(),
                 (QStringList{"ttyUSB1", "ttyACM0", sim.device_path(), SIMULATOR_PORT_NAME}));
        QCOMPARE(box->currentText(), sim.device_path());

        // The link was never touched, and still answers.
        QCOMPARE(link_changes.count(), 0);
        QCOMPARE(link->port_name(), sim.device_path());
        QSignalSpy updated(link, &ProcessorSession::itemArrived);
        link->read(179);
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, WAIT_MS);
        w.reset();
        QCOMPARE(stored_port(), sim.device_path());
    }
};

QTEST_MAIN(TestConnectionStatus)
#include "test_connection_status.moc"
