/*
 * Runs the read-backs of a comparison or an upload through one ReadBatch per run. watch() resets
 * the expected and arrived sets and makes a fresh batch: its answered replies mark items as
 * arrived, and its finished signal ends the run. start() and start_items() call watch() first and
 * then queue reads into that batch. conclude() ends a run only once the batch is done and emits
 * finished once per run.
 */
#include "processor_reading.h"

#include "configuration_commands.h"
#include "field_provenance.h"
#include "processor_session.h"
#include "read_batch.h"
#include "settings_tabs.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimer>

namespace {

// A read without a reply is asked again so often before it counts as lost:
// on a line that loses a reply now and then, a comparison or an upload's
// read-back should not end with gaps that one more question fills.
constexpr int READ_RETRIES = 2;

// The order in which a configuration save reads the tabs, and then the
// Meter Proving tab.
constexpr int READ_ORDER[] = {0, 3, 1, 2, 4, 6, 5};

} // namespace

ProcessorReading::ProcessorReading(ConfigurationCommands &commands, QObject *parent)
    : QObject(parent), commands_(commands)
{
}

bool ProcessorReading::start()
{
    if (running_ || !commands_.processor_connected())
        return false;
    // The expected set is save_items, but the reads come from each tab's read_tab; replies for ids
    // outside that set are ignored in item_ended.
    const QVector<int> &ids = configuration::save_items();
    watch(QSet<int>(ids.begin(), ids.end()));
    for (int tab : READ_ORDER)
        commands_.tabs().read_tab(tab, batch_);
    // If the tabs queued nothing, the batch is already done and will not signal, so conclude is
    // posted instead.
    if (batch_->done())
        QTimer::singleShot(0, this, &ProcessorReading::conclude);
    return true;
}

bool ProcessorReading::start_items(const QVector<int> &ids)
{
    if (running_ || !commands_.processor_connected() || ids.isEmpty())
        return false;
    watch(QSet<int>(ids.begin(), ids.end()));
    FieldProvenance *provenance = commands_.tabs().provenance();
    FieldProvenance::Filling filling(provenance);
    for (int id : ids) {
        for (const char *name : configuration::fields_of_item(id)) {
            QWidget *field = commands_.tabs().field(name);
            if (provenance)
                provenance->forget(field);
            if (auto *edit = qobject_cast<QLineEdit *>(field))
                edit->clear();
            else if (auto *date = qobject_cast<QDateEdit *>(field))
                date->QAbstractSpinBox::clear();
        }
        // Each id is asked up to READ_RETRIES more times before the batch counts it as lost.
        batch_->read(id, READ_RETRIES);
    }
    return true;
}

void ProcessorReading::watch(const QSet<int> &expected)
{
    expected_ = expected;
    arrived_.clear();
    running_ = true;
    // Deleting the previous batch drops its connections, so a late reply from an earlier run
    // cannot mark items of this one.
    delete batch_;
    batch_ = new ReadBatch(commands_.session(), this);
    connect(batch_, &ReadBatch::ended, this, [this](int id, RequestOutcome outcome) {
        // Only answered reads count; a lost reply leaves its id out of arrived, which callers
        // treat as no reply.
        if (outcome == RequestOutcome::Answered)
            item_ended(id);
    });
    connect(batch_, &ReadBatch::finished, this, &ProcessorReading::conclude);
    emit progress(0, expected_.size());
}

void ProcessorReading::item_ended(int id)
{
    // Retries can answer an id twice and ids outside the run can arrive, so both are skipped and
    // progress never exceeds expected.
    if (!running_ || !expected_.contains(id) || arrived_.contains(id))
        return;
    arrived_.insert(id);
    emit progress(arrived_.size(), expected_.size());
}

void ProcessorReading::conclude()
{
    // The batch's finished signal and a posted conclude can both arrive; running_ makes the second
    // one do nothing.
    if (!running_ || (batch_ && !batch_->done()))
        return;
    running_ = false;
    emit finished();
}

// ---------------------------------------------------------------------------

QMap<QString, QString> form_texts(const guard::FormState &form)
{
    QMap<QString, QString> texts;
    for (const configuration::Element &element : configuration::elements())
        texts.insert(QString::fromLatin1(element.name), form.value(element.field).text);
    return texts;
}

QMap<QString, configuration::ProcessorValue>
window_processor_values(const ConfigurationCommands &commands,
                        const QMap<QString, QString> &reference, const QSet<int> &arrived)
{
    // The values are computed from the session's store, in the units of `reference`, and only for
    // the ids in `arrived`.
    return configuration::processor_values(commands.session()->store(), reference, arrived);
}
