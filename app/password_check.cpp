#include "password_check.h"

#include <QMetaObject>

PasswordCheck::PasswordCheck(QObject *parent) : QObject(parent) {}

PasswordCheck::~PasswordCheck()
{
    // The result it may still post is dropped with this object.
    if (worker_.joinable())
        worker_.join();
}

bool PasswordCheck::start(int level, const access_password::Hash &hash, const QString &typed)
{
    if (running_)
        return false;
    if (worker_.joinable())
        worker_.join(); // finished already: its result has been delivered
    running_ = true;
    worker_ = std::thread([this, level, hash, typed] {
        const bool accepted = access_password::verify(hash, typed);
        QMetaObject::invokeMethod(
            this,
            [this, level, accepted] {
                running_ = false;
                emit finished(level, accepted);
            },
            Qt::QueuedConnection);
    });
    return true;
}
