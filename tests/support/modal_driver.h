// Drives the modal dialogs a test makes the window open.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the next modal dialog that `handle` accepts, from the event loop
// the dialog itself runs.
class ModalDriver {
public:
    explicit ModalDriver(std::function<bool(QWidget *)> handle) : handle_(std::move(handle))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal && handle_(modal)) {
                done_ = true;
                timer_.stop();
            }
        });
        timer_.start(20);
    }
    bool done() const { return done_; }

private:
    std::function<bool(QWidget *)> handle_;
    QTimer timer_;
    bool done_ = false;
};
