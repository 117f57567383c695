// QtTest's watchdog thread waits and is torn down inside the Qt libraries,
// whose locking ThreadSanitizer cannot see; these two reports are about
// that handshake only. Read by ThreadSanitizer at start-up, unused otherwise.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:QTest::qRun\n";
}
