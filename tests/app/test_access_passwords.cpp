// Who may set the Administrator and Factory passwords, and the prompt's
// check: the override counts only from a file that root alone could have
// written, varolux-passwd refuses anyone else, and the slow check leaves
// the window responsive. The system folder is a fake one of each test's own.
#include "access_passwords_fixture.h"
#include "app_test_support.h"
#include "mainwindow.h"
#include "password_check.h"
#include "ui_mainwindowclass.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using app_test::choose_level;
using app_test::read_file;
using app_test::run_passwd;
using app_test::write_file;

namespace {

// Few rounds: these tests are about where the hashes come from, not about
// their strength.
constexpr int kFastRounds = 1000;

// Returns ::chmod's result, 0 on success and -1 on failure, which the tests compare against 0.
int chmod_path(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

// Each test runs in a fresh working folder with a fake system folder of its own; init creates
// both, and cleanup destroys the window before restoring the starting folder and deleting them.
class TestAccessPasswords : public QObject {
    Q_OBJECT

    QString start_dir_;
    std::unique_ptr<QTemporaryDir> work_dir_;
    std::unique_ptr<app_test::FakeSystem> system_;
    // Held by pointer so that a test can destroy the window while a check runs and cleanup can
    // destroy it before the folder it writes Settings.xml into goes away.
    std::unique_ptr<MainWindow> window_;

    // Replaces any earlier window; the override file is set right after construction, so every
    // check made afterwards reads the fake system file instead of the default path.
    MainWindow *open_window(const access_password::OverrideFile &file)
    {
        window_ = std::make_unique<MainWindow>();
        window_->password_check()->override_file = file;
        return window_.get();
    }
    Ui::MainWindowClass *ui() { return window_->ui(); }

    // Both levels overridden with `password`, as root would set them.
    void override_both(const QString &password)
    {
        // Runs the tool privileged and not interactive for each level with a single input line, at
        // kFastRounds; status 0 means the override was written.
        for (const char *level : {"administrator", "factory"})
            QCOMPARE(
                run_passwd(system_->file, {level}, {password}, true, false, kFastRounds).status, 0);
    }

private slots:
    void init()
    {
        // Saved so that cleanup can return there, because the window writes files such as
        // Settings.xml into whatever folder is current.
        start_dir_ = QDir::currentPath();
        work_dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(work_dir_->isValid());
        QVERIFY(QDir::setCurrent(work_dir_->path()));
        system_ = std::make_unique<app_test::FakeSystem>();
        QVERIFY(system_->dir.isValid());
    }

    void cleanup()
    {
        window_.reset();
        // The starting folder is restored before the temporary one is removed, so the process
        // never sits in a deleted folder.
        QDir::setCurrent(start_dir_);
        work_dir_.reset();
        system_.reset();
    }

    // Any user can write their own configuration folder, so an override
    // there would hand every user the Factory level.
    void onlyTheSystemFileOverrides()
    {
        // This is a user-writable location; with XDG_CONFIG_HOME set in main, it lies inside the
        // test's own temporary folder.
        const QString user_file =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            "/Varolux/access.ini";
        QVERIFY(QDir().mkpath(QFileInfo(user_file).absolutePath()));
        const access_password::Hash mine = access_password::make_hash("mine", kFastRounds);
        QByteArray user_text;
        // Writes one section per level holding hash, iterations and salt, with the digest and salt
        // hex-encoded.
        for (const char *group : {"administrator", "factory"})
            user_text += QByteArray("[") + group + "]\nhash=" + mine.digest.toHex() +
                         "\niterations=" + QByteArray::number(mine.iterations) +
                         "\nsalt=" + mine.salt.toHex() + "\n\n";
        write_file(user_file, user_text);
        QVERIFY(chmod_path(user_file, 0644) == 0);

        open_window(system_->file);
        // Level 0 takes the Factory password and level 1 the Administrator password, as the checks
        // below show, and the hash in the user file opens neither.
        QVERIFY(!window_->check_password(0, "mine"));
        QVERIFY(!window_->check_password(1, "mine"));
        QVERIFY(window_->check_password(1, kAdministratorPassword));

        // The same entry in the system file counts, and replaces the built-in.
        QCOMPARE(
            run_passwd(system_->file, {"administrator"}, {"mine"}, true, false, kFastRounds).status,
            0);
        // Once the system file holds an administrator entry, the built-in administrator password
        // no longer opens level 1, while level 0 keeps its built-in password.
        QVERIFY(window_->check_password(1, "mine"));
        QVERIFY(!window_->check_password(1, kAdministratorPassword));
        QVERIFY(!window_->check_password(0, "mine"));
        QVERIFY(window_->check_password(0, kFactoryPassword));
        // A default-constructed override points at the real system path and expects root, uid 0,
        // as its owner.
        QCOMPARE(access_password::OverrideFile::kSystemPath, "/etc/varolux/access.ini");
        QCOMPARE(access_password::OverrideFile().path(), QString("/etc/varolux/access.ini"));
        QCOMPARE(access_password::OverrideFile().owner(), uid_t(0));
    }

    // Each row names a damage applied after both levels are overridden, text the refusal must
    // contain, and whether the overridden password still opens the levels.
    void untrustedOverrideLocksTheLevels_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");    // part of the message shown
        QTest::addColumn<bool>("factory_open"); // the other level still opens
        QTest::newRow("group may write the file") << "file 0664"
                                                  << "other users may change it" << false;
        // Mode 0646 lets users outside the group write the file, and the refusal quotes that mode.
        QTest::newRow("anyone may write the file") << "file 0646"
                                                   << "(mode 0646)" << false;
        QTest::newRow("file of another owner") << "other owner"
                                               << "belongs to" << false;
        QTest::newRow("file is a link") << "link"
                                        << "symbolic link" << false;
        QTest::newRow("folder writable by others") << "folder 0777"
                                                   << "other users may change the folder" << false;
        QTest::newRow("folder writable by its group")
            << "folder 0775"
            << "other users may change the folder" << false;
        // Someone who may write the folder could remove the administrator's
        // file and so bring the built-in passwords back.
        QTest::newRow("folder writable by others, no file")
            << "folder 0777, no file"
            << "other users may change the folder" << false;
        // This is the only row where the levels still open: a bad administrator entry locks the
        // administrator lookup alone.
        QTest::newRow("damaged entry") << "damaged administrator entry"
                                       << "administrator entry" << true;
    }

    void untrustedOverrideLocksTheLevels()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QFETCH(bool, factory_open);
        // Both levels get the same password, so one string tests each of them.
        override_both("mine");
        const QString path = system_->file.path();
        const QString folder = QFileInfo(path).absolutePath();
        access_password::OverrideFile file = system_->file;
        // For "file 0664", mid(5) gives "0664", which is read in base 8 as mode 0664.
        if (damage.startsWith("file ")) {
            QCOMPARE(chmod_path(path, mode_t(damage.mid(5).toUInt(nullptr, 8))), 0);
        } else if (damage == "other owner") {
            // The file is left untouched and only the expected owner changes, to the test user's
            // uid plus one.
            file = system_->owned_by_other();
        } else if (damage == "link") {
            // The real content moves to access.ini.real, and a symbolic link takes the original
            // name.
            QVERIFY(QFile::rename(path, path + ".real"));
            QVERIFY(QFile::link(path + ".real", path));
        } else if (damage.startsWith("folder ")) {
            if (damage.endsWith("no file"))
                QVERIFY(QFile::remove(path));
            // mid(7, 4) takes the four mode digits, for example "0777" from "folder 0777, no
            // file".
            QCOMPARE(chmod_path(folder, mode_t(damage.mid(7, 4).toUInt(nullptr, 8))), 0);
        } else {
            QString text = QString::fromLatin1(read_file(path));
            // Replaces the first hex digit of the administrator hash with 'z', which is not a hex
            // character, and leaves the factory entry as it was.
            text.replace(QRegularExpression("\\[administrator\\]\\nhash=[0-9a-f]"),
                         "[administrator]\nhash=z");
            write_file(path, text.toLatin1());
        }

        open_window(file);
        // Neither the administrator's password nor the built-in one opens a
        // locked level.
        const access_password::Lookup admin = file.hash_for(access_password::Administrator);
        // The lookup carries no usable hash, and its refusal text names both the cause and the
        // file's native path.
        QVERIFY(!admin.hash.valid());
        QVERIFY2(admin.refusal.contains(reason), qPrintable(admin.refusal));
        QVERIFY2(admin.refusal.contains(QDir::toNativeSeparators(path)), qPrintable(admin.refusal));
        // The Factory password still opens the level below it.
        QCOMPARE(window_->check_password(1, "mine"), factory_open);
        // In every row the built-in passwords open neither level.
        QVERIFY(!window_->check_password(1, kAdministratorPassword));
        QCOMPARE(window_->check_password(0, "mine"), factory_open);
        QVERIFY(!window_->check_password(0, kFactoryPassword));

        // The user is told why, in place of a prompt no password could pass.
        QStringList modals;
        QString text;
        // Records the class of every modal that appears and closes it; the expected list holds
        // exactly one message box and no password prompt.
        ModalDriver driver([&](QWidget *modal) {
            modals << modal->metaObject()->className();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                text = box->text();
                modals.last() += ": " + box->windowTitle();
            }
            modal->close();
            return true;
        });
        ui()->access_admin->click();
        QTRY_VERIFY_WITH_TIMEOUT(driver.done(), 30000);
        QCOMPARE(modals, QStringList{"QMessageBox: Access Level"});
        QCOMPARE(text, admin.refusal);
        // Level 2 goes with the access_user button, and at that level the Input tab's Save stays
        // disabled.
        QCOMPARE(int(window_->access_level()), 2);
        QVERIFY(ui()->access_user->isChecked());
        QVERIFY(!ui()->input_save->isEnabled());
    }

    void passwordCheckKeepsTheWindowResponsive_data()
    {
        QTest::addColumn<bool>("close_meanwhile");
        QTest::newRow("answer arrives") << false;
        QTest::newRow("window closed during the check") << true;
    }

    void passwordCheckKeepsTheWindowResponsive()
    {
        QFETCH(bool, close_meanwhile);
        open_window(system_->file);
        int prompts = 0;
        // Answers the first password prompt with the administrator password and counts how many
        // prompts appear.
        ModalDriver driver([&](QWidget *modal) {
            auto *dialog = qobject_cast<QInputDialog *>(modal);
            if (!dialog)
                return false;
            ++prompts;
            dialog->setTextValue(kAdministratorPassword);
            dialog->accept();
            return true;
        });
        ui()->access_admin->click();
        // The prompt is handled inside click(), but the check it starts finishes only later.
        QCOMPARE(prompts, 1);

        // Back from the click with the check still running: the answer can
        // only come through the event loop, so nothing has changed yet and
        // the level buttons take no further choice.
        QCOMPARE(int(window_->access_level()), 2);
        QVERIFY(ui()->access_user->isChecked());
        for (QAbstractButton *radio : {static_cast<QAbstractButton *>(ui()->access_factory),
                                       static_cast<QAbstractButton *>(ui()->access_admin),
                                       static_cast<QAbstractButton *>(ui()->access_user)})
            QVERIFY(!radio->isEnabled());
        int ignored_prompts = 0;
        // Counts and rejects any prompt a second choice would open; the count staying at 0 shows
        // that a factory choice made during the check opens no prompt.
        ModalDriver refuse([&](QWidget *modal) {
            if (auto *dialog = qobject_cast<QInputDialog *>(modal)) {
                ++ignored_prompts;
                dialog->reject();
                return true;
            }
            return false;
        });
        // The slot is called directly, so the disabled buttons are not what stops this choice.
        window_->on_access_factory_clicked(true);
        QCOMPARE(ignored_prompts, 0);

        // Destroying the window while the check is still running must end normally and leave
        // Settings.xml in the working folder.
        if (close_meanwhile) {
            window_.reset();
            QVERIFY(QFile::exists("Settings.xml"));
            return;
        }
        // Waits up to 60 seconds for the check to finish; level 1 is the administrator level.
        QTRY_COMPARE_WITH_TIMEOUT(int(window_->access_level()), 1, 60000);
        QVERIFY(!window_->factory_mode());
        QVERIFY(ui()->access_admin->isChecked());
        QVERIFY(ui()->access_factory->isEnabled() && ui()->access_user->isEnabled());
        QVERIFY(ui()->input_save->isEnabled());
        // At the administrator level the Input tab's Save is enabled and the Main tab's Save is
        // not.
        QVERIFY(!ui()->main_save->isEnabled());
        QCOMPARE(ignored_prompts, 0);
    }

    // Each row gives the tool's arguments, its input lines, whether it runs privileged and on a
    // terminal, whether the folder is opened to others, and the expected status, message fragment
    // and number of lines read.
    void passwdToolRefuses_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<bool>("root");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<bool>("open_folder"); // folder writable by others
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("reads");
        const QStringList set{"administrator"};
        // Without root the tool reads nothing, so reads stays 0, and it exits with 1.
        QTest::newRow("not root") << set << QStringList{"x"} << false << false << false << 1
                                  << "only root may change" << 0;
        QTest::newRow("not root, back to the built-in")
            << QStringList{"--default", "factory"} << QStringList{} << false << false << false << 1
            << "sudo varolux-passwd --default factory" << 0;
        // Usage errors exit with 2, and they too come before any line is read.
        QTest::newRow("unknown level") << QStringList{"nobody"} << QStringList{"x"} << true << false
                                       << false << 2 << "usage:" << 0;
        QTest::newRow("no level") << QStringList{} << QStringList{"x"} << true << false << false
                                  << 2 << "usage:" << 0;
        QTest::newRow("empty password")
            << set << QStringList{""} << true << false << false << 1 << "must not be empty" << 1;
        // An empty input list makes read_secret fail on its first call, which still counts as one
        // read.
        QTest::newRow("no input") << set << QStringList{} << true << false << false << 1
                                  << "no password given" << 1;
        // On a terminal the password is asked twice, and two different lines are refused only
        // after both reads.
        QTest::newRow("repeated differently on a terminal")
            << set << QStringList{"abc", "abd"} << true << true << false << 1 << "differ" << 2;
        QTest::newRow("folder others may change")
            << set << QStringList{"abc"} << true << false << true << 1 << "not trusted" << 1;
    }

    // Nothing is changed and, without root, nothing is even asked.
    void passwdToolRefuses()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, input);
        QFETCH(bool, root);
        QFETCH(bool, terminal);
        QFETCH(bool, open_folder);
        QFETCH(int, status);
        QFETCH(QString, told);
        QFETCH(int, reads);
        // A factory override is written first so that the file has content the refused run must
        // leave byte for byte.
        QCOMPARE(run_passwd(system_->file, {"factory"}, {"kept"}, true, false, kFastRounds).status,
                 0);
        const QString path = system_->file.path();
        const QByteArray before = read_file(path);
        if (open_folder)
            QCOMPARE(chmod_path(QFileInfo(path).absolutePath(), 0777), 0);

        const app_test::ToolRun run =
            run_passwd(system_->file, args, input, root, terminal, kFastRounds);
        QCOMPARE(run.status, status);
        QVERIFY2(run.told.join('\n').contains(told), qPrintable(run.told.join('\n')));
        QCOMPARE(run.reads, reads);
        QCOMPARE(read_file(path), before);
        // The folder must hold only access.ini afterwards, hidden entries included, so a refused
        // run leaves no extra file behind.
        QCOMPARE(QDir(QFileInfo(path).absolutePath())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"access.ini"});
    }

    // The real tool, run by an ordinary user: refused plainly, exit status
    // 1, before it asks for anything.
    void passwdBinaryRefusesOrdinaryUsers()
    {
        // The real system file is read before the run and compared after it, so the run must not
        // create, remove or change it.
        const bool system_file_existed = QFile::exists("/etc/varolux/access.ini");
        const QByteArray system_file = read_file("/etc/varolux/access.ini");
        app_test::ChildProcess tool;
        // This applies only when the test runs as root; otherwise the child runs as the test's own
        // user, who is not root either.
        tool.as_nobody = true;
        tool.start(VAROLUX_PASSWD_BINARY, {"administrator"});
        QVERIFY(tool.waitForStarted());
        // A password line waits on standard input, but the tool must exit without prompting, so no
        // "password:" text reaches standard error.
        tool.write("secret\n");
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(err.contains("only root may change the access-level passwords"), qPrintable(err));
        QVERIFY2(err.contains("/etc/varolux/access.ini"), qPrintable(err));
        QVERIFY2(err.contains("sudo varolux-passwd administrator"), qPrintable(err));
        QVERIFY2(!err.contains("password:", Qt::CaseInsensitive), qPrintable(err));
        QCOMPARE(QFile::exists("/etc/varolux/access.ini"), system_file_existed);
        QCOMPARE(read_file("/etc/varolux/access.ini"), system_file);
    }

    // A signal at the password prompt (Ctrl+C, kill, the terminal closed)
    // ends the tool, and the terminal it had silenced echoes again. Run as
    // root only: elsewhere the tool refuses before it ever prompts. Nothing
    // is written, since the signal comes before any password.
    void signalAtThePromptGivesTheTerminalBack_data()
    {
        QTest::addColumn<int>("signal_number");
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalAtThePromptGivesTheTerminalBack()
    {
        QFETCH(int, signal_number);
        if (geteuid() != 0)
            QSKIP("the tool prompts only for root");
        // In this pseudo-terminal pair the child gets the slave as its terminal, while the test
        // reads the prompts from the master and checks the slave's echo flag.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        QCOMPARE(grantpt(master), 0);
        QCOMPARE(unlockpt(master), 0);
        const QByteArray slave_name(ptsname(master));
        const int slave = ::open(slave_name.constData(), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        termios before{};
        QCOMPARE(tcgetattr(slave, &before), 0);
        QVERIFY(before.c_lflag & ECHO);

        const pid_t child = fork();
        if (child == 0) {
            // Starts a new session so the child is apart from the test's session and process
            // group.
            setsid();
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            execl(VAROLUX_PASSWD_BINARY, VAROLUX_PASSWD_BINARY, "administrator",
                  static_cast<char *>(nullptr));
            // This line runs only if execl fails, and exit status 127 then fails the WIFSIGNALED
            // check.
            _exit(127);
        }
        QVERIFY(child > 0);
        QByteArray seen;
        // Reads until the prompt text appears; a 60-second poll timeout or the end of data stops
        // the loop, and the check after it then fails, showing what was read.
        while (!seen.contains("New password: ")) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0)
                break;
            char chunk[256];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            seen.append(chunk, int(n));
        }
        QVERIFY2(seen.contains("New password: "), seen.constData());
        termios during{};
        QCOMPARE(tcgetattr(slave, &during), 0);
        QVERIFY(!(during.c_lflag & ECHO)); // silenced before the prompt shows

        QCOMPARE(::kill(child, signal_number), 0);
        int status = 0;
        // The child must die by the signal itself rather than exit on its own.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal_number);
        termios after{};
        QCOMPARE(tcgetattr(slave, &after), 0);
        // Echo must be back on the slave after the tool has died.
        QVERIFY(after.c_lflag & ECHO);
        ::close(slave);
        ::close(master);
    }
};

int main(int argc, char *argv[])
{
    // The user's configuration folder is one of the test's own.
    QTemporaryDir config_home;
    // This is set before QApplication exists, so QStandardPaths puts the user configuration folder
    // inside the temporary one for every test.
    qputenv("XDG_CONFIG_HOME", config_home.path().toUtf8());
    QApplication app(argc, argv);
    TestAccessPasswords test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_access_passwords.moc"
