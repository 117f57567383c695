// What the link tells about itself, in types that carry no access to the
// line: whoever shows the link's state or the outcome of a Save names these,
// while only the processor session holds the link itself.
#pragma once

#include <QMetaType>
#include <QString>

// What the line is doing, as the user should see it.
enum class LinkState {
    Closed,     // no port has been opened yet
    Connected,  // open; the last request was answered, or none has ended yet
    NoAnswer,   // open; the last request ran out of time unanswered
    Lost,       // was open; the port went away (adapter pulled, line hung up,
                // connection closed or broken)
    CannotOpen, // the last open failed; the link's error says why
};

// What became of the writes of one action (a Save, an upload).
struct ActionCounts {
    QString name;         // "Input Save"
    int queued = 0;       // writes handed to the link
    int acknowledged = 0; // taken by the processor
    int lost = 0;         // sent, but no acknowledgement came
    int not_sent = 0;     // dropped before they went out
    QString why_not_sent; // "port changed", "port lost", "cancelled" ...
    bool closed = false;  // no more writes come
    bool finished() const { return closed && acknowledged + lost + not_sent >= queued; }
};

Q_DECLARE_METATYPE(ActionCounts)
