/*
 * ConnectionStatus turns the link's state into a coloured dot, a one-line label that shortens to
 * fit and, for the built-in simulator, a fixed mark. show_state, note_reconnected, flash and
 * set_note each store what they are given and then call render. render builds the text from the
 * state, the time since a reconnect, the note and any recent remark, sets the tooltips, and emits
 * shown only when the text differs from the last one. The "Reconnected" wording and a remark run
 * out by time, but the label only changes when one of these methods renders again. The Cancel
 * button is created here but kept hidden; the window places it, and set_queue_length enables it.
 */
#include "connection_status.h"

#include "mainwindow.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

// How long the label reads "Reconnected" after the first reply on a port that opened again;
// checked only when render runs.
constexpr int RECONNECTED_MS = 10000;
// How long a flashed remark stays behind the state, counted from the flash call.
constexpr int REMARK_MS = 5000;

// One line that gives way when the status bar is short of room: what does
// not fit ends in "...", and the tooltip has all of it.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Caps the minimum width at 16 average characters, so the layout can squeeze the label below
    // its full text instead of widening the status bar.
    QSize minimumSizeHint() const override
    {
        const QSize hint = QLabel::minimumSizeHint();
        return {qMin(hint.width(), fontMetrics().averageCharWidth() * 16), hint.height()};
    }

protected:
    // Draws the shortened text itself; the label's own text stays whole, so text() and the tooltip
    // still carry all of it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

// Connected and Simulator share one colour; NoPort, PortLost and CannotOpen all fall to the
// default.
const char *dot_color(ConnectionStatus::State state)
{
    using State = ConnectionStatus::State;
    switch (state) {
    case State::Connected:
    case State::Simulator:
        return "#2e7d32";
    case State::NoAnswer:
        return "#e65100";
    case State::Waiting:
        return "#f9a825";
    default:
        return "#c62828";
    }
}

const char *explanation(ConnectionStatus::State state)
{
    using State = ConnectionStatus::State;
    switch (state) {
    case State::NoPort:
        return "No serial port is chosen; choose one in the port list.";
    case State::Waiting:
        return "The port is open; no valid reply has come from the processor yet. If none "
               "comes within the line's time-out (2.5 s), the status says so.";
    case State::Connected:
        return "The port is open and the processor answers.";
    case State::NoAnswer:
        return "The port is open, but the processor does not answer: check the cable, "
               "the processor's power and the baud rate.";
    case State::PortLost:
        return "The port has gone away (adapter unplugged?). It is opened again as soon as "
               "it is back, and the current tab is read again.";
    case State::CannotOpen:
        return "The port does not open. It is tried again when it is plugged in again, "
               "or when it is chosen in the port list. A port refused for lack of "
               "permission opens once your user is in the dialout group: "
               "sudo usermod -aG dialout $USER, then log out and in again.";
    case State::Simulator:
        return "The built-in simulated processor answers: no device is connected.";
    }
    // Every enumerator has a case above; this return is reached only for a value outside the enum.
    return "";
}

} // namespace

ConnectionStatus::ConnectionStatus(QWidget *parent)
    : QWidget(parent), dot_(new QLabel(QStringLiteral("\u25CF"), this)),
      label_(new ElidedLabel(this)), simulator_mark_(new QLabel(this)),
      cancel_(new QToolButton(this))
{
    setObjectName(QStringLiteral("connection_status"));
    dot_->setObjectName(QStringLiteral("connection_dot"));
    label_->setObjectName(QStringLiteral("connection_state"));
    // It names the port as typed or as Settings.xml has it.
    label_->setTextFormat(Qt::PlainText);
    cancel_->setObjectName(QStringLiteral("queue_cancel"));
    cancel_->setText(tr("Cancel"));
    cancel_->setToolTip(tr("Drop the requests still waiting for the processor (Esc)"));
    cancel_->setEnabled(false);
    connect(cancel_, &QToolButton::clicked, this, &ConnectionStatus::cancelRequested);

    simulator_mark_->setObjectName(QStringLiteral("simulator_mark"));
    simulator_mark_->setText(tr("SIMULATED PROCESSOR"));
    simulator_mark_->setToolTip(
        tr("The values come from the simulator built into this program, not from a meter."));
    simulator_mark_->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffd54f; color: #000000; font-weight: bold; padding: 0px 6px; }"));
    // Never squeezed: the mark is the one part of the status that must read in full.
    simulator_mark_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    simulator_mark_->hide();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(4);
    layout->addWidget(simulator_mark_);
    layout->addWidget(dot_);
    layout->addWidget(label_, 1);
    // The Cancel button is placed by the window (at the far end of the
    // status bar); it only belongs to this status.
    cancel_->hide();
    // Renders once at construction, so the NoPort text, tooltip and dot colour show before the
    // first show_state.
    render();
}

QString ConnectionStatus::state_text(State state, const QString &port, const QString &baud,
                                     const QString &reason, bool denied)
{
    switch (state) {
    case State::NoPort:
        return tr("No port");
    case State::Waiting:
        return tr("Port open, waiting for the processor: %1, %2 baud").arg(port, baud);
    case State::Connected:
        return tr("Connected: %1, %2 baud").arg(port, baud);
    case State::NoAnswer:
        return tr("No answer: %1, %2 baud").arg(port, baud);
    case State::PortLost:
        // What the system said as the line went is in the debug output; it
        // rarely names the cause (an unplugged adapter reads as an I/O or
        // ioctl error).
        return tr("Port lost: %1, waiting for it").arg(port);
    case State::CannotOpen:
        // With `denied` the advice is added after the system's reason; the reason is still shown.
        if (denied)
            return tr("Cannot open %1: %2. Join the dialout group and log in again")
                .arg(port, reason);
        return tr("Cannot open %1: %2").arg(port, reason);
    case State::Simulator:
        return tr("Simulator: no device, simulated values");
    }
    return QString();
}

void ConnectionStatus::show_state(State state, const QString &port, const QString &baud,
                                  const QString &reason, bool denied)
{
    // Any state other than Connected or Waiting ends a running "Reconnected" period.
    if (state != State::Connected && state != State::Waiting) {
        since_reconnect_.invalidate();
        // A late "no answer" from the port left behind does not end the
        // wait for the first reply on the port opened again.
        if (state != State::NoAnswer)
            reconnecting_ = false;
    } else if (state == State::Connected && reconnecting_) {
        // "Reconnected" from the first reply on the port opened again.
        since_reconnect_.start();
        // The reconnect wait is over once the first Connected arrives; later Connected calls leave
        // since_reconnect_ running.
        reconnecting_ = false;
    }
    state_ = state;
    port_ = port;
    baud_ = baud;
    reason_ = reason;
    denied_ = denied;
    // The mark also follows the port name, so a simulator port that is waiting or cannot open
    // still shows it.
    simulator_mark_->setVisible(state == State::Simulator ||
                                port == QLatin1String(SIMULATOR_PORT_NAME));
    render();
}

void ConnectionStatus::note_reconnected()
{
    // If the processor already answers when this is called, the "Reconnected" period starts at
    // once; otherwise it starts on the next show_state(Connected).
    since_reconnect_.invalidate();
    reconnecting_ = true;
    if (state_ == State::Connected) {
        since_reconnect_.start();
        reconnecting_ = false;
    }
    render();
}

void ConnectionStatus::flash(const QString &remark)
{
    // A new remark replaces any earlier one and restarts its five seconds.
    remark_ = remark;
    remark_age_.start();
    render();
}

void ConnectionStatus::set_note(const QString &note)
{
    // An unchanged note skips render and its restyling.
    if (note == note_)
        return;
    note_ = note;
    render();
}

void ConnectionStatus::set_queue_length(int queued)
{
    // Only the enabled state follows the queue; showing the button is left to the window.
    cancel_->setEnabled(queued > 0);
}

QString ConnectionStatus::text() const
{
    return text_;
}

void ConnectionStatus::render()
{
    QString text;
    // Precedence: "Reconnected", then "Port open again", then the plain state text. For example,
    // Connected 3 s after the first reply on a reopened port reads "Reconnected: …"; rendered at
    // 12 s it reads "Connected: …".
    if (state_ == State::Connected && since_reconnect_.isValid() &&
        since_reconnect_.elapsed() < RECONNECTED_MS)
        text = tr("Reconnected: %1, %2 baud").arg(port_, baud_);
    else if (state_ == State::Waiting && reconnecting_)
        text = tr("Port open again, waiting for the processor: %1, %2 baud").arg(port_, baud_);
    else
        text = state_text(state_, port_, baud_, reason_, denied_);
    if (!note_.isEmpty())
        text += QStringLiteral("; ") + note_;
    // An expired remark is cleared here, so a later render cannot bring it back. remark_age_ is
    // invalid until the first flash.
    if (!remark_.isEmpty() && remark_age_.isValid() && remark_age_.elapsed() < REMARK_MS)
        text += QStringLiteral("; ") + remark_;
    else
        remark_.clear();
    // Compared before text_ is overwritten, so shown fires only for a real change.
    const bool changed = text != text_;
    text_ = text;
    label_->setText(text);
    label_->setToolTip(text + QStringLiteral("\n") + QString::fromLatin1(explanation(state_)));
    const QString color = QStringLiteral("color: %1").arg(QLatin1String(dot_color(state_)));
    // Sets the style sheet only when the colour changes, since each set re-styles the dot.
    if (dot_->styleSheet() != color)
        dot_->setStyleSheet(color);
    dot_->setToolTip(label_->toolTip());
    if (changed)
        emit shown(text);
}
