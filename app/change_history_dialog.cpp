/*
 * Records, shows and exports the change history that a ChangeRecorder keeps for each processor.
 * attach_change_history creates the recorder on the main window's session, gives it callbacks for
 * the access level, item captions and value display, and adds two File menu actions: one opens
 * ChangeHistoryDialog, the other HistoryFolderDialog to pick where the history lives.
 * ChangeHistoryDialog reads one serial's log as headers only, groups its records by change set,
 * and lists the sets newest first. Item records are read in full only when a set is expanded,
 * filtered, exported or printed. For the selected set it can add a note, export CSV, or build an
 * as found / as left sheet for PDF or print.
 */
#include "change_history_dialog.h"

#include "change_recorder.h"
#include "configuration_sheet.h"
#include "field_captions.h"
#include "file_dialogs.h"
#include "mainwindow.h"
#include "plain_text.h"
#include "processor_session.h"
#include "processor_values.h"
#include "safe_file.h"
#include "screen_fit.h"
#include "settings_page.h"
#include "tab_tables.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <pwd.h>
#include <unistd.h>

using history::ChangeRecorder;
using history::HistoryStore;

namespace {

// Gives the level word stored with each change; any level other than FACTORY or ADMINISTRATOR,
// including an unexpected value, reads as User.
QString level_name(int level)
{
    switch (level) {
    case fields::FACTORY:
        return QStringLiteral("Factory");
    case fields::ADMINISTRATOR:
        return QStringLiteral("Administrator");
    default:
        return QStringLiteral("User");
    }
}

// Reads a key as text whether the record holds it as a string or as a number, so 42 becomes "42";
// a missing key gives an empty string.
QString text_of(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// Joins the count for each outcome in the object's key order, e.g. {"confirmed":3,"lost":1} gives
// "3 confirmed, 1 lost"; an empty object gives an empty string.
QString totals_text(const QJsonObject &totals)
{
    QStringList parts;
    for (auto it = totals.begin(); it != totals.end(); ++it)
        parts << QStringLiteral("%1 %2").arg(it.value().toInt()).arg(it.key());
    return parts.join(QStringLiteral(", "));
}

// A value as the user sees it: a switch by its word, an enumeration by its
// name; `unit` appended where the record gives one.
QString in_words(const QJsonObject &o, const QString &text, bool with_unit)
{
    bool numbered = false;
    // Only a record with a numeric item number is passed through shown_value; the "unknown" marker
    // and empty text are shown as they are.
    const int id = text_of(o, "item").toInt(&numbered);
    QString shown = text;
    if (numbered && text != QLatin1String("unknown") && !text.isEmpty())
        shown = configuration::shown_value(id, text, [](int) { return QString(); }).text;
    const QString unit = text_of(o, "unit");
    // A unit is added only to a real value, so "unknown" and an empty value never gain a unit.
    if (with_unit && !unit.isEmpty() && !shown.isEmpty() && shown != QLatin1String("unknown"))
        shown += QLatin1Char(' ') + unit;
    return shown;
}

// Why a write ended as it did, for every outcome but "confirmed": the
// reason recorded with it, else what the outcome means.
QString outcome_reason(const QJsonObject &o)
{
    const QString outcome = text_of(o, "outcome");
    const QString reason = text_of(o, "reason");
    // A reason recorded with the write takes precedence over the general explanation of its
    // outcome.
    if (!reason.isEmpty())
        return reason;
    if (outcome == QLatin1String("not taken"))
        return QObject::tr("the processor holds %1").arg(text_of(o, "read_back"));
    if (outcome == QLatin1String("acknowledged"))
        return QObject::tr("acknowledged, but no read-back confirmed it (none came in time, or "
                           "a later write of the item came first)");
    if (outcome == QLatin1String("lost"))
        return QObject::tr("sent, and no acknowledgement came");
    if (outcome == QLatin1String("not sent"))
        return QObject::tr("dropped before it went out (no port, the port changed, or "
                           "cancelled)");
    if (outcome == QLatin1String("interrupted"))
        return QObject::tr("the program ended before the outcome was recorded: it may or may "
                           "not have been written");
    if (outcome == QLatin1String("pending"))
        return QObject::tr("the program writing it is still waiting for the outcome");
    if (outcome == QLatin1String("unknown"))
        return QObject::tr("handed to the line; the program ended before its outcome came");
    if (outcome == QLatin1String("refused"))
        return QObject::tr("left out by the Save's checks");
    // An outcome with no explanation here gives an empty reason, so callers show the outcome word
    // alone.
    return QString();
}

// Whether a write put a value other than the one the processor held.
bool changes_value(const QJsonObject &o)
{
    const QString before = text_of(o, "before");
    // With no earlier value, or an "unknown" one, the write counts as a change, and its row is
    // shown in bold.
    if (before.isEmpty() || before == QLatin1String("unknown"))
        return true;
    bool numbered = false;
    const int id = text_of(o, "item").toInt(&numbered);
    // A record without a numeric item number counts as a change; otherwise the recorder's own
    // comparison for that item decides.
    return !numbered || !ChangeRecorder::same_value(id, before, text_of(o, "value"));
}

QString csv_field(QString text)
{
    // Quotes a field only when it holds a quote, a comma or a newline, doubling any inner quotes:
    // ab"c becomes "ab""c".
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) ||
        text.contains(QLatin1Char('\n')))
        text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
               QLatin1Char('"');
    return text;
}

QString login_name()
{
    // The account name of the real user id from the password database; USER from the environment
    // is used only when that lookup finds no entry.
    if (const passwd *pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

HistoryStore history_store_for(const QString &folder)
{
    // A team's folder named in the environment wins over the preference.
    if (!qEnvironmentVariableIsEmpty("VAROLUX_HISTORY_DIR") || folder.isEmpty())
        return HistoryStore();
    return HistoryStore(folder, true);
}

// Only edits the choice. The caller reads folder() once the dialog is accepted and stores it. The
// two radio buttons share a parent, so Qt keeps exactly one of them checked.
HistoryFolderDialog::HistoryFolderDialog(const QString &folder, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("history_folder_dialog"));
    setWindowTitle(tr("Change History Folder"));
    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(tr("Where this program keeps the change history of the processors "
                                "it writes to. Colleagues who look after the same processors "
                                "can share one folder on a shared drive."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    own_ = new QRadioButton(tr("&My own folder"), this);
    own_->setObjectName(QStringLiteral("history_folder_own"));
    auto *own_path = new QLabel(this);
    own_path->setTextFormat(Qt::PlainText);
    // The folder of one's own, as it is without the team's folder.
    own_path->setText(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                      QStringLiteral("/varolux/history"));
    own_path->setIndent(24);
    shared_ = new QRadioButton(tr("A &shared folder for the team:"), this);
    shared_->setObjectName(QStringLiteral("history_folder_shared"));
    path_ = new QLineEdit(folder, this);
    path_->setObjectName(QStringLiteral("history_folder_path"));
    path_->setAccessibleName(tr("Shared folder"));
    auto *browse = new QPushButton(tr("&Browse\u2026"), this);
    browse->setObjectName(QStringLiteral("history_folder_browse"));
    auto *row = new QHBoxLayout;
    row->addSpacing(24);
    row->addWidget(path_, 1);
    row->addWidget(browse);
    layout->addWidget(own_);
    layout->addWidget(own_path);
    layout->addWidget(shared_);
    layout->addLayout(row);
    // The note only informs; the choice made here is still returned and saved.
    const QString team = qEnvironmentVariable("VAROLUX_HISTORY_DIR");
    if (!team.isEmpty()) {
        auto *note = new QLabel(this);
        note->setObjectName(QStringLiteral("history_folder_environment"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setText(tr("VAROLUX_HISTORY_DIR names %1: that folder is used, whatever is "
                         "chosen here.")
                          .arg(team));
        layout->addWidget(note);
    }
    // The error label stays hidden until OK finds a shared folder that is unusable.
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00000;"));
    error_->hide();
    layout->addWidget(error_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    (folder.isEmpty() ? own_ : shared_)->setChecked(true);
    // The path field and Browse are enabled only while the shared choice is checked. This runs
    // once now and again on every toggle, which also fires when the own-folder button takes the
    // check.
    auto follow = [this, browse] {
        path_->setEnabled(shared_->isChecked());
        browse->setEnabled(shared_->isChecked());
    };
    follow();
    connect(shared_, &QRadioButton::toggled, this, follow);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, windowTitle(), path_->text());
        if (!chosen.isEmpty())
            path_->setText(chosen);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // OK is refused while the shared choice names no existing directory: the dialog stays open
        // and shows why. The own folder needs no such check.
        if (shared_->isChecked() && !QFileInfo(path_->text().trimmed()).isDir()) {
            error_->setText(path_->text().trimmed().isEmpty()
                                ? tr("Name the shared folder, or choose your own.")
                                : tr("%1 is no folder.").arg(path_->text().trimmed()));
            error_->show();
            return;
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString HistoryFolderDialog::folder() const
{
    // An empty result means one's own folder. A shared path is trimmed and cleaned, so "
    // /mnt/team//hist/ " becomes "/mnt/team/hist".
    return shared_->isChecked() ? QDir::cleanPath(path_->text().trimmed()) : QString();
}

void attach_change_history(MainWindow *w, const QString &version)
{
    // The store comes from the saved preference, so recording starts in the folder chosen last.
    auto *recorder = new ChangeRecorder(w->session(), history_store_for(w->history_folder()));
    recorder->set_version(version);
    // The level is asked for through a callback, so each record carries the level in force when it
    // is made.
    recorder->set_level([w] { return level_name(w->settings().user_level()); });
    // The caption is that of the item's first field; an item with no field reads as "Item 42" for
    // item 42.
    recorder->set_caption([w](int id) {
        const QVector<const char *> fields = fields::item_field_names(id);
        return fields.isEmpty()
                   ? QObject::tr("Item %1").arg(id)
                   : field_caption(&w->settings(), QString::fromLatin1(fields.first()));
    });
    // Unlike the stored-record display in in_words, the live display can use the recorder's known
    // values of other items.
    recorder->set_shown([recorder](int id, const QString &rendered) {
        const configuration::ShownValue shown = configuration::shown_value(
            id, rendered, [recorder](int other) { return recorder->known(other); });
        return ChangeRecorder::Shown{shown.text, shown.unit};
    });
    // A warning comes up each time the recorder reports it cannot write. The box is non-modal and
    // deletes itself when closed.
    QObject::connect(recorder, &ChangeRecorder::historyUnwritable, w, [w](const QString &why) {
        auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Change History"),
                                    QObject::tr("The change history cannot be written, so "
                                                "changes are not recorded until the program "
                                                "starts again. The processor's settings are "
                                                "written all the same."),
                                    QMessageBox::Ok, w);
        box->setTextFormat(Qt::PlainText);
        plain_text::set_informative_text(box, why);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Told, not asked: nothing waits for it.
        box->setModal(false);
        box->show();
    });
    auto *open = new QAction(QString::fromUtf8("Change &History\u2026"), w);
    open->setObjectName(QStringLiteral("actionChangeHistory"));
    // Beside Exit: the configuration commands, which come after Load
    // Configuration, are set off from both by a line.
    w->ui()->menuFIle->insertAction(w->ui()->actionExit, open);
    // Each trigger opens a new dialog on the store and serial the recorder has at that moment; the
    // dialog deletes itself when closed.
    QObject::connect(open, &QAction::triggered, w, [w, recorder] {
        auto *dialog = new ChangeHistoryDialog(recorder->store(), recorder->serial(), w);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    });

    // Where the history goes: one's own folder or a team's. A change waits
    // for the sets under way, whose intent is in the folder they began in.
    auto *folder = new QAction(QString::fromUtf8("Change History &Folder\u2026"), w);
    folder->setObjectName(QStringLiteral("actionHistoryFolder"));
    w->ui()->menuFIle->insertAction(w->ui()->actionExit, folder);
    // Returns true when the preferred store already matches the recorder's folder and shared flag,
    // so set_store is not called needlessly. Otherwise it returns what set_store gives; false
    // means the recorder kept its old store.
    auto apply = [w, recorder] {
        const HistoryStore store = history_store_for(w->history_folder());
        if (store.folder() == recorder->store().folder() &&
            store.shared() == recorder->store().shared())
            return true;
        return recorder->set_store(store);
    };
    // Running apply after every recorded set moves the history at the first set recorded after a
    // move was refused.
    QObject::connect(recorder, &ChangeRecorder::setRecorded, w, [apply] { apply(); });
    QObject::connect(folder, &QAction::triggered, w, [w, apply] {
        auto *dialog = new HistoryFolderDialog(w->history_folder(), w);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dialog, &QDialog::accepted, w, [w, dialog, apply] {
            // The preference is saved before the move is tried, so apply reads the new folder back
            // through history_folder.
            w->set_history_folder(dialog->folder());
            if (!apply())
                w->statusBar()->showMessage(
                    QObject::tr("The change history moves to the new folder once the writes "
                                "under way are recorded."),
                    10000);
        });
        // open() shows the dialog window-modal and returns at once; acceptance is handled by the
        // connection above.
        dialog->open();
    });
}

ChangeHistoryDialog::ChangeHistoryDialog(const HistoryStore &store, const QString &serial,
                                         QWidget *parent)
    : QDialog(parent), store_(store)
{
    setWindowTitle(tr("Change History"));
    setSizeGripEnabled(true);
    serials_ = new QComboBox(this);
    serials_->setObjectName(QStringLiteral("history_serial"));
    // The combo lists the serials known to the store. With none, it stays empty and reload shows
    // an empty log.
    serials_->addItems(store_.serials());
    // From starts at 2000-01-01 and To at today, so at first the date filter passes sets up to
    // today.
    since_ = new QDateEdit(QDate(2000, 1, 1), this);
    until_ = new QDateEdit(QDate::currentDate(), this);
    for (QDateEdit *edit : {since_, until_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    since_->setObjectName(QStringLiteral("history_since"));
    until_->setObjectName(QStringLiteral("history_until"));
    item_filter_ = new QLineEdit(this);
    item_filter_->setObjectName(QStringLiteral("history_item_filter"));
    item_filter_->setPlaceholderText(tr("Item number or name"));
    state_ = new QLabel(this);
    state_->setTextFormat(Qt::PlainText);
    state_->setWordWrap(true);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("history_tree"));
    tree_->setHeaderLabels({tr("Time (UTC)"), tr("Change"), tr("Before"), tr("After"),
                            tr("Outcome"), tr("User / Level"), tr("Port")});
    tree_->setUniformRowHeights(true);
    tree_->setAlternatingRowColors(true);
    // Columns as wide as what they hold (up to a limit, the rest in the
    // tooltip), and the user may widen them.
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->header()->setStretchLastSection(true);
    tree_->headerItem()->setToolTip(2, tr("The value the processor held before, as last read "
                                          "from it on this line"));
    tree_->headerItem()->setToolTip(3, tr("The value written; in bold where it differs from "
                                          "the one before, in grey where it is the same"));

    auto *filters = new QHBoxLayout;
    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    filters->addWidget(label(tr("&Processor"), serials_));
    filters->addWidget(serials_, 1);
    filters->addWidget(label(tr("&From"), since_));
    filters->addWidget(since_);
    filters->addWidget(label(tr("&To"), until_));
    filters->addWidget(until_);
    filters->addWidget(label(tr("&Item"), item_filter_));
    filters->addWidget(item_filter_, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *note = buttons->addButton(tr("Add &Note\u2026"), QDialogButtonBox::ActionRole);
    note->setObjectName(QStringLiteral("history_add_note"));
    QPushButton *exported =
        buttons->addButton(tr("&Export CSV\u2026"), QDialogButtonBox::ActionRole);
    exported->setObjectName(QStringLiteral("history_export"));
    QPushButton *pdf =
        buttons->addButton(tr("As Found / As Left P&DF\u2026"), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("history_sheet_pdf"));
    QPushButton *print =
        buttons->addButton(tr("P&rint As Found / As Left\u2026"), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("history_sheet_print"));
    // Both sheet buttons go to sheet_clicked and differ only in the pdf flag.
    connect(pdf, &QPushButton::clicked, this, [this] { sheet_clicked(true); });
    connect(print, &QPushButton::clicked, this, [this] { sheet_clicked(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(note, &QPushButton::clicked, this, &ChangeHistoryDialog::note_clicked);
    connect(exported, &QPushButton::clicked, this, &ChangeHistoryDialog::export_clicked);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(state_);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);

    // Choosing another processor re-reads its file. The date and item filters only rebuild the
    // rows from the records already read.
    connect(serials_, &QComboBox::currentTextChanged, this, &ChangeHistoryDialog::reload);
    connect(since_, &QDateEdit::dateChanged, this, &ChangeHistoryDialog::refilter);
    connect(until_, &QDateEdit::dateChanged, this, &ChangeHistoryDialog::refilter);
    connect(item_filter_, &QLineEdit::textChanged, this, &ChangeHistoryDialog::refilter);
    // Items are made when their set is opened: a long history opens at once.
    connect(tree_, &QTreeWidget::itemExpanded, this, &ChangeHistoryDialog::fill_children);
    // Columns are refitted after the children are made, since these can be wider than the set
    // rows.
    connect(tree_, &QTreeWidget::itemExpanded, this, &ChangeHistoryDialog::fit_columns);
    // Fills the list before the dialog is shown, so showEvent finds rows to size and select.
    show_serial(serial);
    // With no button auto-default, Enter in a filter field presses none of the buttons.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

// placed_ limits sizing, focus and the first selection to the first show, so a dialog shown again
// keeps the size the user gave it.
void ChangeHistoryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (placed_)
        return;
    placed_ = true;
    // Asks for 1100 by 640, within what screen_fit allows.
    screen_fit::fit(this, QSize(1100, 640));
    fit_columns();
    // The arrow keys move through the sets, not through the processors.
    tree_->setFocus(Qt::OtherFocusReason);
    // Selects the newest set, so Add Note and the sheet buttons have a set to act on right away.
    if (!tree_->currentItem() && tree_->topLevelItemCount() > 0)
        tree_->setCurrentItem(tree_->topLevelItem(0));
}

void ChangeHistoryDialog::fit_columns()
{
    // Each column but the last, which stretches, is fitted to its contents and capped at 48
    // average characters: at 7 pixels per character, 336 pixels.
    const int widest = fontMetrics().averageCharWidth() * 48;
    for (int c = 0; c < tree_->columnCount() - 1; ++c) {
        tree_->resizeColumnToContents(c);
        if (tree_->columnWidth(c) > widest)
            tree_->setColumnWidth(c, widest);
    }
}

void ChangeHistoryDialog::show_serial(const QString &serial)
{
    // The combo holds file base names, so the serial is first turned into the base name of its
    // file.
    const QString file = QFileInfo(store_.path_of(serial)).completeBaseName();
    const int index = serials_->findText(file);
    // When the serial is not listed, or is already current, no currentTextChanged comes, so reload
    // is called directly. A serial not listed leaves the current processor as it was.
    if (index >= 0 && index != serials_->currentIndex())
        serials_->setCurrentIndex(index); // reloads
    else
        reload();
}

void ChangeHistoryDialog::reload()
{
    // Item records are read in full when their set is opened (or a filter
    // or an export looks at them): a long history opens at once.
    log_ = serials_->currentText().isEmpty()
               ? history::Log()
               : store_.read(serials_->currentText(), HistoryStore::Detail::Headers);
    sets_.clear();
    // Maps a set id to its index in sets_. A later header with the same id takes over the records
    // that follow it.
    QHash<QString, int> by_set;
    for (int i = 0; i < log_.records.size(); ++i) {
        const history::Record &r = log_.records[i];
        const QString type = r.type();
        if (type == QLatin1String("set")) {
            by_set.insert(r.set(), sets_.size());
            SetView view;
            view.header = i;
            sets_.append(view);
            continue;
        }
        const auto it = by_set.constFind(r.set());
        // A record that comes before its set header, or belongs to no set, is not shown.
        if (it == by_set.cend())
            continue;
        // Every record that is neither a set header nor a note counts as an item of its set.
        if (type == QLatin1String("note"))
            sets_[*it].notes.append(i);
        else
            sets_[*it].items.append(i);
    }
    QStringList state;
    // A read error is reported instead of any integrity break. The log's own notes are always
    // added below.
    if (!log_.error.isEmpty())
        state << tr("The history cannot be shown: %1").arg(log_.error);
    else if (!log_.intact())
        state << (log_.broken_seq > 0
                      ? tr("The history cannot be trusted from record %1 (line %2) on: %3")
                            .arg(log_.broken_seq)
                            .arg(log_.broken_line)
                            .arg(log_.broken_reason)
                      : tr("The history cannot be trusted from line %1 on: %2")
                            .arg(log_.broken_line)
                            .arg(log_.broken_reason));
    state << log_.notes;
    state_->setText(state.join(QLatin1Char('\n')));
    state_->setVisible(!state.isEmpty());
    // Rebuilds the tree from the new sets.
    refilter();
}

// Matches either the exact item number or a case-insensitive part of the name. "12" matches item
// 12 but not item 120 by number, yet it would match a name containing "12". It reads the record in
// full through log_.full.
bool ChangeHistoryDialog::item_shown(int record) const
{
    const QString filter = item_filter_->text().trimmed();
    if (filter.isEmpty())
        return true;
    const QJsonObject &o = log_.full(record);
    return text_of(o, "item") == filter || text_of(o, "name").contains(filter, Qt::CaseInsensitive);
}

bool ChangeHistoryDialog::set_shown(const SetView &set) const
{
    // The day of the UTC time, "2026-12-13T17:58:10.123Z".
    const QDate day =
        QDate::fromString(text_of(log_.records[set.header].data, "time").left(10), Qt::ISODate);
    if (day.isValid() && (day < since_->date() || day > until_->date()))
        return false;
    if (item_filter_->text().trimmed().isEmpty())
        return true;
    // While an item filter is set, a set is shown only if one of its items matches; a set holding
    // only notes is then hidden.
    for (int r : set.items)
        if (item_shown(r))
            return true;
    return false;
}

void ChangeHistoryDialog::refilter()
{
    // Clearing also drops the children made earlier. The new rows start collapsed and are refilled
    // when expanded.
    tree_->clear();
    QList<QTreeWidgetItem *> rows;
    for (int s = sets_.size() - 1; s >= 0; --s) { // newest first
        const SetView &set = sets_[s];
        if (!set_shown(set))
            continue;
        const history::Record &h = log_.records[set.header];
        const QJsonObject &o = h.data;
        QString change = text_of(o, "kind");
        if (!text_of(o, "file").isEmpty())
            change += QStringLiteral(" (%1)").arg(QFileInfo(text_of(o, "file")).fileName());
        auto *row = new QTreeWidgetItem(
            {text_of(o, "time"), change, QString(), QString(),
             totals_text(o.value(QLatin1String("totals")).toObject()) +
                 (h.trusted ? QString() : tr(" (not trusted)")),
             text_of(o, "user") + QStringLiteral(" / ") + text_of(o, "level"), text_of(o, "port")});
        // The index into sets_ is what fill_children, csv, note_clicked and sheet use to find the
        // set.
        row->setData(0, Qt::UserRole, s);
        // Shows the expand arrow before any children exist, since they are only made when
        // itemExpanded fires.
        row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        QString filed;
        if (!text_of(o, "identified").isEmpty())
            filed = tr("Filed under %1: identified %2")
                        .arg(text_of(o, "serial"), text_of(o, "identified"));
        else if (!text_of(o, "unidentified").isEmpty())
            filed = tr("Filed as unidentified: %1").arg(text_of(o, "unidentified"));
        // Every cell's tooltip repeats its text; only the Change column also gives where the set
        // was filed.
        for (int c = 0; c < row->columnCount(); ++c) {
            const QString text = row->text(c);
            row->setToolTip(c, filed.isEmpty() || c != 1 ? text : text + QLatin1Char('\n') + filed);
        }
        rows.append(row);
    }
    tree_->addTopLevelItems(rows);
}

void ChangeHistoryDialog::fill_children(QTreeWidgetItem *row)
{
    // Only set rows are filled, and only once: expanding a filled row again adds nothing. The item
    // filter applies as it stands at that moment, and refilter rebuilds the rows when it changes.
    if (row->parent() || row->childCount() > 0)
        return;
    const SetView &set = sets_[row->data(0, Qt::UserRole).toInt()];
    for (int r : set.items) {
        if (!item_shown(r))
            continue;
        const QJsonObject &o = log_.full(r);
        const QString value = text_of(o, "value");
        QString after = in_words(o, value, true);
        // The stored value is added in brackets when the display differs from it, e.g. "On [1]". A
        // value shown only with its unit appended, such as "12.5 V" from "12.5", gets no brackets.
        if (!value.isEmpty() && after != value && !after.startsWith(value + QLatin1Char(' ')))
            after += QStringLiteral(" [%1]").arg(value);
        const QString outcome_word = text_of(o, "outcome");
        QString outcome = outcome_word;
        const QString reason =
            outcome_word == QLatin1String("confirmed") ? QString() : outcome_reason(o);
        if (!reason.isEmpty())
            outcome += QStringLiteral(": ") + reason;
        const QString item = text_of(o, "item");
        const bool changed = changes_value(o);
        auto *child = new QTreeWidgetItem(
            {text_of(o, "time"),
             item.isEmpty() ? text_of(o, "name")
                            : QStringLiteral("%1 %2").arg(item, text_of(o, "name")),
             in_words(o, text_of(o, "before"), false), after, outcome});
        // The values that changed stand out; those written as they were
        // step back.
        QFont font = child->font(3);
        if (changed) {
            font.setBold(true);
            child->setFont(3, font);
        } else {
            // Rows written with the value the processor already held are greyed in the Change,
            // Before and After columns, and After says so.
            for (int c : {1, 2, 3})
                child->setForeground(c, palette().brush(QPalette::Disabled, QPalette::Text));
            child->setText(3, tr("%1 (unchanged)").arg(after));
        }
        for (int c = 0; c < 5; ++c)
            child->setToolTip(c, child->text(c));
        // Keeps whether the write changed the value on the row itself, beside the displayed font
        // and colour.
        child->setData(0, Qt::UserRole + 1, changed);
        row->addChild(child);
    }
    // Notes follow the items, in the order they are in the file; the item filter does not apply to
    // them.
    for (int r : set.notes) {
        const QJsonObject &o = log_.records[r].data;
        row->addChild(
            new QTreeWidgetItem({text_of(o, "time"), tr("Note: %1").arg(text_of(o, "text")),
                                 QString(), QString(), QString(), text_of(o, "user")}));
    }
}

// Exports the sets shown in the tree, newest first, whether or not they are expanded, and applies
// the item filter to their items again. Serial, change kind, user, level and port come from the
// set header. Lines end in CRLF, the last line included.
QByteArray ChangeHistoryDialog::csv() const
{
    QStringList lines{QStringLiteral("time,serial,change,item,name,before,value,engineering,"
                                     "outcome,reason,user,level,port,unit")};
    for (int t = 0; t < tree_->topLevelItemCount(); ++t) {
        const SetView &set = sets_[tree_->topLevelItem(t)->data(0, Qt::UserRole).toInt()];
        const QJsonObject &h = log_.records[set.header].data;
        for (int r : set.items) {
            if (!item_shown(r))
                continue;
            const QJsonObject &o = log_.full(r);
            QStringList f;
            for (const QString &v :
                 {text_of(o, "time"), text_of(h, "serial"), text_of(h, "kind"), text_of(o, "item"),
                  text_of(o, "name"), text_of(o, "before"), text_of(o, "value"),
                  text_of(o, "engineering"), text_of(o, "outcome"), text_of(o, "reason"),
                  text_of(h, "user"), text_of(h, "level"), text_of(h, "port"), text_of(o, "unit")})
                f << csv_field(v);
            lines << f.join(QLatin1Char(','));
        }
    }
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

bool ChangeHistoryDialog::add_note(const QString &set, const QString &text)
{
    const QJsonObject note{{QStringLiteral("type"), QStringLiteral("note")},
                           {QStringLiteral("set"), set},
                           {QStringLiteral("time"), history::utc_now()},
                           {QStringLiteral("user"), login_name()},
                           {QStringLiteral("text"), text}};
    QString error;
    // The note is appended to the current processor's file under the given set id. On failure
    // nothing changes, and the reason is shown.
    if (!store_.append(serials_->currentText(), {note}, &error)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The note was not added."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        plain_text::set_informative_text(&box, error);
        box.exec();
        return false;
    }
    // Re-reading makes the note appear, but it also rebuilds the tree collapsed.
    reload();
    return true;
}

void ChangeHistoryDialog::note_clicked()
{
    QTreeWidgetItem *row = tree_->currentItem();
    // A selected item or note stands for the set above it. With nothing selected there is no set,
    // and nothing happens.
    while (row && row->parent())
        row = row->parent();
    if (!row)
        return;
    const SetView &set = sets_[row->data(0, Qt::UserRole).toInt()];
    bool ok = false;
    const QString text = QInputDialog::getMultiLineText(
        this, tr("Add Note"), tr("Note to this change set:"), QString(), &ok);
    // A cancelled dialog, or a note that is empty or only whitespace, adds nothing; otherwise the
    // note is stored trimmed.
    if (ok && !text.trimmed().isEmpty())
        add_note(log_.records[set.header].set(), text.trimmed());
}

void ChangeHistoryDialog::export_clicked()
{
    const QString name = file_dialogs::save_name(this, file_dialogs::Kind::Recording,
                                                 tr("Export CSV"), tr("CSV Files (*.csv)"));
    if (name.isEmpty())
        return;
    // By the rule every file a user names follows (links, whole or not at all).
    const QByteArray bytes = csv();
    QString error;
    if (!safe_file::write_user_file(
            name, [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); }, &error)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The file was not written."),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        plain_text::set_informative_text(&box, error);
        box.exec();
    }
}

std::unique_ptr<QTextDocument> ChangeHistoryDialog::sheet(const QTreeWidgetItem *row) const
{
    // The sheet covers every item of the set, whatever the item filter. Its table is a heading row
    // plus one row per item.
    const SetView &set = sets_[row->data(0, Qt::UserRole).toInt()];
    const QJsonObject &h = log_.records[set.header].data;
    auto doc = std::make_unique<QTextDocument>();
    doc->setMetaInformation(QTextDocument::DocumentTitle,
                            tr("As found / as left, serial number %1, %2")
                                .arg(text_of(h, "serial"), text_of(h, "time")));
    QTextCursor cursor(doc.get());
    // Everything from the file goes in as plain text.
    QTextCharFormat title;
    title.setFontWeight(QFont::Bold);
    title.setFontPointSize(14);
    cursor.insertText(tr("As found / as left"), title);
    cursor.insertBlock();
    QTextCharFormat plain;
    const QStringList lines{
        tr("Serial number: %1   Processor serial number: %2   Tag: %3")
            .arg(text_of(h, "serial"), text_of(h, "processor_serial"), text_of(h, "tag")),
        tr("Change: %1").arg(text_of(h, "kind")) +
            (text_of(h, "file").isEmpty()
                 ? QString()
                 : tr(" from %1 (SHA-256 %2)").arg(text_of(h, "file"), text_of(h, "file_sha256"))),
        tr("Time (UTC): %1   User: %2   Level: %3   Port: %4")
            .arg(text_of(h, "time"), text_of(h, "user"), text_of(h, "level"), text_of(h, "port")),
        tr("Outcome: %1").arg(totals_text(h.value(QLatin1String("totals")).toObject())),
        log_.records[set.header].trusted ? QString()
                                         : tr("This record is past the point from which the "
                                              "history cannot be trusted."),
        program_version_text()};
    // Empty lines are left out, so the trust warning appears only for a set past the point from
    // which the history cannot be trusted.
    for (const QString &line : lines)
        if (!line.isEmpty()) {
            cursor.insertText(line, plain);
            cursor.insertBlock();
        }
    QTextTable *table = cursor.insertTable(set.items.size() + 1, 4);
    const QStringList heads{tr("Setting"), tr("As found"), tr("As left"), tr("Outcome")};
    for (int c = 0; c < heads.size(); ++c)
        table->cellAt(0, c).firstCursorPosition().insertText(heads[c], title);
    for (int i = 0; i < set.items.size(); ++i) {
        const QJsonObject &o = log_.full(set.items[i]);
        const QString written = in_words(o, text_of(o, "value"), true);
        const QString before = in_words(o, text_of(o, "before"), false);
        const QString outcome = text_of(o, "outcome");
        // What the processor was left with: the written value only where the
        // read-back confirmed it.
        const QString left =
            outcome == QLatin1String("confirmed")   ? written
            : outcome == QLatin1String("not taken") ? in_words(o, text_of(o, "read_back"), false)
            : outcome == QLatin1String("refused")   ? before
                                                    : tr("%1 (not confirmed)").arg(written);
        const QString reason =
            outcome == QLatin1String("confirmed") ? QString() : outcome_reason(o);
        const QStringList cells{text_of(o, "name"), before, left,
                                reason.isEmpty() ? outcome
                                                 : outcome + QStringLiteral(": ") + reason};
        for (int c = 0; c < cells.size(); ++c)
            table->cellAt(i + 1, c).firstCursorPosition().insertText(cells[c], plain);
    }
    return doc;
}

void ChangeHistoryDialog::sheet_clicked(bool pdf)
{
    QTreeWidgetItem *row = tree_->currentItem();
    // The sheet is made for the set of the selected row, or of its parent when a child is
    // selected; with nothing selected, nothing happens.
    while (row && row->parent())
        row = row->parent();
    if (!row)
        return;
    std::unique_ptr<QTextDocument> doc = sheet(row);
    if (pdf) {
        QString name = file_dialogs::save_name(
            this, file_dialogs::Kind::Sheet, tr("As Found / As Left PDF"), tr("PDF Files (*.pdf)"));
        // A name without a suffix gets ".pdf". A cancelled dialog gives an empty name, and nothing
        // is written.
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".pdf");
        QString error;
        if (!name.isEmpty() && !write_sheet_pdf(doc.get(), name, &error)) {
            QMessageBox box(QMessageBox::Warning, windowTitle(), tr("The file was not written."),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            plain_text::set_informative_text(&box, error);
            box.exec();
        }
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // The sheet goes to the printer only when the print dialog is accepted.
    if (dialog.exec() == QDialog::Accepted)
        print_sheet(doc.get(), &printer);
}
