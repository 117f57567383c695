#include "access_password.h"
#include "field_table.h"
#include "mainwindow.h"
#include "password_check.h"
#include "password_prompt.h"
#include "plain_text.h"
#include "processor_session.h"
#include "ui_mainwindowclass.h"
#include "write_plan.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <initializer_list>

namespace {

struct LevelField {
    QPointer<QWidget> widget;
    int level;
};

// The form's settings fields that some level may not change, looked up
// once: the level is applied twice a second.
class LevelFields : public QObject {
    Q_OBJECT

public:
    static LevelFields *of(MainWindow *window)
    {
        if (auto *existing =
                window->findChild<LevelFields *>(QString(), Qt::FindDirectChildrenOnly))
            return existing;
        return new LevelFields(window);
    }

    QVector<LevelField> entries;

private:
    explicit LevelFields(MainWindow *window) : QObject(window)
    {
        for (const fields::Field &field : fields::field_table())
            if (field.level != fields::USER)
                entries.append(
                    {window->findChild<QWidget *>(QLatin1String(field.name)), field.level});
    }
};

void set_enabled(std::initializer_list<QWidget *> widgets, bool enabled)
{
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
}

// The radio buttons go back to the level in force after a prompt that
// changed nothing, rather than pretending to have switched.
void show_level_in_force(MainWindow *window)
{
    Ui::MainWindowClass *form = window->ui();
    if (window->factory_mode() || window->access_level() == 0)
        form->access_factory->setChecked(true);
    else if (window->access_level() == 1)
        form->access_admin->setChecked(true);
    else
        form->access_user->setChecked(true);
}

void set_level_buttons_enabled(MainWindow *window, bool enabled)
{
    Ui::MainWindowClass *form = window->ui();
    set_enabled({form->access_factory, form->access_admin, form->access_user}, enabled);
}

QString level_title(int level)
{
    return level == access_password::Factory ? QObject::tr("Factory")
                                             : QObject::tr("Administrator");
}

} // namespace

PasswordPrompt::PasswordPrompt(int level, bool after_wrong, QWidget *parent)
    : QInputDialog(parent), level_(level)
{
    setObjectName(QStringLiteral("password_prompt"));
    const QString name = level_title(level);
    setWindowTitle(tr("%1 Password").arg(name));
    setInputMode(QInputDialog::TextInput);
    setTextEchoMode(QLineEdit::Password);
    QString label = tr("Password for the %1 level:").arg(name);
    if (after_wrong)
        label = tr("Wrong password: the %1 level stays closed.\nTry again, or Cancel.").arg(name) +
                QStringLiteral("\n\n") + label;
    setLabelText(label);
    // Wide enough for its title beside the window manager's buttons: no
    // "Enter … sword".
    QFont title_font = font();
    title_font.setBold(true);
    setMinimumWidth(QFontMetrics(title_font).horizontalAdvance(windowTitle()) * 3 / 2 + 160);
}

bool MainWindow::check_password(int level, const QString &typed)
{
    if (level != access_password::Factory && level != access_password::Administrator)
        return false;
    return access_password::proved_level(password_check_->override_file,
                                         access_password::Level(level), typed) >= 0;
}

void MainWindow::ask_password(int level, bool checked)
{
    Q_UNUSED(checked);
    // One check at a time; the buttons are disabled meanwhile, this only
    // catches a click that was already on its way.
    if (password_check_->running()) {
        show_level_in_force(this);
        return;
    }
    const access_password::Lookup lookup =
        password_check_->override_file.hash_for(access_password::Level(level));
    if (!lookup.refusal.isEmpty()) {
        // Told in place of the prompt: no password could open the level.
        show_level_in_force(this);
        qWarning("%s", qPrintable(lookup.refusal));
        plain_text::message(this, QMessageBox::Warning, tr("Access Level"), lookup.refusal);
        return;
    }

    PasswordPrompt prompt(level, false, this);
    const bool accepted = prompt.exec() == QDialog::Accepted;
    // The level in force stays shown until the check has said yes.
    show_level_in_force(this);
    if (!accepted)
        return;
    check_typed_password(level, prompt.textValue());
}

void MainWindow::check_typed_password(int level, const QString &typed)
{
    set_level_buttons_enabled(this, false);
    setCursor(Qt::BusyCursor);
    password_check_->start(level, typed);
}

void MainWindow::password_checked(int level, bool accepted)
{
    unsetCursor();
    set_level_buttons_enabled(this, true);
    if (!accepted) {
        // Told in the prompt, which asks again; Cancel leaves the level as
        // it is.
        auto *retry = new PasswordPrompt(level, true, this);
        retry->setAttribute(Qt::WA_DeleteOnClose);
        connect(retry, &QDialog::accepted, this, [this, retry, level] {
            if (password_check_->running())
                return;
            check_typed_password(level, retry->textValue());
        });
        retry->open();
        return;
    }
    if (level == 0) {
        factory_mode_ = true;
        access_level_ = 0;
        ui_->access_factory->setChecked(true);
    } else {
        factory_mode_ = false;
        access_level_ = 1;
        ui_->access_admin->setChecked(true);
    }
    apply_access_level(level);
}

void MainWindow::on_access_factory_clicked(bool checked)
{
    ask_password(0, checked);
}

void MainWindow::on_access_admin_clicked(bool checked)
{
    ask_password(1, checked);
}

void MainWindow::on_access_user_clicked(bool checked)
{
    if (!checked)
        return;
    if (password_check_->running()) {
        show_level_in_force(this);
        return;
    }
    factory_mode_ = false;
    access_level_ = 2;
    ui_->access_user->setChecked(true);
    // A lower level takes effect at once, whatever is queued: what it may
    // not change must not stay open until the line is idle. Save buttons
    // a save still in flight has disabled stay so until the queue is
    // empty, as they would at any level.
    QList<QWidget *> busy;
    if (line_ && line_->queue_length() > 0)
        for (QWidget *save : {static_cast<QWidget *>(ui_->meter_proving_save),
                              static_cast<QWidget *>(ui_->lcd_display_save)})
            if (!save->isEnabled())
                busy << save;
    apply_access_level(access_level_);
    for (QWidget *save : busy)
        save->setEnabled(false);
}

void MainWindow::enter_level(int level)
{
    factory_mode_ = level == 0;
    access_level_ = uint8_t(level);
    apply_access_level(level);
}

void MainWindow::apply_access_level(int level)
{
    QTabWidget *tabs = ui_->tabWidget;
    const int plot_at = tabs->indexOf(ui_->plot_tab);
    if (plot_at >= 0)
        tabs->removeTab(plot_at);

    const bool factory = factory_mode_ || level == 0;
    const bool admin = !factory && level == 1;
    const bool user = !factory && !admin;

    const int debug_at = tabs->indexOf(debug_tab_page_);
    if (factory) {
        if (debug_at < 0)
            tabs->addTab(debug_tab_page_, "Debug");
    } else if (debug_at > 0) {
        tabs->removeTab(debug_at);
    }

    // Every settings field a level below its own shows read-only (a line
    // edit) or disabled; fields open to every level keep the form's state.
    const int in_force = factory ? fields::FACTORY : admin ? fields::ADMINISTRATOR : fields::USER;
    for (const LevelField &field : LevelFields::of(this)->entries) {
        if (auto *edit = qobject_cast<QLineEdit *>(field.widget))
            edit->setReadOnly(in_force > field.level);
        else if (field.widget)
            field.widget->setEnabled(in_force <= field.level);
    }
    // Calculated by its button, never typed.
    ui_->k0_calculated->setReadOnly(true);

    // Each Save is open where the write guard lets it write.
    QPushButton *const saves[fields::TAB_COUNT] = {
        ui_->main_save,          ui_->input_save,         ui_->output_save,     ui_->density_save,
        ui_->configuration_save, ui_->meter_proving_save, ui_->lcd_display_save};
    for (int tab = 0; tab < fields::TAB_COUNT; ++tab)
        saves[tab]->setEnabled(in_force <= guard::save_level(tab));
    ui_->currentDate_pushButton->setEnabled(factory);
    ui_->k0_offset_calculate->setEnabled(!user);
    // Proving writes the factor: open to the levels that may change it.
    ui_->prove_button->setEnabled(in_force <= fields::field(QStringLiteral("DMF_value"))->level);
    ui_->actionLoad_Configuration->setEnabled(!user);
}

#include "access_level.moc"
