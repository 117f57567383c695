// What the user is told of a settings Save: what it left out, at once, and
// what became of its writes once each has an outcome ("Input Save: 13
// written, confirmed"). The status bar gets one short sentence; the fields
// and their reasons are one click away.
#pragma once

#include "field_captions.h" // the messages name fields by their captions
#include "link_types.h"
#include "write_guard.h"

#include <QHash>
#include <QObject>
#include <QString>

class SettingsPage;
class QToolButton;

class SaveMessages : public QObject {
    Q_OBJECT

public:
    // The page's one instance, made on first use.
    static SaveMessages *of(SettingsPage *page);

    // A Save of settings tab `tab` ("Input Save") queued its writes under
    // `report.action` and left out what `report` holds.
    void track(int tab, const QString &what, const SaveReport &report);

    // Shows `text` in the status bar, with `details` behind the details
    // button (none when empty).
    void show(const QString &text, const QString &details);
    QString details() const { return details_; }
    QToolButton *details_button() const { return button_; }

    // The fields and reasons of `report`, a line each, fields by caption.
    QString describe(const SaveReport &report) const;

private:
    explicit SaveMessages(SettingsPage *page);
    void finished(int action, const ActionCounts &counts);
    void show_details();

    struct Pending {
        int tab = -1;
        QString what;
        SaveReport report;
    };
    SettingsPage *w_;
    QHash<int, Pending> pending_;
    QToolButton *button_;
    QString details_;
    QString last_;
};
