/*
 * Shows a configuration file beside the values read from the connected processor, row by row. The
 * user can upload the differing values, read again the rows that got no reply, or save the
 * processor's values as a new file. The constructor fills the table from the file alone, and
 * start() launches a ProcessorReading whose finished signal goes to reading_finished, or to
 * read_again_finished while reading_again_ is set. Each step that changes the item ids held in
 * known_ rebuilds rows_ with configuration::compare, then calls show_rows and update_buttons.
 * Upload results are kept in outcomes_ by element; they override a row's status and colour and
 * feed the summary line.
 */
#include "compare_dialog.h"

#include "configuration_commands.h"
#include "configuration_file.h"
#include "file_dialogs.h"
#include "plain_text.h"
#include "settings_tabs.h"
#include "tab_tables.h"

using configuration::CompareRow;
using configuration::count_rows;
using configuration::RowState;

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Row tints: one for a differing value or any upload outcome except Confirmed, one for a row
// without the processor's value, and one for a confirmed upload.
const QColor DIFFERS_COLOR(255, 214, 214);
const QColor NO_REPLY_COLOR(255, 240, 190);
const QColor CONFIRMED_COLOR(214, 240, 214);

// A FileOnly row gets an empty status.
QString state_text(RowState state)
{
    switch (state) {
    case RowState::Same:
        return QObject::tr("same");
    case RowState::Differs:
        return QObject::tr("differs");
    case RowState::NotInFile:
        return QObject::tr("not in the file");
    case RowState::NoReply:
        return QObject::tr("no reply");
    case RowState::NotHeld:
        return QObject::tr("not held by the processor");
    case RowState::Unused:
        return QObject::tr("not used: screen off in the file");
    case RowState::FileOnly:
        break;
    }
    return QString();
}

// Cells are selectable but not editable. The tooltip carries the full text because the table does
// not wrap and long values may be cut off.
QTableWidgetItem *text_item(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setToolTip(text); // shown as plain text, as every tooltip
    return item;
}

} // namespace

CompareDialog::CompareDialog(ConfigurationCommands &commands, const configuration::File &file,
                             QWidget *parent)
    : QDialog(parent), commands_(commands), file_(file), reading_(commands), upload_(commands)
{
    setWindowTitle(tr("Compare with Configuration"));

    source_label_ = new QLabel(this);
    source_label_->setTextFormat(Qt::PlainText); // a file name, a port name
    source_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    source_label_->setWordWrap(true);
    summary_label_ = new QLabel(this);
    summary_label_->setTextFormat(Qt::PlainText);
    summary_label_->setWordWrap(true);
    differences_only_ = new QCheckBox(tr("Show differences only"), this);

    // Columns are addressed through the SectionColumn to StatusColumn constants. show_rows tints a
    // row by looping from the first constant to the last, so they have to stay contiguous.
    table_ = new QTableWidget(0, 5, this);
    table_->setHorizontalHeaderLabels(
        {tr("Section"), tr("Element"), tr("File"), tr("Processor"), tr("Status")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    QHeaderView *header = table_->horizontalHeader();
    header->setSectionResizeMode(SectionColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(ElementColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(FileColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ProcessorColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(StatusColumn, QHeaderView::ResizeToContents);

    auto *buttons = new QDialogButtonBox(this);
    upload_button_ = buttons->addButton(tr("Upload differences"), QDialogButtonBox::ActionRole);
    save_button_ = buttons->addButton(tr("Save processor as…"), QDialogButtonBox::ActionRole);
    read_again_button_ = buttons->addButton(tr("Read again"), QDialogButtonBox::ActionRole);
    read_again_button_->setObjectName(QStringLiteral("compare_read_again"));
    read_again_button_->setAutoDefault(false);
    // Only Close is the default button; the action buttons have autoDefault turned off so that
    // Enter never starts an upload, a read or a save.
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setDefault(true);
    upload_button_->setAutoDefault(false);
    save_button_->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(source_label_);
    layout->addWidget(summary_label_);
    layout->addWidget(differences_only_);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);
    resize(900, 620);

    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(upload_button_, &QPushButton::clicked, this, &CompareDialog::upload_differences);
    connect(save_button_, &QPushButton::clicked, this, &CompareDialog::save_processor_as);
    connect(differences_only_, &QCheckBox::toggled, this, &CompareDialog::show_rows);
    connect(read_again_button_, &QPushButton::clicked, this, &CompareDialog::read_again);
    // One ProcessorReading serves both the first read and Read again, and the reading_again_ flag
    // decides which handler takes its finished signal.
    connect(&reading_, &ProcessorReading::finished, this, [this] {
        if (reading_again_)
            read_again_finished();
        else
            reading_finished();
    });
    // While reading, summary() returns the label text unchanged, so this progress line stays until
    // the read ends.
    connect(&reading_, &ProcessorReading::progress, this, [this](int answered, int expected) {
        summary_label_->setText(
            tr("Reading the processor… %1 of %2 items").arg(answered).arg(expected));
    });
    connect(&upload_, &DifferenceUpload::finished, this, &CompareDialog::upload_finished);

    // Before any read the file is compared with no processor values, so the table shows the file
    // alone until start() has been called and the read has finished.
    rows_ = configuration::compare(file_, nullptr);
    show_rows();
    update_buttons();
}

void CompareDialog::start()
{
    QString source = tr("File: %1").arg(QDir::toNativeSeparators(file_.path));
    if (commands_.processor_connected())
        source += QLatin1Char('\n') + tr("Processor on %1").arg(commands_.port_text());
    source_label_->setText(source);
    // When the read cannot start, its finish is handled at once. The dialog then settles on the
    // file alone and still emits ready.
    if (!reading_.start())
        reading_finished();
    update_buttons();
}

// The processor column is shown only if at least one item arrived. no_answer_ tells a silent
// connected processor apart from no connection, and summary words the two cases differently.
void CompareDialog::reading_finished()
{
    known_ = reading_.arrived();
    processor_shown_ = !known_.isEmpty();
    no_answer_ = commands_.processor_connected() && known_.isEmpty();
    if (processor_shown_) {
        const auto values = window_processor_values(commands_, file_.values, known_);
        rows_ = configuration::compare(file_, &values);
    }
    show_rows();
    update_buttons();
    emit ready();
}

// A row is unconfirmed when it still has no processor value and the last upload wrote it but got
// no reply to the read-back.
bool CompareDialog::unconfirmed(const CompareRow &row) const
{
    if (row.state != RowState::NoReply)
        return false;
    const auto outcome = outcomes_.constFind(row.element);
    return outcome != outcomes_.cend() && outcome->outcome == DifferenceUpload::Outcome::NoReply;
}

// Counts the NoReply rows that are not unconfirmed uploads. With 5 NoReply rows, 2 of them written
// without a read-back reply, 3 are not read and 2 not confirmed.
int CompareDialog::unread_count() const
{
    return count_rows(rows_, RowState::NoReply) - unconfirmed_count();
}

int CompareDialog::unconfirmed_count() const
{
    int n = 0;
    for (const CompareRow &row : rows_)
        if (unconfirmed(row))
            ++n;
    return n;
}

QString CompareDialog::summary() const
{
    QStringList parts;
    // Keeps the progress text during a read, so a call to show_rows does not replace it.
    if (reading())
        return summary_label_->text();
    if (!processor_shown_) {
        parts << (no_answer_ ? tr("The processor did not answer: the file is shown alone.")
                             : tr("No processor connected: the file is shown alone."));
    } else {
        const int differences = difference_count();
        const int unread = unread_count();
        const int unconfirmed = unconfirmed_count();
        const QString counted =
            differences == 1 ? tr("1 difference") : tr("%1 differences").arg(differences);
        // A row without the processor's value may differ as well: nothing
        // is called equal while one is missing.
        if (unread > 0 || unconfirmed > 0)
            parts << tr("%1, %2 not read, %3 not confirmed.")
                         .arg(counted)
                         .arg(unread)
                         .arg(unconfirmed);
        else
            parts << (differences == 0 ? tr("No differences.") : counted + QLatin1Char('.'));
        // Rows missing from the file are reported after the count sentence, whatever it says.
        const int missing = count_rows(rows_, RowState::NotInFile);
        if (missing > 0)
            parts << tr("%1 not in the file.").arg(missing);
    }
    if (!upload_summary_.isEmpty())
        parts << upload_summary_;
    if (!saved_to_.isEmpty())
        parts << tr("Processor saved as %1.").arg(QDir::toNativeSeparators(saved_to_));
    return parts.join(QLatin1Char(' '));
}

// Clears and refills the whole table from rows_ on each call. That is why it follows every change
// to rows_, outcomes_ or the filter checkbox.
void CompareDialog::show_rows()
{
    table_->setRowCount(0);
    const bool only_differences = differences_only_->isChecked();
    for (const CompareRow &row : rows_) {
        const auto outcome = outcomes_.constFind(row.element);
        const bool uploaded = outcome != outcomes_.cend();
        // With the filter on, the only rows kept are those that differ, those without the
        // processor's value, and those the last upload touched.
        if (only_differences && row.state != RowState::Differs && row.state != RowState::NoReply &&
            !uploaded)
            continue;
        const int r = table_->rowCount();
        table_->insertRow(r);
        table_->setItem(r, SectionColumn, text_item(configuration::section_title(row.section)));
        table_->setItem(r, ElementColumn, text_item(QString::fromLatin1(row.element->name)));
        table_->setItem(r, FileColumn,
                        text_item(row.in_file ? row.file_text : QStringLiteral("—")));
        QString processor;
        // FileOnly and NotHeld rows have no processor value, so their cell stays blank instead of
        // showing the dash used for an unanswered read.
        if (row.state == RowState::FileOnly || row.state == RowState::NotHeld)
            processor = QString();
        else if (row.processor.answered)
            processor = row.processor.shown;
        else
            processor = QStringLiteral("—");
        table_->setItem(r, ProcessorColumn, text_item(processor));

        QString status = state_text(row.state);
        QColor color;
        // An upload outcome replaces the compare status and has its detail appended. Every outcome
        // except Confirmed takes the differs tint.
        if (uploaded) {
            status = DifferenceUpload::outcome_text(outcome->outcome);
            if (!outcome->detail.isEmpty())
                status += QStringLiteral(": ") + outcome->detail;
            color = outcome->outcome == DifferenceUpload::Outcome::Confirmed ? CONFIRMED_COLOR
                                                                             : DIFFERS_COLOR;
        } else if (row.state == RowState::Differs) {
            color = DIFFERS_COLOR;
        } else if (row.state == RowState::NoReply) {
            color = NO_REPLY_COLOR;
        }
        table_->setItem(r, StatusColumn, text_item(status));
        // Rows with no tint keep the default background, since a default QColor is invalid.
        if (color.isValid())
            for (int c = SectionColumn; c <= StatusColumn; ++c)
                table_->item(r, c)->setBackground(color);
    }
    summary_label_->setText(summary());
}

void CompareDialog::update_buttons()
{
    // Every action stays disabled while a read or an upload runs.
    const bool busy = reading() || upload_running_;
    const bool connected = commands_.processor_connected();
    // The upload writes what Load Configuration would: only at the levels
    // that may load a configuration.
    const bool level_allows = commands_.tabs().user_level() <= fields::ADMINISTRATOR;
    const bool can_upload =
        !busy && connected && processor_shown_ && level_allows && difference_count() > 0;
    upload_button_->setEnabled(can_upload);
    // The tooltip gives the first failing reason in this order. When only a running read or upload
    // blocks the button, it is empty.
    upload_button_->setToolTip(!processor_shown_ ? tr("No processor values to compare with.")
                               : !level_allows
                                   ? tr("Uploading needs the Administrator or Factory level.")
                               : !connected ? tr("The processor is no longer connected.")
                               : difference_count() == 0 ? tr("Nothing differs.")
                                                         : QString());

    // This counts every NoReply row, including uploads whose read-back went unanswered, so Read
    // again retries those rows too.
    const int missing = count_rows(rows_, RowState::NoReply);
    read_again_button_->setEnabled(!busy && connected && processor_shown_ && missing > 0);
    read_again_button_->setToolTip(
        missing > 0
            ? tr("Reads the %n row(s) without a processor value, and no other.", "", missing)
            : tr("Every row has the processor's value."));

    // A file with a gap would load as a value nobody read.
    const bool complete = processor_shown_ && missing == 0;
    // Saving needs no live connection, only processor values for every row, since it writes what
    // was already read.
    save_button_->setEnabled(!busy && complete);
    save_button_->setToolTip(!processor_shown_ ? tr("No processor values to save.")
                             : !complete       ? tr("Some items were not read from the processor.")
                                               : QString());
}

void CompareDialog::upload_differences()
{
    // The enabled state is refreshed first, because the connection or the user level may have
    // changed since the button was last updated. The upload goes ahead only if the button is still
    // enabled.
    update_buttons();
    if (!upload_button_->isEnabled())
        return; // busy, nothing to write, or a level that may not load
    const int differences = difference_count();
    const QString question = differences == 1
                                 ? tr("Write the 1 differing value of %1 to the processor?")
                                       .arg(QDir::toNativeSeparators(file_.path))
                                 : tr("Write the %1 differing values of %2 to the processor?")
                                       .arg(differences)
                                       .arg(QDir::toNativeSeparators(file_.path));
    // No is the default answer, so pressing Enter declines the write.
    if (plain_text::message(this, QMessageBox::Question, tr("Upload differences"), question,
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
        return;

    // Outcomes of an earlier upload are dropped, so the table and summary show only this upload's
    // results.
    outcomes_.clear();
    upload_summary_.clear();
    upload_running_ = upload_.start(file_, rows_, known_);
    update_buttons();
    if (!upload_running_)
        upload_finished(); // nothing could be written; the results say why
    else
        summary_label_->setText(
            tr("Writing %1 items and reading them back…").arg(upload_.written().size()));
}

void CompareDialog::upload_finished()
{
    upload_running_ = false;
    // known_ is replaced by the ids the upload reports, and the rows are compared again with those
    // values.
    known_ = upload_.known();
    const auto values = window_processor_values(commands_, file_.values, known_);
    rows_ = configuration::compare(file_, &values);

    // Results are keyed by element, so a second result for the same element replaces the first.
    for (const DifferenceUpload::Result &result : upload_.results())
        outcomes_.insert(result.element, result);
    summarise_upload();
    show_rows();
    update_buttons();
    // Emitted only after the table, summary and buttons show the new state.
    emit uploaded();
}

// Counts the outcomes of the last upload, including changes made by read_again_finished. When all
// are confirmed the summary is one short sentence. Otherwise each nonzero kind is listed, for
// example "Upload: 3 confirmed, 1 not taken."
void CompareDialog::summarise_upload()
{
    int confirmed = 0, not_taken = 0, left_out = 0, no_reply = 0;
    for (const DifferenceUpload::Result &result : qAsConst(outcomes_)) {
        switch (result.outcome) {
        case DifferenceUpload::Outcome::Confirmed:
            ++confirmed;
            break;
        case DifferenceUpload::Outcome::NotTaken:
            ++not_taken;
            break;
        case DifferenceUpload::Outcome::LeftOut:
            ++left_out;
            break;
        case DifferenceUpload::Outcome::NoReply:
            ++no_reply;
            break;
        }
    }
    const int total = outcomes_.size();
    if (confirmed == total) {
        upload_summary_ = tr("Upload: every value confirmed (%1).").arg(total);
    } else {
        QStringList parts;
        parts << tr("%1 confirmed").arg(confirmed);
        if (not_taken)
            parts << tr("%1 not taken").arg(not_taken);
        if (left_out)
            parts << tr("%1 not written").arg(left_out);
        if (no_reply)
            parts << tr("%1 without reply to the read-back").arg(no_reply);
        upload_summary_ = tr("Upload: %1.").arg(parts.join(QStringLiteral(", ")));
    }
}

void CompareDialog::read_again()
{
    // Same guard as in upload_differences.
    update_buttons();
    if (!read_again_button_->isEnabled())
        return;
    // A row may stand for several items; each id is requested once even when rows share it.
    QVector<int> ids;
    for (const CompareRow &row : qAsConst(rows_))
        if (row.state == RowState::NoReply)
            for (int id : row.items)
                if (!ids.contains(id))
                    ids.append(id);
    // The flag takes the result of start_items, so it is set only when a read is under way.
    reading_again_ = reading_.start_items(ids);
    update_buttons();
}

void CompareDialog::read_again_finished()
{
    reading_again_ = false;
    // Newly arrived ids are added to known_, so values read earlier are kept.
    for (int id : reading_.arrived())
        known_.insert(id);
    const auto values = window_processor_values(commands_, file_.values, known_);
    rows_ = configuration::compare(file_, &values);
    // A write whose read-back was missing is confirmed, or found not taken,
    // by the value read now.
    bool changed = false;
    for (const CompareRow &row : qAsConst(rows_)) {
        auto outcome = outcomes_.find(row.element);
        if (outcome == outcomes_.end() || outcome->outcome != DifferenceUpload::Outcome::NoReply ||
            !row.processor.answered)
            continue;
        // values_agree checks the file text against the value now read. On a mismatch, the value
        // the processor holds becomes the outcome's detail.
        if (configuration::values_agree(*row.element, row.file_text, row.processor)) {
            outcome->outcome = DifferenceUpload::Outcome::Confirmed;
            outcome->detail.clear();
        } else {
            outcome->outcome = DifferenceUpload::Outcome::NotTaken;
            outcome->detail =
                DifferenceUpload::tr("the processor holds %1").arg(row.processor.shown);
        }
        changed = true;
    }
    // The upload summary is recounted only when some outcome changed.
    if (changed)
        summarise_upload();
    show_rows();
    update_buttons();
    // ready is emitted after the table and buttons are updated, as at the end of the first read.
    emit ready();
}

void CompareDialog::save_processor_as()
{
    // Same guard as in upload_differences.
    update_buttons();
    if (!save_button_->isEnabled())
        return;
    // When save_file_dialog is set, it supplies the path in place of the file dialog. An empty
    // path means the user cancelled.
    const QString path =
        save_file_dialog
            ? save_file_dialog()
            : file_dialogs::save_name(this, file_dialogs::Kind::Configuration,
                                      tr("Save Processor Configuration"), tr(".xml Files (*.xml)"));
    if (path.isEmpty())
        return;
    QMap<QString, QString> values;
    // Only elements the processor holds and answered are written. Each is keyed by element name
    // and stored in its file form rather than the displayed text.
    for (const CompareRow &row : rows_)
        if (row.processor.held && row.processor.answered)
            values.insert(QString::fromLatin1(row.element->name), row.processor.file_text);
    QString error;
    // On failure the error is shown and saved_to_ stays as it was, so the summary does not report
    // a save.
    if (!configuration::write(path, values, &error)) {
        plain_text::message(this, QMessageBox::Critical, tr("Save Processor Configuration"),
                            tr("The configuration could not be saved to %1:\n%2")
                                .arg(QDir::toNativeSeparators(path), error));
        return;
    }
    // Only the summary line is refreshed, since the rows themselves did not change.
    saved_to_ = path;
    summary_label_->setText(summary());
}
