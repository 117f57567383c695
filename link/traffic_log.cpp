/*
 * A table model of the link's traffic, fed from a shared TrafficTap. While listening, a timer
 * calls poll(), which drains the tap's events, pairs replies with their requests for round trips,
 * keeps the request, reply and time-out events of the stats window in recent_, and appends rows to
 * a fixed-size ring (rows_, head_, count_) that drops its oldest rows first. While paused the tap
 * is still drained, but events are only counted, and one Skipped row stands for them on resume.
 * cell() and note() render a row for the view, its tooltip and the tab-separated lines of
 * row_line().
 */
#include "traffic_log.h"

#include "frames.h"
#include "item_store.h"
#include "item_table.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace {

struct LiveName {
    int id;
    const char *name;
};

// The live values by the names the display frames give them.
const LiveName live_names[] = {
    {70, "Density"},          {150, "DU"},         {151, "DT"},
    {60, "Frequency"},        {237, "Period"},     {242, "Pressure"},
    {65, "Fluid Temp"},       {136, "Case Temp"},  {248, "Ext Temp"},
    {71, "Specific Gravity"}, {59, "API Gravity"}, {120, "Output 1"},
    {121, "Output 2"},
};

// Only marked kinds get a colour; the invalid QColor of the rest tells data() to leave both
// background and foreground to the palette.
QColor row_color(TrafficRow::Kind kind)
{
    switch (kind) {
    case TrafficRow::TimedOut:
        return QColor(255, 196, 196);
    case TrafficRow::LineLost:
        return QColor(240, 150, 150);
    case TrafficRow::Stale:
        return QColor(255, 222, 168);
    case TrafficRow::Discarded:
        return QColor(255, 247, 170);
    case TrafficRow::NotSent:
        return QColor(226, 212, 255);
    case TrafficRow::Skipped:
        return QColor(220, 220, 220);
    default:
        return QColor();
    }
}

// Where the value characters of a frame start and how many there are.
QByteArray value_chars(const TrafficRow &r)
{
    // A reply that starts with two START_OF_FRAME bytes has its value one byte further on.
    // Example: a 12-byte reply ending in END_OF_FRAME and starting with one START_OF_FRAME gives
    // start 7 and n = 12 - 1 - 7 = 4, so bytes 7 to 10. Frames of other kinds give no value
    // characters.
    const QByteArray &b = r.bytes;
    if (b.size() < 2 || !b.endsWith(frames::END_OF_FRAME))
        return QByteArray();
    int start = 0;
    if (r.kind == TrafficRow::Reply)
        start = b.size() > 1 && b[0] == frames::START_OF_FRAME && b[1] == frames::START_OF_FRAME
                    ? 8
                    : 7;
    else if (r.kind == TrafficRow::Sent && r.letter == frames::WRITE_COMMAND)
        start = 6;
    else
        return QByteArray();
    const int n = b.size() - 1 - start;
    return n > 0 ? b.mid(start, n) : QByteArray();
}

} // namespace

// row_cap is clamped to at least 1. rows_ is sized once here and never resized, so its size is the
// ring's capacity everywhere else.
TrafficLog::TrafficLog(std::shared_ptr<TrafficTap> tap, int row_cap, QObject *parent)
    : QAbstractTableModel(parent), tap_(std::move(tap)), timer_(new QTimer(this)),
      rows_(size_t(std::max(1, row_cap))), scratch_(new ItemStore)
{
    timer_->setInterval(POLL_MS);
    connect(timer_, &QTimer::timeout, this, &TrafficLog::poll);
}

TrafficLog::~TrafficLog()
{
    // Stops the timer, shows what was still waiting and unlistens, so the tap stops recording once
    // nobody views it.
    set_listening(false);
}

void TrafficLog::set_listening(bool on)
{
    // Nothing happens without a tap or when the state is unchanged, so listen() and unlisten()
    // stay paired.
    if (on == listening_ || !tap_)
        return;
    listening_ = on;
    if (on) {
        tap_->listen();
        listen_start_ns_ = TrafficTap::steady_now_ns();
        // Stats and round-trip pairing start fresh, so no reply pairs with a request sent before
        // listening began.
        recent_.clear();
        sent_id_ = -1;
        timer_->start();
    } else {
        timer_->stop();
        poll(); // what came before the last moment still shows
        tap_->unlisten();
        recent_.clear();
        emit statsChanged();
    }
}

void TrafficLog::set_paused(bool on)
{
    if (on == paused_)
        return;
    // Polling while still paused counts what came during the pause into skipped_ instead of
    // showing it. Example: 3 events plus 2 overwritten ones give a single row reading "5 not
    // shown".
    if (!on)
        poll(); // counts what came during the pause as skipped
    paused_ = on;
    if (!on && skipped_ > 0) {
        TrafficRow note;
        note.wall_ms = QDateTime::currentMSecsSinceEpoch();
        note.kind = TrafficRow::Skipped;
        note.skipped = skipped_;
        skipped_ = 0;
        std::vector<TrafficRow> batch{note};
        add_rows(batch);
    }
}

void TrafficLog::clear()
{
    beginResetModel();
    // Resetting each slot releases its bytes; the ring keeps its capacity.
    for (TrafficRow &r : rows_)
        r = TrafficRow();
    head_ = count_ = 0;
    endResetModel();
}

const TrafficRow &TrafficLog::row(int i) const
{
    // Row i is i places after the oldest. Example: with capacity 4 and head_ 3, row 2 is slot 1.
    return rows_[(head_ + size_t(i)) % rows_.size()];
}

void TrafficLog::poll()
{
    if (!tap_)
        return;
    events_.clear();
    // take() reports how many events the tap overwrote before they could be taken; they show as
    // one Skipped row, stamped with the time of the first event that survived.
    const uint64_t overwritten = tap_->take(&events_);
    std::vector<TrafficRow> batch;
    if (!paused_) {
        if (overwritten > 0) {
            TrafficRow note;
            note.wall_ms =
                events_.empty() ? QDateTime::currentMSecsSinceEpoch() : events_.front().wall_ms;
            note.kind = TrafficRow::Skipped;
            note.skipped = overwritten;
            batch.push_back(note);
        }
        batch.reserve(batch.size() + events_.size());
    } else {
        skipped_ += overwritten + events_.size();
    }
    for (const TrafficEvent &e : events_) {
        // Round trips and stats are worked out even while paused, so a reply taken after the pause
        // still pairs with a request sent during it.
        const double rtt = round_trip(e);
        note_stats(e, rtt);
        if (!paused_)
            batch.push_back(make_row(e, rtt));
    }
    events_.clear();
    if (!batch.empty())
        add_rows(batch);
    prune_stats(TrafficTap::steady_now_ns());
    emit statsChanged();
}

double TrafficLog::round_trip(const TrafficEvent &e)
{
    // Pairs a Reply or Ack with the last Sent of the same id and letter and returns the time in
    // ms, or -1 when there is no pair. Any reply, ack or time-out clears the Sent, so a late
    // second reply is never timed. Example: a Sent at 1,000,000 ns and a Reply at 4,500,000 ns
    // give 3.5.
    double rtt = -1;
    switch (e.kind) {
    case TrafficEvent::Sent:
        sent_ns_ = e.steady_ns;
        sent_id_ = e.id;
        sent_letter_ = e.letter;
        break;
    case TrafficEvent::Reply:
    case TrafficEvent::Ack:
        if (sent_id_ == e.id && sent_letter_ == e.letter)
            rtt = (e.steady_ns - sent_ns_) / 1e6;
        sent_id_ = -1;
        break;
    case TrafficEvent::TimedOut:
        sent_id_ = -1;
        break;
    default:
        break;
    }
    return rtt;
}

TrafficRow TrafficLog::make_row(const TrafficEvent &e, double rtt_ms)
{
    TrafficRow r;
    r.wall_ms = e.wall_ms;
    // The cast keeps the number, so TrafficRow::Kind must give each kind the same value that
    // TrafficEvent gives it.
    r.kind = TrafficRow::Kind(e.kind);
    r.letter = e.letter;
    r.id = e.id;
    r.bytes = e.bytes;
    r.rtt_ms = rtt_ms;
    const QByteArray chars = value_chars(r);
    if (!chars.isEmpty() && r.id >= 0 && r.id < ITEM_COUNT) {
        // The program's own store is left alone: the scratch copy holds
        // the value only long enough to format it.
        if (scratch_->decode(r.id, chars))
            r.value = scratch_->text(r.id);
        else
            r.value = tr("(does not decode)");
    } else if (e.kind == TrafficEvent::NotSent) {
        // For a write that was not sent, the bytes hold the value text that failed to convert, so
        // it is shown as the value.
        r.value = QString::fromUtf8(e.bytes);
    }
    return r;
}

void TrafficLog::note_stats(const TrafficEvent &e, double rtt_ms)
{
    // Only the kinds that stats() counts are kept.
    switch (e.kind) {
    case TrafficEvent::Sent:
    case TrafficEvent::Reply:
    case TrafficEvent::Ack:
    case TrafficEvent::TimedOut:
        recent_.push_back(StatEvent{e.steady_ns, uint8_t(e.kind), rtt_ms});
        break;
    default:
        break;
    }
}

void TrafficLog::prune_stats(qint64 now_ns)
{
    // recent_ is in time order, so pruning stops at the first event still inside the window.
    while (!recent_.empty() && now_ns - recent_.front().ns > STATS_WINDOW_NS)
        recent_.pop_front();
}

TrafficLog::Stats TrafficLog::stats() const
{
    Stats s;
    if (!listening_)
        return s;
    const qint64 now = TrafficTap::steady_now_ns();
    // The span is the time listened when that is shorter than the window, and at least 1 ns, so
    // early rates are not diluted. Example: 10 requests in the first 2 s give 5 requests/s.
    const qint64 span_ns = std::min(STATS_WINDOW_NS, std::max<qint64>(now - listen_start_ns_, 1));
    int requests = 0, replies = 0;
    std::vector<double> rtts;
    for (const StatEvent &e : recent_) {
        // recent_ is pruned only on poll(), so events that have aged out since then are skipped
        // here.
        if (now - e.ns > STATS_WINDOW_NS)
            continue;
        switch (e.kind) {
        case TrafficEvent::Sent:
            ++requests;
            break;
        case TrafficEvent::Reply:
        case TrafficEvent::Ack:
            ++replies;
            if (e.rtt_ms >= 0)
                rtts.push_back(e.rtt_ms);
            break;
        case TrafficEvent::TimedOut:
            ++s.lost;
            break;
        default:
            break;
        }
    }
    const double seconds = span_ns / 1e9;
    s.requests_per_s = requests / seconds;
    s.replies_per_s = replies / seconds;
    s.round_trips = int(rtts.size());
    if (!rtts.empty()) {
        double sum = 0;
        for (double v : rtts)
            sum += v;
        s.rtt_mean_ms = sum / rtts.size();
        std::sort(rtts.begin(), rtts.end());
        // The smallest value that at least 95 % of the round trips do not exceed.
        const size_t k = (rtts.size() * 95 + 99) / 100;
        s.rtt_p95_ms = rtts[std::max<size_t>(k, 1) - 1];
    }
    return s;
}

QString TrafficLog::stats_text(const Stats &s)
{
    QString text = tr("Last 10 s: %1 requests/s, %2 replies/s, %3 lost")
                       .arg(s.requests_per_s, 0, 'f', 1)
                       .arg(s.replies_per_s, 0, 'f', 1)
                       .arg(s.lost);
    if (s.round_trips > 0)
        text += tr(", round trip mean %1 ms, 95th percentile %2 ms")
                    .arg(s.rtt_mean_ms, 0, 'f', 1)
                    .arg(s.rtt_p95_ms, 0, 'f', 1);
    else
        text += tr(", no round trips");
    return text;
}

void TrafficLog::add_rows(std::vector<TrafficRow> &batch)
{
    const size_t cap = rows_.size();
    // When the batch alone fills the ring, the ring keeps the newest cap - 1 rows behind a note
    // that sums the dropped rows, counting a dropped Skipped note by its own count. Example:
    // capacity 5 and a batch of 7 give first = 3; rows 3 to 6 stay, and the note counts rows 0 to
    // 2.
    if (batch.size() >= cap) {
        // Only the newest rows fit; the table starts over with them, behind
        // a row that says how many went by unseen.
        const size_t first = batch.size() - (cap - 1);
        TrafficRow note;
        note.kind = TrafficRow::Skipped;
        note.wall_ms = batch.front().wall_ms;
        for (size_t i = 0; i < first; ++i)
            note.skipped += batch[i].kind == TrafficRow::Skipped ? batch[i].skipped : 1;
        beginResetModel();
        rows_[0] = std::move(note);
        for (size_t i = 1; i < cap; ++i)
            rows_[i] = std::move(batch[first + i - 1]);
        head_ = 0;
        count_ = cap;
        endResetModel();
        return;
    }
    // Otherwise the oldest rows are removed first, and each removal is reported to the view before
    // the insertion. Example: capacity 5, count 4 and a batch of 3 remove 2 rows.
    const size_t overflow = count_ + batch.size() > cap ? count_ + batch.size() - cap : 0;
    if (overflow > 0) {
        beginRemoveRows(QModelIndex(), 0, int(overflow) - 1);
        for (size_t i = 0; i < overflow; ++i)
            rows_[(head_ + i) % cap] = TrafficRow();
        head_ = (head_ + overflow) % cap;
        count_ -= overflow;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), int(count_), int(count_ + batch.size()) - 1);
    for (TrafficRow &r : batch) {
        rows_[(head_ + count_) % cap] = std::move(r);
        ++count_;
    }
    endInsertRows();
}

int TrafficLog::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(count_);
}

int TrafficLog::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TrafficLog::hex_text(const QByteArray &bytes)
{
    // Upper-case hex pairs, separated by spaces.
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString TrafficLog::printable_text(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size() + 8);
    for (char c : bytes) {
        const auto b = uint8_t(c);
        // Control bytes the frames use get their names; other bytes outside printable ASCII show
        // as <XX> in upper-case hex.
        if (b == 0x01)
            text += QLatin1String("<SOH>");
        else if (b == 0x0D)
            text += QLatin1String("<CR>");
        else if (b == 0x0A)
            text += QLatin1String("<LF>");
        else if (b == 0x00)
            text += QLatin1String("<NUL>");
        else if (b >= 0x20 && b < 0x7F)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("<%1>").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString TrafficLog::item_name(int id)
{
    // Out-of-range ids and empty table slots have no name.
    if (id < 0 || id >= ITEM_COUNT || item_table[id].id == EMPTY_SLOT_ID)
        return QString();
    QString name = QString::fromLatin1(item_table[id].mnemonic).trimmed();
    for (const LiveName &live : live_names) {
        if (live.id == id) {
            const QString live_name = QString::fromLatin1(live.name);
            // A live value shows as "MNEMONIC (live name)", or only as its live name when the
            // mnemonic is blank.
            name = name.isEmpty() ? live_name : QStringLiteral("%1 (%2)").arg(name, live_name);
            break;
        }
    }
    return name;
}

QString TrafficLog::note(const TrafficRow &r, bool full) const
{
    // `full` gives the long wording used by tooltips and exported lines; the Note column uses the
    // short one.
    switch (r.kind) {
    case TrafficRow::Sent:
        return r.letter == frames::WRITE_COMMAND ? tr("write") : tr("read");
    case TrafficRow::NotSent:
        return full ? tr("write not sent: the value does not convert for the item")
                    : tr("not sent");
    case TrafficRow::Reply:
    case TrafficRow::Ack: {
        QString what = r.kind == TrafficRow::Reply ? tr("reply") : tr("acknowledged");
        if (!full && r.kind == TrafficRow::Ack)
            what = tr("ack");
        if (r.rtt_ms < 0)
            return what;
        // Below 10 ms the time is shown with two decimals, otherwise with one.
        const QString ms = QString::number(r.rtt_ms, 'f', r.rtt_ms < 10 ? 2 : 1);
        return full ? tr("%1 in %2 ms").arg(what, ms) : tr("%1 %2 ms").arg(what, ms);
    }
    case TrafficRow::Stale:
        return full ? tr("stale: answers no request on the wire, dropped") : tr("stale");
    case TrafficRow::Discarded:
        if (!full)
            return tr("discarded");
        return r.bytes.size() == 1
                   ? tr("discarded: 1 byte outside any frame")
                   : tr("discarded: %1 bytes outside any frame").arg(r.bytes.size());
    case TrafficRow::TimedOut:
        if (!full)
            return tr("time-out");
        return r.letter == frames::WRITE_COMMAND ? tr("time-out: write lost, no acknowledgement")
                                                 : tr("time-out: read lost, no reply");
    case TrafficRow::LineLost:
        return full ? tr("line lost: %1").arg(QString::fromUtf8(r.bytes)) : tr("line lost");
    case TrafficRow::Skipped:
        return tr("%1 not shown").arg(r.skipped);
    }
    return QString();
}

QString TrafficLog::cell(const TrafficRow &r, int column) const
{
    switch (column) {
    case Time:
        return QDateTime::fromMSecsSinceEpoch(r.wall_ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    case Direction:
        switch (r.kind) {
        case TrafficRow::Sent:
            return tr("TX");
        case TrafficRow::Reply:
        case TrafficRow::Ack:
        case TrafficRow::Stale:
        case TrafficRow::Discarded:
            return tr("RX");
        default:
            return QString();
        }
    case Item:
        // Discarded bytes belong to no frame, so they have no item.
        return r.id >= 0 && r.kind != TrafficRow::Discarded ? QString::number(r.id) : QString();
    case Name:
        return r.kind == TrafficRow::Discarded ? QString() : item_name(r.id);
    case Value:
        return r.value;
    case Note:
        return note(r, false);
    case Hex:
        // For these kinds the bytes hold text (the error or the value) rather than bytes from the
        // line, so the byte columns stay blank.
        return r.kind == TrafficRow::LineLost || r.kind == TrafficRow::NotSent ? QString()
                                                                               : hex_text(r.bytes);
    case Text:
        return r.kind == TrafficRow::LineLost || r.kind == TrafficRow::NotSent
                   ? QString()
                   : printable_text(r.bytes);
    default:
        return QString();
    }
}

QVariant TrafficLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(count_))
        return QVariant();
    const TrafficRow &r = row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cell(r, index.column());
    case Qt::BackgroundRole: {
        const QColor c = row_color(r.kind);
        return c.isValid() ? QVariant(QBrush(c)) : QVariant();
    }
    case Qt::ForegroundRole:
        // The marked rows have light backgrounds of their own; keep their
        // text dark whatever the palette.
        return row_color(r.kind).isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    case Qt::ToolTipRole:
        return note(r, true);
    case Qt::UserRole:
        // Returns the raw item id, for callers that select or filter by item.
        return r.id;
    default:
        return QVariant();
    }
}

QVariant TrafficLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return tr("Time");
    case Direction:
        return tr("Dir");
    case Item:
        return tr("Item");
    case Name:
        return tr("Name");
    case Value:
        return tr("Value");
    case Note:
        return tr("Note");
    case Hex:
        return tr("Hex");
    case Text:
        return tr("Text");
    default:
        return QVariant();
    }
}

QString TrafficLog::header_line()
{
    // The column order must match the fields that row_line() writes.
    return QStringLiteral("Time\tDir\tItem\tName\tValue\tNote\tHex\tText");
}

QString TrafficLog::row_line(int i) const
{
    const TrafficRow &r = row(i);
    QStringList fields;
    // An exported line carries the date as well as the time, and the full note in place of the
    // short one.
    fields << QDateTime::fromMSecsSinceEpoch(r.wall_ms).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    for (int c = Direction; c < ColumnCount; ++c)
        fields << (c == Note ? note(r, true) : cell(r, c));
    return fields.join(QLatin1Char('\t'));
}
