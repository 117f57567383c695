// The fuzz script's configuration target, which uploads every input into a
// real window and so records change sets, run as the fuzzer runs it with a
// HOME of its own and no XDG folders named: nothing may land in that home,
// and the sets it records land in its scratch directory.
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The fuzz target itself is built into this program; outside a sanitizer
// build the leak checker its rig pauses is not there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAROLUX_HAS_LSAN
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VAROLUX_HAS_LSAN
#endif
#ifndef VAROLUX_HAS_LSAN
extern "C" void __lsan_disable() {}
extern "C" void __lsan_enable() {}
#endif

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

QStringList files_under(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void settle(int msecs)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(msecs))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class TestFuzzRigHome : public QObject {
    Q_OBJECT

private slots:
    void the_configuration_target_writes_nothing_into_home();
};

void TestFuzzRigHome::the_configuration_target_writes_nothing_into_home()
{
    QTemporaryDir sandbox;
    QVERIFY(sandbox.isValid());
    const QString home = sandbox.filePath("home");
    const QString scratch = sandbox.filePath("tmp");
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(scratch));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "VAROLUX_HISTORY_DIR"})
        env.remove(name);
    env.insert("HOME", home);
    env.insert("TMPDIR", scratch);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess target;
    target.setProcessEnvironment(env);
    target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    target.start(QCoreApplication::applicationFilePath(),
                 {"--run-target", QStringLiteral(VAROLUX_FUZZ_SEED)});
    QVERIFY(target.waitForStarted());
    QVERIFY(target.waitForFinished(120000));
    QCOMPARE(target.exitStatus(), QProcess::NormalExit);
    QCOMPARE(target.exitCode(), 0);

    const QStringList in_home = files_under(home);
    QVERIFY2(in_home.isEmpty(), qPrintable(in_home.join(", ")));
    const QStringList histories = files_under(scratch).filter(".jsonl");
    QVERIFY2(!histories.isEmpty(), "the target recorded no change set");
}

int main(int argc, char *argv[])
{
    // The target run as the fuzzer runs it, on one seed, twice, with the
    // event loop turning between and after the inputs so that the sets
    // they make are recorded.
    if (argc == 3 && qstrcmp(argv[1], "--run-target") == 0) {
        QFile seed(QString::fromLocal8Bit(argv[2]));
        if (!seed.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray input = seed.readAll();
        int one = 1;
        char **args = argv;
        LLVMFuzzerInitialize(&one, &args);
        for (int run = 0; run < 2; ++run) {
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()),
                                   size_t(input.size()));
            settle(500);
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestFuzzRigHome test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fuzz_rig_home.moc"
