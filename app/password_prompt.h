// The prompt for an access level's password: its title names the level,
// and after a wrong password it says so and asks again.
#pragma once

#include <QInputDialog>

class PasswordPrompt : public QInputDialog {
    Q_OBJECT

public:
    // `after_wrong`: the password typed before did not open the level.
    PasswordPrompt(int level, bool after_wrong, QWidget *parent = nullptr);
    int level() const { return level_; }

private:
    int level_;
};
