// Helpers shared by the tests of the application shell: files, the password
// prompt, the fake system folder of the password override, and child
// processes started under a file-size limit or as an ordinary user.
#pragma once

#include "access_password.h"
#include "modal_driver.h"
#include "passwd_command.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace app_test {

inline void write_file(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(name));
    QCOMPARE(file.write(content), qint64(content.size()));
}

inline QByteArray read_file(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

struct PromptSeen {
    QString title;
    QString label;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    bool settled = false; // the level buttons are usable again
    QString again;        // the label of the prompt that asked again, if one did
};

// Clicks a level's radio button and answers the password prompt with
// `password`, or cancels it when `password` is null; then waits until the
// check has given its answer (the level buttons are usable again).
inline PromptSeen choose_level(QAbstractButton *radio, const QString &password)
{
    PromptSeen seen;
    ModalDriver driver([&](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        if (!dialog)
            return false;
        seen.title = dialog->windowTitle();
        seen.label = dialog->labelText();
        seen.echo = dialog->textEchoMode();
        if (password.isNull()) {
            dialog->reject();
        } else {
            dialog->setTextValue(password);
            dialog->accept();
        }
        return true;
    });
    radio->click();
    seen.settled = QTest::qWaitFor([radio] { return radio->isEnabled(); }, 60000);
    // A wrong password is told in a prompt that asks again: noted, cancelled.
    QWidget *window = radio->window();
    for (auto *prompt : window->findChildren<QInputDialog *>(QStringLiteral("password_prompt")))
        if (prompt->isVisible()) {
            seen.again = prompt->labelText();
            prompt->reject();
        }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seen;
}

// A folder that stands for the system's root in password tests: the
// override lives at <folder>/etc/varolux/access.ini and must belong to the
// user the tests run as (root or not).
class FakeSystem {
public:
    FakeSystem() : file(dir.path() + "/etc/varolux/access.ini", geteuid()) {}
    QTemporaryDir dir;
    access_password::OverrideFile file;
    // The same place, but expecting another owner than the one it has.
    access_password::OverrideFile owned_by_other() const
    {
        return access_password::OverrideFile(file.path(), geteuid() + 1);
    }
};

// What varolux-passwd did when given `args` and the lines of `input`.
struct ToolRun {
    int status = -1;
    QStringList told; // what it said to the user
    int reads = 0;    // lines it asked for (also past the end of the input)
};

inline ToolRun run_passwd(const access_password::OverrideFile &file, const QStringList &args,
                          const QStringList &input, bool privileged = true,
                          bool interactive = false, int iterations = access_password::kIterations)
{
    ToolRun run;
    PasswdTerminal terminal;
    terminal.interactive = interactive;
    terminal.read_secret = [&](const char *, QString &line) {
        if (++run.reads > input.size())
            return false;
        line = input.at(run.reads - 1);
        return true;
    };
    terminal.tell = [&](const QString &line) { run.told << line; };
    run.status = run_passwd_command(args, file, privileged, terminal, iterations);
    return run;
}

// A child process that starts with the default action for SIGXFSZ, SIGTERM
// and SIGINT (ignored signals would otherwise be inherited from the test),
// optionally under a file-size limit or as the user "nobody".
class ChildProcess : public QProcess {
public:
    rlim_t file_size_limit = RLIM_INFINITY;
    bool as_nobody = false;

protected:
    void setupChildProcess() override
    {
        for (int signal_number : {SIGXFSZ, SIGTERM, SIGINT, SIGHUP})
            ::signal(signal_number, SIG_DFL);
        if (file_size_limit != RLIM_INFINITY) {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = file_size_limit;
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (as_nobody && ::geteuid() == 0) {
            const uid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(125);
        }
    }
};

} // namespace app_test
