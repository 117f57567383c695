#include "password_check.h"

PasswordCheck::PasswordCheck(QObject *parent) : QObject(parent)
{
    connect(this, &PasswordCheck::answered, this, &PasswordCheck::take_answer,
            Qt::QueuedConnection);
}

PasswordCheck::~PasswordCheck()
{
    // The result it may still post is dropped with this object.
    if (worker_.joinable())
        worker_.join();
}

bool PasswordCheck::start(int level, const QString &typed)
{
    if (running_)
        return false;
    if (worker_.joinable())
        worker_.join(); // finished already: its result has been delivered
    running_ = true;
    const access_password::OverrideFile file = override_file;
    worker_ = std::thread([this, level, file, typed] {
        emit answered(
            level, access_password::proved_level(file, access_password::Level(level), typed) >= 0);
    });
    return true;
}

void PasswordCheck::take_answer(int level, bool accepted)
{
    running_ = false;
    emit finished(level, accepted);
}
