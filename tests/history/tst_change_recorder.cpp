// Every write of the real window reaches the history with its outcome,
// against the simulated processor on a pseudo-terminal: a Save with a field
// a guard refused and a write whose acknowledgement never came, an upload
// naming its file, and a history folder that cannot be written, which must
// never stop a Save.
#include "change_history_dialog.h"
#include "change_recorder.h"
#include "config_test_support.h"
#include "configuration_commands.h"
#include "field_captions.h"
#include "settings_page.h"
#include "tab_fixture.h"

#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTreeWidget>

using history::ChangeRecorder;
using history::Log;

namespace {

// The item records of the one change set `log` holds, by item id (the
// refused fields, which have no item, under their names).
QHash<QString, QJsonObject> items_of(const Log &log)
{
    // Keys each item record by its item id as decimal text, or by its "name" when it has no "item"
    // field; a later record with the same key replaces the earlier one.
    QHash<QString, QJsonObject> items;
    for (const history::Record &r : log.records)
        if (r.type() == "item")
            items.insert(r.data.contains("item") ? QString::number(r.data.value("item").toInt())
                                                 : r.data.value("name").toString(),
                         r.data);
    return items;
}

int sets_in(const Log &log)
{
    int n = 0;
    // The comparison adds one for each record of type "set", so the result is the number of change
    // sets in the log.
    for (const history::Record &r : log.records)
        n += r.type() == "set";
    return n;
}

// Clears the field with select-all and Backspace, then types key by key, so the edit receives the
// same key events a user's typing would.
void type_into(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

QList<QMessageBox *> history_boxes(QWidget *w)
{
    QList<QMessageBox *> boxes;
    // Boxes are picked out by their window title alone, so any child message box titled "Change
    // History" under `w` counts.
    for (QMessageBox *box : w->findChildren<QMessageBox *>())
        if (box->windowTitle() == "Change History")
            boxes << box;
    return boxes;
}

} // namespace

class TestChangeRecorder : public QObject {
    Q_OBJECT
    QTemporaryDir data;
    TabFixture fx;

    // Looked up from the session on each call, because init and the last test reopen the window.
    ChangeRecorder *recorder() const { return ChangeRecorder::of(fx.w->session()); }
    // Waits for the next change set to be appended (or to fail).
    bool next_set(QSignalSpy &spy) { return !spy.isEmpty() || spy.wait(60000); }

private slots:
    void initTestCase()
    {
        VAROLUX_REQUIRE_LINK();
        QVERIFY(data.isValid());
    }
    void init()
    {
        // Set before the window opens, so its history lands under the temporary folder.
        qputenv("XDG_DATA_HOME", data.filePath("share").toLocal8Bit());
        QVERIFY(fx.open());
        fx.set_level(0);
        // Shown first, so that the serial number names the file.
        QVERIFY(fx.show_tab(MAIN));
        QVERIFY(recorder());
        QVERIFY(recorder()->serial().size() > 0);
    }
    void cleanup()
    {
        fx.close();
        QDir(data.filePath("share")).removeRecursively();
    }

    void a_save_records_each_field_with_its_outcome();
    void an_upload_names_its_file_and_its_hash();
    void a_load_configuration_is_decided_by_what_the_processor_holds();
    void an_unwritable_history_is_told_once_and_the_save_goes_on();
};

void TestChangeRecorder::a_save_records_each_field_with_its_outcome()
{
    // The amplifier's serial number is never read (a guard leaves it out),
    // and the processor never acknowledges the tag.
    SimulatedProcessor::Faults faults;
    // First only 224 is silenced, so showing the tab still reads 223 and its old text can be kept
    // as the expected "before".
    faults.unanswered = {224};
    fx.sim->set_faults(faults);
    QVERIFY(fx.show_tab(MAIN));
    const QString old_tag = fx.sim->item_text(223).trimmed();
    // Now 223 is silenced as well, so the tag write gets no acknowledgement and is recorded as
    // "lost".
    faults.unanswered = {223, 224};
    fx.sim->set_faults(faults);
    type_into(fx.widget<QLineEdit>("tag_number"), "TAG-NEW");

    // Made before the click so an emission during the save is not missed.
    QSignalSpy recorded(recorder(), &ChangeRecorder::setRecorded);
    fx.widget<QPushButton>("main_save")->click();
    QVERIFY(fx.settle());
    QVERIFY(next_set(recorded));
    // The third signal argument is empty here, where the history could be written, and non-empty
    // in the unwritable case below.
    QCOMPARE(recorded.first().at(2).toString(), QString());

    const Log log = recorder()->store().read(recorder()->serial());
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(sets_in(log), 1);
    // The first record of the log is the set's header.
    const QJsonObject header = log.records.first().data;
    QCOMPARE(header.value("kind").toString(), QString("Main Save"));
    QCOMPARE(header.value("level").toString(), QString("Factory"));
    QCOMPARE(header.value("port").toString(), fx.sim->device_path());
    QCOMPARE(header.value("serial").toString(), fx.sim->item_text(6).trimmed());
    QVERIFY(QDateTime::fromString(header.value("time").toString(), Qt::ISODateWithMs).isValid());

    const QHash<QString, QJsonObject> items = items_of(log);
    const QJsonObject tag = items.value("223");
    QCOMPARE(tag.value("outcome").toString(), QString("lost"));
    QCOMPARE(tag.value("value").toString(), QString("TAG-NEW"));
    QCOMPARE(tag.value("before").toString(), old_tag);
    const QString amplifier = field_caption(&fx.w->settings(), "amplifier_serial_number");
    QCOMPARE(items.value(amplifier).value("outcome").toString(), QString("refused"));
    QVERIFY(!items.contains("224")); // not sent
    // The rest were read back as written.
    for (int id : {1, 3, 5, 6, 225, 4})
        QCOMPARE(items.value(QString::number(id)).value("outcome").toString(),
                 QString("confirmed"));
    // The totals add up to 1 lost, 1 refused and 6 confirmed, 8 in all, which is the child count
    // the dialog shows below.
    const QJsonObject totals = header.value("totals").toObject();
    QCOMPARE(totals.value("lost").toInt(), 1);
    QCOMPARE(totals.value("refused").toInt(), 1);
    QCOMPARE(totals.value("confirmed").toInt(), 6);

    // The dialog shows the set, its items on opening, and exports them.
    ChangeHistoryDialog dialog(recorder()->store(), recorder()->serial());
    QCOMPARE(dialog.tree()->topLevelItemCount(), 1);
    dialog.tree()->expandItem(dialog.tree()->topLevelItem(0));
    QCOMPARE(dialog.tree()->topLevelItem(0)->childCount(), 8);
    // A picture of the dialog is saved only when this variable names a file.
    if (qEnvironmentVariableIsSet("VAROLUX_HISTORY_SHOT")) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(qEnvironmentVariable("VAROLUX_HISTORY_SHOT"));
    }
    QVERIFY(dialog.csv().contains("TAG-NEW"));
    const QString sheet = dialog.sheet(dialog.tree()->topLevelItem(0))->toPlainText();
    QVERIFY(sheet.contains(amplifier) && sheet.contains("TAG-NEW (not confirmed)"));
    // Adding a note appends one record of type "note", so the log grows by exactly one.
    QVERIFY(dialog.add_note(header.value("set").toString(), "checked <b>by</b> QA"));
    const Log noted = recorder()->store().read(recorder()->serial());
    QVERIFY(noted.intact());
    QCOMPARE(noted.records.last().type(), QString("note"));
    QCOMPARE(noted.records.size(), log.records.size() + 1);
}

void TestChangeRecorder::an_upload_names_its_file_and_its_hash()
{
    const QString file = data.filePath("meter.xml");
    // The window's current configuration is written out and then loaded back from the same file.
    QVERIFY(config_test::save_configuration_to(*fx.w, file));
    QSignalSpy recorded(recorder(), &ChangeRecorder::setRecorded);
    config_test::BoxAnswerer boxes;
    // The file dialog is replaced by a function that returns the saved path, so no dialog is
    // shown.
    fx.w->configuration().load_file_dialog = [file] { return file; };
    fx.w->configuration().load_configuration();
    QVERIFY(fx.settle());
    QVERIFY(next_set(recorded));

    const Log log = recorder()->store().read(recorder()->serial());
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(sets_in(log), 1);
    const QJsonObject header = log.records.first().data;
    QCOMPARE(header.value("kind").toString(), QString("Load Configuration"));
    QCOMPARE(header.value("file").toString(), QFileInfo(file).absoluteFilePath());
    // The stored hash is hex text, so it is compared as Latin-1 bytes with the hex SHA-256 of the
    // file's bytes.
    QCOMPARE(header.value("file_sha256").toString().toLatin1(),
             QCryptographicHash::hash(config_test::file_bytes(file), QCryptographicHash::Sha256)
                 .toHex());
    QVERIFY(header.value("totals").toObject().value("written").toInt() > 10);
}

void TestChangeRecorder::a_load_configuration_is_decided_by_what_the_processor_holds()
{
    const QString file = data.filePath("meter.xml");
    QVERIFY(config_test::save_configuration_to(*fx.w, file));
    // The processor keeps a meter factor other than the file's.
    fx.sim->set_item_text(179, "0.9");
    // Kept in the processor's own rendering, because that is what the recorder stores as
    // "read_back".
    const QString kept = fx.sim->item_text(179).trimmed(); // as the processor renders it
    fx.sim->pin_item(179);
    QSignalSpy recorded(recorder(), &ChangeRecorder::setRecorded);
    config_test::BoxAnswerer boxes;
    fx.w->configuration().load_file_dialog = [file] { return file; };
    fx.w->configuration().load_configuration();
    QVERIFY(fx.settle());
    QVERIFY(next_set(recorded));

    const Log log = recorder()->store().read(recorder()->serial());
    QVERIFY2(log.intact(), qPrintable(log.broken_reason));
    QCOMPARE(sets_in(log), 1);
    const QHash<QString, QJsonObject> items = items_of(log);
    const QJsonObject factor = items.value("179");
    QCOMPARE(factor.value("outcome").toString(), QString("not taken"));
    QCOMPARE(factor.value("read_back").toString(), kept);
    QStringList undecided;
    // Every item other than 179 that is not confirmed is listed, so a failure names each one with
    // its outcome and read-back.
    for (const QJsonObject &item : items)
        if (item.value("item").toInt() != 179 && item.value("outcome").toString() != "confirmed")
            undecided << QString("%1 %2 (%3)")
                             .arg(item.value("item").toInt())
                             .arg(item.value("outcome").toString(),
                                  item.value("read_back").toString());
    QVERIFY2(undecided.isEmpty(), qPrintable(undecided.join(", ")));
    const QJsonObject totals = log.records.first().data.value("totals").toObject();
    QCOMPARE(totals.value("not taken").toInt(), 1);
    // Every written item but 179 must be confirmed, so confirmed is written minus one.
    QCOMPARE(totals.value("confirmed").toInt(), totals.value("written").toInt() - 1);
}

void TestChangeRecorder::an_unwritable_history_is_told_once_and_the_save_goes_on()
{
    // The window is made anew with a data folder that is a plain file.
    fx.close();
    const QString blocked = data.filePath("blocked");
    // With XDG_DATA_HOME naming a plain file, no history folder can be made beneath it.
    config_test::write_file(blocked, "not a folder");
    qputenv("XDG_DATA_HOME", blocked.toLocal8Bit());
    QVERIFY(fx.open());
    fx.set_level(0);
    QVERIFY(fx.show_tab(MAIN));

    for (int save = 0; save < 2; ++save) {
        type_into(fx.widget<QLineEdit>("tag_number"), QString("TAG-%1").arg(save));
        QSignalSpy recorded(recorder(), &ChangeRecorder::setRecorded);
        // The previous save may still be running, so the button is awaited before each click.
        QTRY_VERIFY_WITH_TIMEOUT(fx.widget<QPushButton>("main_save")->isEnabled(), 30000);
        fx.widget<QPushButton>("main_save")->click();
        QVERIFY(fx.settle());
        QVERIFY(next_set(recorded));
        QVERIFY(!recorded.first().at(2).toString().isEmpty());
        // The save still reaches the processor although its history could not be written.
        QCOMPARE(fx.sim->item_text(223).trimmed(), QString("TAG-%1").arg(save));
        // The count stays at one on both passes, so the second failure shows no further box.
        QCOMPARE(history_boxes(fx.w.get()).size(), 1);
    }
    // The box's informative text names the path that could not be used.
    QVERIFY(history_boxes(fx.w.get()).first()->informativeText().contains(blocked));
}

QTEST_MAIN(TestChangeRecorder)
#include "tst_change_recorder.moc"
