/*
 * Shows the log's rows in a table through an ItemFilter proxy that passes only the chosen item
 * ids. The filter field reparses its text on every change; bad text keeps the last valid set and
 * turns red. Pause and Clear go straight to the log, and the log's statsChanged redraws the
 * statistics line. Saving walks the proxy's rows and maps each one back to the log, so the file
 * holds exactly the rows the filter shows. Listening follows the dock's hidden state on every
 * setVisible and is switched off in the destructor.
 */
#include "traffic_view.h"

#include "file_dialogs.h"
#include "plain_text.h"
#include "processor_session.h"
#include "safe_file.h"
#include "traffic_log.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Passes the rows whose item id is in the set; an empty set passes all.
class ItemFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // invalidateFilter makes filterAcceptsRow run again over every source row, so rows already
    // shown are judged by the new set, not only rows that arrive later.
    void set_ids(const QSet<int> &ids)
    {
        ids_ = ids;
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override
    {
        if (ids_.isEmpty())
            return true;
        // The item id is read from column 0's Qt::UserRole data of the source row.
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        return ids_.contains(sourceModel()->data(index, Qt::UserRole).toInt());
    }

private:
    QSet<int> ids_;
};

// Splits on runs of commas, semicolons or whitespace: "70, 65" gives {70, 65}, and "" gives an
// empty set, which passes every row. One part that is not an integer or lies outside 0..335 fails
// the whole text, e.g. "70, x" or "336". ids is cleared first, so after a failure it may hold some
// of the ids.
bool parse_ids(const QString &text, QSet<int> *ids)
{
    ids->clear();
    const QStringList parts =
        text.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int id = part.toInt(&ok);
        if (!ok || id < 0 || id > 335)
            return false;
        ids->insert(id);
    }
    return true;
}

} // namespace

TrafficView::TrafficView(ProcessorSession *link, QWidget *parent)
    : QDockWidget(tr("Traffic"), parent),
      log_(new TrafficLog(link ? link->traffic_tap() : nullptr, TrafficLog::DEFAULT_ROW_CAP, this)),
      filter_(new ItemFilter(this))
{
    setObjectName(QStringLiteral("trafficDock"));
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *bar = new QHBoxLayout;
    pause_ = new QToolButton(body);
    pause_->setText(tr("Pause"));
    pause_->setCheckable(true);
    pause_->setToolTip(tr("Stop adding rows; the statistics go on"));
    auto *clear = new QToolButton(body);
    clear->setText(tr("Clear"));
    auto *save_button = new QToolButton(body);
    save_button->setText(tr("Save..."));
    save_button->setToolTip(tr("Save the rows shown to a text file"));
    auto *filter_label = new QLabel(tr("Item id:"), body);
    filter_edit_ = new QLineEdit(body);
    filter_edit_->setObjectName(QStringLiteral("trafficItemFilter"));
    filter_edit_->setPlaceholderText(tr("all"));
    filter_edit_->setToolTip(tr("Show only these items, e.g. 70, 65"));
    // No clear button: Qt's fade-in of that button outlives a window closed
    // while it runs. An empty field shows every item.
    filter_edit_->setMaximumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 24);
    filter_label->setBuddy(filter_edit_);
    bar->addWidget(pause_);
    bar->addWidget(clear);
    bar->addWidget(save_button);
    bar->addSpacing(12);
    bar->addWidget(filter_label);
    bar->addWidget(filter_edit_, 1);
    bar->addStretch(1);
    layout->addLayout(bar);

    filter_->setSourceModel(log_);
    table_ = new QTableView(body);
    table_->setModel(filter_);
    table_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    table_->setWordWrap(false);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    const QFontMetrics fm(table_->font());
    table_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    QHeaderView *header = table_->horizontalHeader();
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    // Width of n '0' digits plus 12 pixels for cell padding; with a 7-pixel digit, the Time column
    // gets 7 * 12 + 12 = 96 pixels.
    auto chars = [&](int n) { return fm.horizontalAdvance(QLatin1Char('0')) * n + 12; };
    table_->setColumnWidth(TrafficLog::Time, chars(12));
    table_->setColumnWidth(TrafficLog::Direction, chars(3));
    table_->setColumnWidth(TrafficLog::Item, chars(4));
    table_->setColumnWidth(TrafficLog::Name, chars(21));
    table_->setColumnWidth(TrafficLog::Value, chars(13));
    table_->setColumnWidth(TrafficLog::Note, chars(14));
    table_->setColumnWidth(TrafficLog::Hex, chars(47));
    table_->setColumnWidth(TrafficLog::Text, chars(24));
    layout->addWidget(table_, 1);

    stats_ = new QLabel(body);
    stats_->setObjectName(QStringLiteral("trafficStats"));
    stats_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(stats_);
    setWidget(body);

    connect(pause_, &QToolButton::toggled, log_, &TrafficLog::set_paused);
    connect(clear, &QToolButton::clicked, log_, &TrafficLog::clear);
    connect(save_button, &QToolButton::clicked, this, &TrafficView::save);
    // Valid text clears the style sheet; invalid text leaves the previous filter in force and only
    // colours the field.
    connect(filter_edit_, &QLineEdit::textChanged, this, [this](const QString &text) {
        const bool ok = set_item_filter(text);
        filter_edit_->setStyleSheet(ok ? QString() : QStringLiteral("color: #b00000"));
    });
    connect(log_, &TrafficLog::statsChanged, this, &TrafficView::update_stats);

    // Keeps the newest row in view unless the user scrolled away from it.
    connect(filter_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Measured before the rows arrive, because afterwards the maximum has grown and a bar that
        // was at the bottom would seem to have left it.
        const QScrollBar *bar = table_->verticalScrollBar();
        follow_ = bar->value() >= bar->maximum();
    });
    connect(filter_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (follow_)
            table_->scrollToBottom();
    });

    // Gives the line its first text before any statsChanged arrives, e.g. "Not listening" while
    // the dock is still hidden.
    update_stats();
}

void TrafficView::setVisible(bool visible)
{
    QDockWidget::setVisible(visible);
    // Listens while the dock is open, in front or behind a tab, and also
    // while the window it belongs to has yet to show.
    log_->set_listening(!isHidden());
}

TrafficView::~TrafficView()
{
    log_->set_listening(false);
}

int TrafficView::shown_rows() const
{
    return filter_->rowCount();
}

QString TrafficView::shown_row_line(int i) const
{
    // The proxy skips rows of the log, so proxy row i is mapped back to its log row before the
    // line is read.
    return log_->row_line(filter_->mapToSource(filter_->index(i, 0)).row());
}

bool TrafficView::set_item_filter(const QString &text)
{
    QSet<int> ids;
    if (!parse_ids(text, &ids))
        return false;
    // filter_ is created as an ItemFilter in the constructor, so this cast matches it.
    static_cast<ItemFilter *>(filter_)->set_ids(ids);
    // When called from the field's own textChanged, the text already matches and the field is left
    // alone; when called from elsewhere, the field is brought in line with the filter.
    if (filter_edit_->text() != text)
        filter_edit_->setText(text);
    return true;
}

bool TrafficView::save_to(const QString &path, QString *error)
{
    // The header line comes first, then one line per shown row, each ending in a newline.
    QString text = TrafficLog::header_line() + QLatin1Char('\n');
    for (int i = 0; i < shown_rows(); ++i)
        text += shown_row_line(i) + QLatin1Char('\n');
    QString target;
    // The path is first turned into a target; the whole UTF-8 text is written only if that
    // succeeds, and either step may fill error.
    return safe_file::user_target(path, &target, error) &&
           safe_file::replace(target, text.toUtf8(), error);
}

void TrafficView::save()
{
    // A set save_file_dialog replaces the file dialog.
    const QString path =
        save_file_dialog ? save_file_dialog()
                         : file_dialogs::save_name(this, file_dialogs::Kind::Traffic,
                                                   tr("Save Traffic"), tr("Text files (*.txt)"));
    // An empty name means the dialog was cancelled: nothing is written and no message shows.
    if (path.isEmpty())
        return;
    QString error;
    if (!save_to(path, &error))
        plain_text::message(this, QMessageBox::Warning, tr("Save Traffic"), error);
}

void TrafficView::update_stats()
{
    // While the dock is hidden, the log's statistics are not shown.
    if (!log_->listening()) {
        stats_->setText(tr("Not listening"));
        return;
    }
    QString text = TrafficLog::stats_text(log_->stats());
    // Paused only stops rows from being added; the statistics still count, so they show behind the
    // prefix.
    if (log_->paused())
        text = tr("Paused. ") + text;
    stats_->setText(text);
}
