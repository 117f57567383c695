/*
 * SettingsPage connects the form's settings tabs to the processor session. The constructor builds
 * the field bindings and one TabController per tab, then wires the Save and calculate buttons
 * before installing the field guards. start() turns on reading and subscribes to itemArrived. Each
 * arriving item passes through itemUpdated(), which fills the bound fields, hands special display
 * rows to the tab that owns them and forwards live values. Each Save runs through save(): it opens
 * a session action, lets the tab's controller queue the writes, records refused fields and hands
 * the report to SaveMessages, which reports the outcome once the action finishes.
 */
#include "settings_page.h"

#include "change_recorder.h"
#include "field_binding.h"
#include "field_captions.h"
#include "field_provenance.h"
#include "item_validators.h"
#include "log_categories.h"
#include "processor_session.h"
#include "save_messages.h"
#include "tab_controllers.h"
#include "ui_mainwindowclass.h"
#include "write_guard.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTime>

using namespace fields;

namespace {

// The array is indexed by tab index, so its order must match the fields:: tab constants and the
// `saves` buttons in connect_widgets().
const char *const save_names[TAB_COUNT] = {"Main Save",       "Input Save",    "Output Save",
                                           "Density Save",    "Sampling Save", "Meter Proving Save",
                                           "LCD Display Save"};

} // namespace

SettingsPage::SettingsPage(QMainWindow *window, Ui::MainWindowClass &form,
                           ProcessorSession *session)
    : QObject(window), window_(window), ui_(&form), session_(session),
      debug_tab_page_(form.debug_tab), field_provenance_(new FieldProvenance(this)),
      fields_(std::make_unique<FieldBindings>(window, form.debug_tab, field_provenance_, session))
{
    // Before the guards: a field's own handlers run first, as they did when
    // the form connected them by name.
    connect_widgets();
    install_field_guards();
}

SettingsPage::~SettingsPage()
{
    // The controllers hold the bindings and the unit lists: they go first,
    // not with the page's children after its members.
    for (TabController *&tab : tabs_) {
        // The slot is nulled so the array never holds a deleted controller during the rest of
        // destruction.
        delete tab;
        tab = nullptr;
    }
}

void SettingsPage::start()
{
    // started_ gates read_back(), forget_processor_values() and opening a session action in
    // save(); before start() they do nothing, or Save queues without an action.
    started_ = true;
    fields_->start();
    connect(session_, &ProcessorSession::itemArrived, this, &SettingsPage::itemUpdated);
}

void SettingsPage::connect_widgets()
{
    // Switching tabs reads the new tab from the processor and keeps the user's unsaved edits,
    // because open_tab() passes keep_edits true.
    connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &SettingsPage::open_tab);
    FieldBindings &f = *fields_;
    // These four are also kept in their own members, for controller_for() and the K0 calculation;
    // Sampling and Meter Proving use the plain TabController.
    main_tab_ = new MainTab(f, ui_->main_save, this);
    output_tab_ = new OutputTab(f, units_, ui_->output_save, this);
    density_tab_ = new DensityTab(f, ui_->density_save, this);
    lcd_tab_ = new LcdTab(f, units_, this);
    tabs_[fields::MAIN] = main_tab_;
    tabs_[fields::INPUT] = new InputTab(f, ui_->input_save, this);
    tabs_[fields::OUTPUT] = output_tab_;
    tabs_[fields::DENSITY] = density_tab_;
    // The Sampling tab's Save button is the form's configuration_save.
    tabs_[fields::SAMPLING] = new TabController(fields::SAMPLING, f, ui_->configuration_save, this);
    tabs_[fields::METER_PROVING] =
        new TabController(fields::METER_PROVING, f, ui_->meter_proving_save, this);
    tabs_[fields::LCD] = lcd_tab_;

    // The order matches save_names and the tab indices; the lambda captures `index` by value, so
    // each button saves its own tab.
    QPushButton *const saves[TAB_COUNT] = {
        ui_->main_save,          ui_->input_save,         ui_->output_save,     ui_->density_save,
        ui_->configuration_save, ui_->meter_proving_save, ui_->lcd_display_save};
    for (int index = 0; index < TAB_COUNT; ++index)
        connect(saves[index], &QPushButton::clicked, this, [this, index] { save(index); });
    connect(ui_->k0_offset_calculate, &QPushButton::clicked, this, &SettingsPage::calculate_k0);
    connect_debug_tab();
}

TabController *SettingsPage::controller_for(Show show) const
{
    // Display kinds that need more than their own field are routed to their tab; nullptr makes
    // itemUpdated() let the row's own binding show the text.
    switch (show) {
    case Show::MeterType:
        return main_tab_;
    case Show::OutputRecord:
    case Show::AlarmSource:
    case Show::AlarmLimit:
        return output_tab_;
    case Show::LcdInterval:
    case Show::LcdLine:
        return lcd_tab_;
    default:
        return nullptr;
    }
}

int SettingsPage::user_level() const
{
    // With no level callback set, saves run at USER level.
    return level ? level() : int(USER);
}

QStatusBar *SettingsPage::statusBar() const
{
    return window_->statusBar();
}

int SettingsPage::current_tab() const
{
    return ui_->tabWidget->currentIndex();
}

QWidget *SettingsPage::find(const QString &object_name) const
{
    return fields_->any_widget(object_name);
}

// ---------------------------------------------------------------------------

void SettingsPage::itemUpdated(int id)
{
    const QString text = session_->text(id);
    // Nothing set here is the user's.
    FieldProvenance::Filling filling(field_provenance_);
    // The same list is walked twice: first to take the new value, then to mark the
    // processor-rendered fields as refilled.
    const QVector<FieldBinding *> &filled = fields_->of_item(id);
    for (FieldBinding *field : filled)
        field->arrived(id);

    // The Debug tab echoes whatever item its address names (0 when empty).
    if (id == ui_->test_address->text().toInt(nullptr, 10))
        ui_->test_value->setText(text);

    // The date and clock labels are refreshed on every arriving item, in month/day/year form with
    // leading zeros and on a 24-hour clock.
    ui_->DisplayDateLabel->setText(QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
    ui_->DisplayClockLcdValue->display(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));

    // Only items listed as display rows get a special presentation; other ids stop at the bound
    // fields and the Debug echo.
    if (const DisplayRow *row = display_row(id)) {
        if (TabController *tab = controller_for(row->show))
            tab->show_reply(*row, text);
        else if (FieldBinding *field = (*fields_)[row->widget])
            field->show(row->show, text);
    }

    // What the fields show now is the processor's value as rendered; the
    // user's values stay as they are.
    for (FieldBinding *field : filled)
        if (field->from_processor(id) && !field->is_typed())
            field->refilled();

    // The run's own values reach the recording, the trend and the plot
    // through its live session; the frames show every value that comes.
    for (const LiveValue &live : live_values)
        if (live.id == id)
            emit liveValue(id, text);
}

// The three read-back entry points differ only in the batch and in keep_edits. This one overwrites
// unsaved edits with the processor's values, while open_tab() and read_tab() keep them.
void SettingsPage::show_processor_values(int index)
{
    read_back(index, nullptr, false);
}

void SettingsPage::open_tab(int index)
{
    read_back(index, nullptr, true);
}

void SettingsPage::read_tab(int index, ReadBatch *batch)
{
    read_back(index, batch, true);
}

void SettingsPage::read_back(int index, ReadBatch *batch, bool keep_edits)
{
    // Nothing is read before start() or while the port is closed, and an out-of-range tab index is
    // ignored.
    if (!started_ || !session_->port_open())
        return;
    if (index < 0 || index >= TAB_COUNT)
        return;
    tabs_[index]->read_back(batch, keep_edits);
}

int SettingsPage::forget_processor_values()
{
    // Before the start nothing has been read, and the form's own start
    // values stay.
    if (!started_)
        return 0;

    FieldProvenance::Filling filling(field_provenance_);
    // The count is taken before forget_all() clears the marks it counts.
    const int dropped = field_provenance_->typed_count();
    field_provenance_->forget_all();
    emit processorForgotten();
    // Every field bound to a display row's item loses its refusal mark and is blanked, so no old
    // processor value or old refusal is left showing.
    for (const DisplayRow &row : display_rows()) {
        for (FieldBinding *field : fields_->of_item(row.id)) {
            clear_refusal(field->widget());
            field->blank();
        }
    }
    for (TabController *tab : tabs_)
        tab->forget();

    // Tab 0 is always read again, and then the shown tab unless it is tab 0, which has just been
    // read.
    show_processor_values(0);
    const int shown = current_tab();
    if (shown > 0 && shown < TAB_COUNT)
        show_processor_values(shown);
    // %n picks the singular or plural form from `dropped`.
    if (dropped > 0)
        statusBar()->showMessage(
            tr("%n unsaved edit(s) dropped: another processor may be on the line", "", dropped),
            30000);
    return dropped;
}

// ---------------------------------------------------------------------------

void SettingsPage::save_tab(int index, int level, bool read_back, SaveReport &report)
{
    if (index < 0 || index >= TAB_COUNT)
        return;
    if (!tabs_[index]->save(level, report))
        return; // a record that cannot be sent ends the Save here
    // The read-back is for the tab on screen, which need not be the tab that was saved.
    if (read_back)
        show_processor_values(current_tab());
}

QVector<int> SettingsPage::send(const guard::Plan &plan, SaveReport &report)
{
    return send_plan(plan, *fields_, report);
}

guard::FormState SettingsPage::form_state() const
{
    return fields_->form_state();
}

void SettingsPage::save(int index)
{
    if (index < 0 || index >= TAB_COUNT)
        return;
    // Without start() the report keeps its default action id, as no session action is opened.
    SaveReport report;
    const QString what = tr(save_names[index]);
    SaveMessages *messages = SaveMessages::of(this);
    if (started_)
        report.action = session_->begin_action(what);
    // While an upload runs (callback set and returning true) the Save skips its read-back.
    save_tab(index, user_level(), !(upload_running && upload_running()), report);
    record_refused(report);
    // track() files the action before close_action(), so an outcome reported while the action
    // closes still finds its entry.
    messages->track(index, what, report);
    // Every write is queued: the outcome follows when each has one.
    if (started_)
        session_->close_action(report.action);
}

// ---------------------------------------------------------------------------

bool SettingsPage::recalculate_k0(SaveReport *refused)
{
    // The density tab does the calculation; on failure `refused` names the inputs that are not
    // numbers.
    return density_tab_->calculate_k0(refused);
}

void SettingsPage::calculate_k0()
{
    SaveReport refused;
    if (density_tab_->calculate_k0(&refused))
        return;
    // The reasons stay on the status bar for 20 seconds and also go to the debug log.
    const QString text = tr("K0 not calculated: %1").arg(refused.details());
    statusBar()->showMessage(text, 20000);
    qCDebug(lcTabs, "%s", qPrintable(text));
}

QWidget *SettingsPage::field(const char *object_name) const
{
    return fields_->any_widget(object_name);
}

QString SettingsPage::field_caption(const QString &object_name) const
{
    return field_caption_with_element(this, object_name);
}

void SettingsPage::name_next_changes(const QString &kind, const QString &file)
{
    // Without a recorder for this session, nothing is described.
    history::ChangeRecorder *recorder = history::ChangeRecorder::of(session_);
    if (!recorder)
        return;
    QByteArray sha;
    // An empty file name gives no path and no hash; a file that cannot be opened or read gives the
    // path with an empty hash.
    if (!file.isEmpty()) {
        QFile f(file);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && hash.addData(&f))
            sha = hash.result().toHex();
    }
    recorder->describe(kind, file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath(), sha);
}

void SettingsPage::record_refused(const SaveReport &report)
{
    // Each left-out field is recorded under the Save's action id by its caption, with its reason;
    // with no recorder nothing is recorded.
    if (history::ChangeRecorder *recorder = history::ChangeRecorder::of(session_))
        for (const auto &entry : report.entries())
            recorder->refused(report.action, ::field_caption(this, entry.first), entry.second);
}
