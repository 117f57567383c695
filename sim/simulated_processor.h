// A densitometer signal processor simulated on a pseudo-terminal, and on a
// TCP port on loopback as behind a serial device server: it holds its own
// item store, answers read and write frames, and lets its live values drift.
// Runs on a thread of its own.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

class ItemStore;

class SimulatedProcessor {
public:
    struct Faults {
        int baud = 0;            // >0: emulate a line at this rate (10 bits a byte): a
                                 // reply starts once the request would have
                                 // arrived, and is paced itself
        int reply_delay_ms = 0;  // delay before each reply
        int delayed_replies = 0; // >0: only so many of the next replies are
                                 // delayed; then reply_delay_ms goes back to 0
        double drop_share = 0.0; // 0..1 share of replies never sent
        char station = '1';      // station character of replies
        bool extra_soh = false;  // prefix replies with one more 0x01
        int split_pieces = 1;    // send each reply in this many pieces
        bool noise = false;      // send a few random bytes before each reply
        bool silent = false;     // never answer
        QList<int> unanswered;   // items whose requests are never answered
        // Items whose writes are taken but never acknowledged: an
        // acknowledgement lost on its way back.
        QList<int> unacknowledged;
        // Items whose read replies carry this value text instead of the
        // item's (an empty text, or one the item's type cannot hold): a
        // processor or a line that garbles a value but keeps the frame.
        QHash<int, QByteArray> garbled;
    };

    SimulatedProcessor();
    ~SimulatedProcessor();
    SimulatedProcessor(const SimulatedProcessor &) = delete;
    SimulatedProcessor &operator=(const SimulatedProcessor &) = delete;

    // start(), stop(), close_line() and the TCP calls belong to the thread
    // that owns the simulator; everything else may be called from any
    // thread.
    // Opens a pseudo-terminal and starts serving it (in place of the one
    // before, if any). With link_path set, a symbolic link to the device is
    // made there (replaced if present). Only a link is replaced: start()
    // fails when a regular file is there.
    bool start(const QString &link_path = QString());
    // Stops serving: closes the pseudo-terminal and the TCP port.
    void stop();
    bool running() const;
    QString device_path() const; // the slave device, e.g. /dev/pts/7

    // Serves a TCP port on 127.0.0.1 as well (or alone), with the same
    // store and faults: a program reaches it as tcp://127.0.0.1:PORT.
    // Port 0 takes a free port; tcp_port() tells which. One connection is
    // served at a time: a new one replaces the one before. False with the
    // system's reason in `error` when the port cannot be had.
    bool start_tcp(quint16 port = 0, QString *error = nullptr);
    // Closes the port and its connection: connecting is then refused.
    void stop_tcp();
    quint16 tcp_port() const; // 0 while no TCP port is served
    // Closes the connection, if there is one (also one not yet taken up),
    // and goes on listening: the program's port sees the peer close it, or
    // with `reset` a connection reset. True when there was one.
    bool close_connection(bool reset = false);

    void set_faults(const Faults &faults);
    Faults faults() const;
    void close_line(); // closes the master side: the port sees a hang-up
                       // (start() then opens a new line, values kept; a
                       // TCP port is served on)

    // Frames received from the program, in arrival order (thread-safe).
    QList<QByteArray> received_frames() const;
    void clear_received_frames();

    // The simulator's own item store, for tests that check what it holds.
    ItemStore &store();
    QString item_text(int id);                       // display text of a stored value
    void set_item_text(int id, const QString &text); // as a write frame would

    // Measured values (tube period, frequency, temperatures, pressure,
    // densities, SG, API, output currents) follow the simulated process.
    // set_item_text on one of them holds it at the given value, and the
    // values computed from it follow; release_item lets it move again.
    static bool is_live_item(int id);
    void release_item(int id);

    // Keeps item `id` as it is: a write frame for it is acknowledged like
    // any other and changes nothing, as with a value the processor will
    // not take. release_item() ends it.
    void pin_item(int id);

    // The symbolic link made by start(), "" when none.
    QString link_path() const;
    // Seeds the generator behind dropped replies, noise bytes and the
    // tube period's jitter, for runs that repeat exactly.
    void set_random_seed(uint32_t seed);
    // Returns the received frames and empties the list in one step, so
    // that a long-running simulator can hand them on without losing any.
    QList<QByteArray> take_received_frames();

private:
    struct Private;
    Private *d;
};
