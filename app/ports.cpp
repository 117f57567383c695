#include "configuration_commands.h"
#include "connection_status.h"
#include "input_guards.h"
#include "log_categories.h"
#include "mainwindow.h"
#include "network_retry.h"
#include "port_watch.h"
#include "processor_identity.h"
#include "processor_session.h"
#include "settings_page.h"
#include "simulated_processor.h"
#include "ui_mainwindowclass.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

namespace {

// Item data of the port list. The item text is the port's name, as
// Settings.xml keeps it; these carry what people need to tell ports apart.
constexpr int PORT_DETAILS_ROLE = Qt::UserRole + 1; // "FT232R USB UART, 0403:6001, S/N A5..."
constexpr int TYPED_PORT_ROLE = Qt::UserRole + 2;   // a path typed or stored, not enumerated

// The drop-down list shows each port's details beside its name; the box
// itself keeps showing the bare name.
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString details = index.data(PORT_DETAILS_ROLE).toString();
        if (!details.isEmpty())
            option->text += QStringLiteral("   ") + details;
    }
};

// The port element of Settings.xml as read at start (the last one counts),
// or "" when there is none.
QString stored_port()
{
    QFile file(QStringLiteral("Settings.xml"));
    if (!QFileInfo(file).isFile() || file.size() > input_guards::max_xml_file_size ||
        !file.open(QIODevice::ReadOnly))
        return QString();
    const qint64 references = input_guards::count_entity_references(&file);
    QXmlStreamReader reader(&file);
    QString port;
    input_guards::read_next_guarded(reader, references);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.isStartElement() && reader.name() == QLatin1String("port")) {
            input_guards::read_next_guarded(reader, references);
            port = reader.isCharacters() ? reader.text().toString() : QString();
            if (port.size() > input_guards::max_port_name_length)
                port.clear(); // no path, and not worth showing
            continue;
        }
        input_guards::read_next_guarded(reader, references);
    }
    return port;
}

} // namespace

void MainWindow::fill_port_list()
{
    if (!port_watch_)
        port_watch_ = new PortWatch(this);
    QComboBox *box = ui_->serialportList;
    if (!dynamic_cast<PortItemDelegate *>(box->itemDelegate()))
        box->setItemDelegate(new PortItemDelegate(box));

    const QList<PortEntry> ports = port_watch_->ports();
    qCDebug(lcApp, "List of ports:\n");
    for (const PortEntry &port : ports) {
        box->addItem(port.name);
        const int at = box->count() - 1;
        const QString details = port.details();
        box->setItemData(at, details, PORT_DETAILS_ROLE);
        box->setItemData(at, details.isEmpty() ? port.location : port.location + "\n" + details,
                         Qt::ToolTipRole);
        qCDebug(lcApp, "port name: %s\n", port.name.toLocal8Bit().constData());
        qCDebug(lcApp, "friendly name: %s\n", port.description.toLocal8Bit().constData());
        qCDebug(lcApp, "physical name: %s\n", port.location.toLocal8Bit().constData());
        qCDebug(lcApp, "enumerator name: %s\n", port.manufacturer.toLocal8Bit().constData());
        qCDebug(lcApp, "===================================\n\n");
    }
    box->addItem(SIMULATOR_PORT_NAME);
    box->setItemData(box->count() - 1, tr("The built-in simulated processor"), Qt::ToolTipRole);
    // The drop-down list is as wide as its longest entry with details, not
    // as narrow as the box.
    QAbstractItemView *view = box->view();
    view->setMinimumWidth(view->sizeHintForColumn(0) +
                          view->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8);
}

int MainWindow::add_device_port(const QString &path)
{
    // A device that is there, or a port on the network (tcp://HOST:PORT),
    // taken as written: a malformed one says why when it is opened.
    if (path == SIMULATOR_PORT_NAME ||
        !(input_guards::is_serial_line(path) || ProcessorSession::is_network_port(path)))
        return -1;
    QComboBox *box = ui_->serialportList;
    const int existing = box->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (existing >= 0)
        return existing;
    // "Simulator" stays the last entry.
    int index = box->findText(SIMULATOR_PORT_NAME, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = box->count();
    box->insertItem(index, path);
    box->setItemData(index, true, TYPED_PORT_ROLE);
    box->setItemData(index, path, Qt::ToolTipRole);
    return index;
}

QString MainWindow::selected_port() const
{
    // Not currentText(): the box is editable and may hold half-typed text.
    return ui_->serialportList->itemText(ui_->serialportList->currentIndex());
}

QString MainWindow::port_device(const QString &port_text)
{
    if (port_text != SIMULATOR_PORT_NAME)
        return port_text;
    if (!simulator_) {
        simulator_ = new SimulatedProcessor();
        if (!simulator_->start())
            qWarning("The simulated processor could not be started.");
    }
    return simulator_->running() ? simulator_->device_path() : QString();
}

void MainWindow::refresh_port_list()
{
    QComboBox *box = ui_->serialportList;
    if (box->view()->isVisible()) {
        // Not under the user's hand while the drop-down is open.
        QTimer::singleShot(500, this, &MainWindow::refresh_port_list);
        return;
    }
    const QString selected = selected_port();
    const bool editing = box->lineEdit() && box->lineEdit()->hasFocus();
    const QString edited = box->lineEdit() ? box->lineEdit()->text() : QString();
    QStringList typed;
    for (int i = 0; i < box->count(); ++i) {
        const QString name = box->itemText(i);
        if (box->itemData(i, TYPED_PORT_ROLE).toBool() &&
            (port_watch_->enumerator().present(name) || ProcessorSession::is_network_port(name)))
            typed << name;
    }

    // The link stays as it is: the selection is put back as it was, without
    // the signal that would reopen the port.
    const QSignalBlocker block(box);
    box->clear();
    fill_port_list();
    for (const QString &path : typed)
        add_device_port(path);
    int index = box->findText(selected, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !selected.isEmpty()) {
        // The chosen port is gone for now; it stays chosen, and is opened
        // again when it is back.
        index = add_device_port(selected);
        if (index < 0) {
            index = box->findText(SIMULATOR_PORT_NAME, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (index < 0)
                index = box->count();
            box->insertItem(index, selected);
            box->setItemData(index, true, TYPED_PORT_ROLE);
            box->setItemData(index, tr("%1: not present").arg(selected), Qt::ToolTipRole);
        }
    }
    box->setCurrentIndex(index);
    if (box->lineEdit())
        box->lineEdit()->setText(editing ? edited : selected);
}

void MainWindow::on_port_refresh_clicked(bool)
{
    refresh_port_list();
}

void MainWindow::on_serialportList_currentIndexChanged(QString text)
{
    if (!line_)
        return;
    // The user's choice ends any wait for another port.
    if (port_watch_)
        port_watch_->stop_awaiting();
    if (network_retry_)
        network_retry_->stop();
    line_->open_port(port_device(text));
    settings_->forget_processor_values();
}

void MainWindow::on_baudrateList_currentIndexChanged(QString text)
{
    if (line_)
        line_->set_baud_rate(text);
    settings_->forget_processor_values();
    update_connection_status();
}

void MainWindow::start_link_watch()
{
    connection_status_ = new ConnectionStatus(this);
    ProcessorIdentity::of(this); // follows the serial number from the first reply on
    // Beside "COMM OK"/"COMM ERROR!", before the counters, taking the room
    // left; Cancel at the far end.
    ui_->statusBar->insertWidget(1, connection_status_, 1);
    ui_->statusBar->addPermanentWidget(connection_status_->cancel_button());
    connection_status_->cancel_button()->show();
    connect(connection_status_, &ConnectionStatus::cancelRequested, this,
            &MainWindow::cancel_queue);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &MainWindow::cancel_queue);

    connect(line_, &ProcessorSession::linkStateChanged, this,
            &MainWindow::update_connection_status);
    // What is known of the line comes from what it brings: a valid reply
    // (a value decoded, a write acknowledged) says the processor answers, a
    // request that ran out of time says it does not.
    connect(line_, &ProcessorSession::itemArrived, this, [this] { line_heard(true); });
    connect(line_, &ProcessorSession::requestFinished, this,
            [this](int, quint64, RequestOutcome outcome) {
                if (outcome == RequestOutcome::Answered)
                    line_heard(true);
                else if (outcome == RequestOutcome::Lost)
                    line_heard(false);
            });
    connect(port_watch_, &PortWatch::portsChanged, this, &MainWindow::refresh_port_list);
    connect(port_watch_, &PortWatch::portAvailable, this, &MainWindow::port_came_back);
    network_retry_ = new NetworkRetry(this);
    connect(network_retry_, &NetworkRetry::reachable, this, &MainWindow::port_came_back);
    connect(network_retry_, &NetworkRetry::trying, this, &MainWindow::update_connection_status);

    // A port remembered from the last session that is not there now is
    // awaited; the window meanwhile uses the port it fell back to.
    const QString remembered = stored_port();
    if (!remembered.isEmpty() && remembered != SIMULATOR_PORT_NAME && remembered != selected_port())
        port_watch_->await_port(remembered, false);

    update_connection_status();
    port_watch_->start(1000);
}

bool MainWindow::follow_line_epoch()
{
    if (line_->epoch() == line_epoch_)
        return false;
    // Another line (opened, lost, reopened, another rate): nothing is known
    // of it until it brings something.
    line_epoch_ = line_->epoch();
    line_answered_ = false;
    line_silent_ = false;
    return true;
}

void MainWindow::line_heard(bool answered)
{
    if (!line_)
        return;
    const bool new_line = follow_line_epoch();
    if (!new_line && line_answered_ == answered && line_silent_ == !answered)
        return; // nothing new to show
    line_answered_ = line_answered_ || answered;
    line_silent_ = !answered;
    update_connection_status();
}

void MainWindow::update_connection_status()
{
    if (!connection_status_ || !line_)
        return;
    using State = ConnectionStatus::State;
    using Link = LinkState;
    follow_line_epoch();
    // The watchdog ran out: no answer, whether or not the request is asked
    // again; only a valid reply makes the line good again.
    if (line_->link_state() == Link::NoAnswer)
        line_silent_ = true;
    const QString port = selected_port();
    const bool simulated = port == SIMULATOR_PORT_NAME;
    State state = State::NoPort;
    switch (line_->link_state()) {
    case Link::Closed:
        state = State::NoPort;
        break;
    case Link::Connected:
    case Link::NoAnswer:
        state = line_silent_      ? State::NoAnswer
                : !line_answered_ ? State::Waiting
                : simulated       ? State::Simulator
                                  : State::Connected;
        break;
    case Link::Lost:
        state = State::PortLost;
        break;
    case Link::CannotOpen:
        state = port.isEmpty() ? State::NoPort : State::CannotOpen;
        break;
    }
    const QString comm = state == State::Connected || state == State::Simulator
                             ? QStringLiteral("<font color='green'>COMM OK    </font>")
                         : state == State::Waiting
                             ? QStringLiteral("<font color='#9e6a00'>COMM WAIT  </font>")
                             : QStringLiteral("<font color='red  '>COMM ERROR!</font>");
    if (comm_status_label_.text() != comm)
        comm_status_label_.setText(comm);
    connection_status_->show_state(state, port, ui_->baudrateList->currentText(),
                                   line_->link_error(), line_->open_denied());

    // A port that is gone, or that did not open, is awaited, unless the
    // port of the last session still is; one on the network is tried again
    // now and then.
    const bool down = state == State::PortLost || state == State::CannotOpen;
    QString awaited = port_watch_->awaited_port();
    if (!simulated && !port.isEmpty() && ProcessorSession::is_network_port(port)) {
        if (down)
            network_retry_->retry(port);
        else if (network_retry_->port() == port)
            network_retry_->stop();
    } else if (!simulated && !port.isEmpty()) {
        if (down && awaited.isEmpty())
            port_watch_->await_port(port, state == State::CannotOpen);
        else if (!down && awaited == port)
            port_watch_->stop_awaiting();
    }
    awaited = port_watch_->awaited_port();
    QString note =
        awaited.isEmpty() || awaited == port ? QString() : tr("waiting for %1").arg(awaited);
    if (network_retry_->port() == port && !network_retry_->words().isEmpty())
        note = network_retry_->words();
    connection_status_->set_note(note);
}

void MainWindow::port_came_back(const QString &port)
{
    if (!line_)
        return;
    QComboBox *box = ui_->serialportList;
    int index = box->findText(port, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = add_device_port(port);
    if (index < 0)
        return;
    if (index != box->currentIndex()) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(index);
        if (box->lineEdit())
            box->lineEdit()->setText(port);
    }
    if (!line_->open_port(port_device(port)))
        return; // still refused: the state says why
    qCDebug(lcApp, "Reconnected to port %s.", port.toLocal8Bit().constData());
    port_watch_->stop_awaiting();
    connection_status_->note_reconnected();
    update_connection_status();
    link_reopened();
}

void MainWindow::link_reopened()
{
    // The adapter may now lead to another processor: it is asked who it is
    // before anything else, and the tabs are kept only for the same one.
    ProcessorIdentity::of(this)->reconnected();
}

void MainWindow::cancel_queue()
{
    if (!line_)
        return;
    const int dropped = line_->cancel_queued();
    // The Save buttons come back at once rather than at the next tick.
    apply_access_level(access_level_);
    configuration().update_queue_progress();
    if (connection_status_) {
        connection_status_->set_queue_length(line_->queue_length());
        if (dropped > 0)
            connection_status_->flash(tr("%n queued request(s) cancelled", "", dropped));
    }
}
