#include "simulated_processor.h"

#include "item_codec.h"
#include "item_store.h"
#include "item_table.h"

#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <set>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char SOH = 0x01;
constexpr char CR = 0x0D;
constexpr char STATION = '1';
// A request never needs more than the 52-character range record; anything
// longer without a carriage return is line noise and is thrown away.
constexpr int MAX_FRAME = 256;
// While nobody holds the slave open the master reports a hang-up on every
// poll; this is how long the server leaves it before it looks again.
constexpr int IDLE_MS = 20;
constexpr int PIECE_GAP_US = 2000;
// A program that stops reading its port must not block the server forever.
constexpr int WRITE_STALL_MS = 500;

// Items whose values the simulated process computes.
constexpr int TAU = 237;
constexpr int FREQUENCY = 60;
constexpr int FLUID_TEMP = 65;
constexpr int CASE_TEMP = 136;
constexpr int EXT_TEMP = 248;
constexpr int PRESSURE = 242;
constexpr int DU = 150;
constexpr int DT = 151;
constexpr int DENSITY = 70;
constexpr int SG = 71;
constexpr int API = 59;
constexpr int OUTPUT_1 = 120;
constexpr int OUTPUT_2 = 121;
constexpr int LIVE_ITEMS[] = {TAU, FREQUENCY, FLUID_TEMP, CASE_TEMP, EXT_TEMP, PRESSURE, DU,
                              DT,  DENSITY,   SG,         API,       OUTPUT_1, OUTPUT_2};

// Coefficients the live values are computed from.
constexpr int K0 = 72, K1 = 155, K2 = 73;
constexpr int KT0 = 91, KT1 = 92, TREF = 76;
constexpr int KP0 = 98, KP1 = 99, PREF = 197;
constexpr int DMF = 179;
constexpr int K0_ENABLE = 193, K0_CALCULATED = 194;
constexpr int FIXED_ENABLE_1 = 126, FIXED_ENABLE_2 = 127;

constexpr double WATER_DENSITY_60F = 0.99904; // g/cm^3

constexpr double TWO_PI = 6.283185307179586;

bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The id field carries the three hex digits in the order d2 d3 d1.
int decode_id_field(const char *f)
{
    if (!is_hex(f[0]) || !is_hex(f[1]) || !is_hex(f[2]))
        return -1;
    const char digits[4] = {f[2], f[0], f[1], 0};
    return int(std::strtol(digits, nullptr, 16));
}

bool read_only(int id, uint8_t type)
{
    if (type == ITEM_BLOCK4 || type == ITEM_BLOCK6 || type == ITEM_BLOCK7)
        return true;
    return id >= 0 && id < ITEM_COUNT && item_table[id].kind == 0; // menu node
}

} // namespace

struct SimulatedProcessor::Private {
    ItemStore store;

    // Guards faults, the frame list, the pinned and kept sets, the
    // generator, the device and link paths.
    mutable std::mutex mutex;
    Faults faults;
    QList<QByteArray> frames;
    std::set<int> pinned;
    std::set<int> kept; // writes acknowledged and ignored
    std::mt19937 rng{20110201u};
    QString device;
    QString link;

    // Serialises the computation of the live values so that one read sees
    // a coherent set (density, SG and API of the same instant).
    std::mutex live_mutex;
    const Clock::time_point epoch = Clock::now();

    // Owned by the thread that calls start()/stop(); changed only while
    // the server thread is halted.
    int master = -1;
    int listener = -1; // TCP, on loopback
    int client = -1;   // the one TCP connection served
    quint16 tcp_port = 0;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> running{false};

    // One line the server reads requests from and answers on.
    struct Line {
        int *fd;
        bool socket;
        QByteArray inbuf;
    };
    Line pty{&master, false, {}};
    Line tcp{&client, true, {}};

    // Server thread only.
    Line *replying = nullptr;    // the line of the request being answered
    Clock::time_point last_read; // when the bytes being fed were read

    void load_start_values();
    void refresh_live();
    double random_uniform();
    bool apply_write(int id, const QByteArray &value);

    // Ends the server thread (if it runs) and makes it ready to start again.
    void halt();
    // Starts the server thread when there is a line to serve.
    void resume();
    // Opens a pseudo-terminal (and the link to it) as the line `master`.
    bool open_pty(const QString &link_path);
    void close_pty();
    void close_client();
    void accept_client();

    void serve();
    bool rest(int ms);
    bool wait_until(Clock::time_point deadline);
    void feed(Line &line, const char *data, int n);
    void handle_frame(const QByteArray &frame);
    void send_reply(QByteArray reply, int request_size);
    bool write_all(const char *data, int n);
    bool write_paced(const char *data, int n, int baud, Clock::time_point *line_free);
    bool stop_requested() const;
};

void SimulatedProcessor::Private::load_start_values()
{
    // Identification.
    store.set_text(0, "VRX");
    store.set_uint(1, 1); // RS-485 station id
    store.set_float(2, 115200.0f);
    store.set_text(3, "QRX-M714");
    store.set_uint(4, 0); // meter type
    store.set_text(5, "P-104227");
    store.set_text(6, "SN-58311");
    store.set_text(20, "13.2.0");
    store.set_text(223, "TAG-FT-101");
    store.set_text(224, "AMP-20871");
    store.set_text(225, "2/1/2011");

    // Density: DU = K0 + K1*tau + K2*tau^2 with tau in microseconds. With
    // these values a tube period of 455 us gives about 0.87 g/cm^3, a
    // light crude oil (API about 31); 450 to 470 us spans 0.83 to 1.01.
    store.set_float(K0, -1.2f);
    store.set_float(K1, 0.0f);
    store.set_float(K2, 1.0e-5f);
    // Temperature: DT = DU*(1 + KT0*(T - TREF)) + KT1*(T - TREF), T in F.
    store.set_float(90, 0.0f);      // KTV
    store.set_float(KT0, -1.0e-4f); // per F
    store.set_float(KT1, 0.0f);
    store.set_float(93, 0.0f);
    store.set_float(94, 0.0f);
    store.set_float(95, 0.0f);
    store.set_float(96, 0.0f);
    store.set_float(TREF, 60.0f);
    store.set_float(183, 1.5e-6f);
    store.set_float(184, -2.0e-8f);
    store.set_float(185, 0.0f);
    store.set_float(186, 0.0f);
    store.set_float(187, 0.0f);
    store.set_float(188, 1.0f);
    store.set_float(189, 0.0f);
    store.set_float(190, 0.0f);
    store.set_float(191, 0.0f);
    store.set_float(192, 0.0f);
    // Pressure: D = (DT*(1 + KP0*(P - PREF)) + KP1*(P - PREF)) * DMF, P in psi.
    store.set_float(97, 0.0f);     // KPV
    store.set_float(KP0, 1.2e-5f); // per psi
    store.set_float(KP1, 0.0f);
    store.set_float(102, 0.0f);
    store.set_float(103, 0.0f);
    store.set_float(PREF, 0.0f);
    store.set_float(DMF, 1.0f);
    store.set_uint(K0_ENABLE, 0);
    store.set_float(K0_CALCULATED, 0.0f);

    // Analog inputs, in base units (F, psi).
    store.set_float(51, 32.0f);
    store.set_float(52, 212.0f);
    store.set_float(234, 32.0f);
    store.set_float(235, 212.0f);
    store.set_float(227, 0.0f);
    store.set_float(228, 1000.0f);
    store.set_float(232, 32.0f);
    store.set_float(233, 212.0f);
    store.set_float(249, 1.0f);
    store.set_float(250, 0.0f);
    store.set_float(251, 1.0f);
    store.set_float(252, 0.0f);
    store.set_uint(100, 0);

    // Analog outputs: 1 on density 0.6..1.1 g/cm^3, 2 on fluid temperature.
    store.set_range(123, 1, DENSITY, 0.6f, 1.1f, 12.0f, 4.0f, 20.0f);
    store.set_range(124, 1, FLUID_TEMP, 0.0f, 200.0f, 4.0f, 4.0f, 20.0f);
    store.set_uint(FIXED_ENABLE_1, 0);
    store.set_uint(FIXED_ENABLE_2, 0);
    store.set_float(256, 0.012f);
    store.set_float(257, -0.008f);
    store.set_float(258, 0.005f);
    store.set_float(259, -0.011f);

    // Alarms (fields of block 137).
    store.set_uint(288, DENSITY);
    store.set_uint(289, 1);
    store.set_float(290, 0.7f);
    store.set_float(291, 1.05f);
    store.set_uint(292, 0);
    store.set_uint(293, FLUID_TEMP);
    store.set_uint(294, 1);
    store.set_float(295, 40.0f);
    store.set_float(296, 150.0f);
    store.set_uint(297, 0);

    // LCD: interval 5 s; line 1 density in g/cm^3, line 2 fluid temperature
    // in F; screens 2 and 3 off.
    store.set_uint(205, 5);
    store.set_uint(206, 0x1046);
    store.set_uint(207, 0x5041);
    for (int id = 208; id <= 211; ++id)
        store.set_uint(id, 0);

    // Sampling.
    store.set_uint(64, 10);
    store.set_float(62, 500.0f);
    store.set_float(63, 3000.0f);
    store.set_uint(195, 10);
    store.set_uint(196, 5);
}

double SimulatedProcessor::Private::random_uniform()
{
    std::lock_guard<std::mutex> g(mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng);
}

void SimulatedProcessor::Private::refresh_live()
{
    std::lock_guard<std::mutex> live(live_mutex);
    std::set<int> held;
    {
        std::lock_guard<std::mutex> g(mutex);
        held = pinned;
    }
    const double t = std::chrono::duration<double>(Clock::now() - epoch).count();
    const double jitter = (random_uniform() - 0.5) * 0.04;

    // A held value is taken from the store; every other one is computed and
    // stored, so that later steps always use what a read would report.
    auto value = [&](int id, double computed) {
        if (held.count(id))
            return double(store.get_float(id));
        store.set_float(id, float(computed));
        return computed;
    };

    const double tau = value(TAU, 455.0 + 2.5 * std::sin(TWO_PI * t / 240.0) + jitter);
    const double freq = value(FREQUENCY, tau != 0.0 ? 1.0e6 / tau : 0.0);
    const double temp = value(FLUID_TEMP, 68.0 + 1.5 * std::sin(TWO_PI * t / 300.0 + 1.0));
    const double case_temp =
        value(CASE_TEMP, temp + 0.8 + 0.3 * std::sin(TWO_PI * t / 420.0 + 2.0));
    const double ext_temp = value(EXT_TEMP, temp - 0.5 + 0.2 * std::sin(TWO_PI * t / 360.0));
    const double pressure = value(PRESSURE, 120.0 + 4.0 * std::sin(TWO_PI * t / 180.0 + 0.5));

    const double k0 =
        store.get_uint(K0_ENABLE) > 0 ? store.get_float(K0_CALCULATED) : store.get_float(K0);
    const double du = value(DU, k0 + store.get_float(K1) * tau + store.get_float(K2) * tau * tau);
    const double dtemp = temp - store.get_float(TREF);
    const double dt =
        value(DT, du * (1.0 + store.get_float(KT0) * dtemp) + store.get_float(KT1) * dtemp);
    const double dpress = pressure - store.get_float(PREF);
    const double density = value(
        DENSITY, (dt * (1.0 + store.get_float(KP0) * dpress) + store.get_float(KP1) * dpress) *
                     store.get_float(DMF));
    const double sg = value(SG, density / WATER_DENSITY_60F);
    const double api = value(API, sg != 0.0 ? 141.5 / sg - 131.5 : 0.0);

    auto source = [&](int id) -> double {
        switch (id) {
        case TAU:
            return tau;
        case FREQUENCY:
            return freq;
        case FLUID_TEMP:
            return temp;
        case CASE_TEMP:
            return case_temp;
        case EXT_TEMP:
            return ext_temp;
        case PRESSURE:
            return pressure;
        case DU:
            return du;
        case DT:
            return dt;
        case DENSITY:
            return density;
        case SG:
            return sg;
        case API:
            return api;
        default:
            return store.get_float(id);
        }
    };
    auto output = [&](int record, int fixed_enable) -> double {
        uint8_t en = 0, src = 0;
        float vm = 0, vM = 0, oa = 0, om = 0, oM = 0;
        if (store.get_range(record, en, src, vm, vM, oa, om, oM) != 0)
            return 0.0;
        if (store.get_uint(fixed_enable) == 1)
            return oa;
        if (en == 0 || vM == vm)
            return om;
        const double out = om + (source(src) - vm) * (double(oM) - om) / (double(vM) - vm);
        return std::clamp(out, double(std::min(om, oM)), double(std::max(om, oM)));
    };
    value(OUTPUT_1, output(123, FIXED_ENABLE_1));
    value(OUTPUT_2, output(124, FIXED_ENABLE_2));
}

bool SimulatedProcessor::Private::apply_write(int id, const QByteArray &value)
{
    uint8_t type = 0;
    if (id < 0 || id >= ITEM_COUNT || !store.storage(id, &type) || read_only(id, type))
        return false;
    // The store recomputes a range record's slope, also when one of its
    // fields is written as a sub-item.
    return store.decode(id, value);
}

bool SimulatedProcessor::Private::stop_requested() const
{
    pollfd p{wake, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits ms milliseconds; false when stop() asked the server to end.
bool SimulatedProcessor::Private::rest(int ms)
{
    return wait_until(Clock::now() + std::chrono::milliseconds(ms));
}

bool SimulatedProcessor::Private::wait_until(Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return !stop_requested();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        pollfd p{wake, POLLIN, 0};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
        if (r > 0)
            return false;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

void SimulatedProcessor::Private::serve()
{
    char buf[512];
    // Replies are paced to the nanosecond: the system's default slack would
    // let every wait run up to 50 us long, and a reply late by that much
    // counts as time the program took.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // A pseudo-terminal nobody holds open is left alone until then.
    Clock::time_point pty_idle_until;
    for (;;) {
        pollfd p[4];
        int count = 0;
        p[count++] = {wake, POLLIN, 0};
        int timeout = -1;
        int pty_at = -1, listener_at = -1, client_at = -1;
        if (master >= 0) {
            const auto now = Clock::now();
            if (now >= pty_idle_until) {
                pty_at = count;
                p[count++] = {master, POLLIN, 0};
            } else {
                timeout =
                    int(std::chrono::ceil<std::chrono::milliseconds>(pty_idle_until - now).count());
            }
        }
        if (listener >= 0) {
            listener_at = count;
            p[count++] = {listener, POLLIN, 0};
        }
        if (client >= 0) {
            client_at = count;
            p[count++] = {client, POLLIN, 0};
        }
        const int n = ::poll(p, nfds_t(count), timeout);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[0].revents)
            break;
        bool gone = false;
        for (int i = 1; i < count; ++i)
            gone = gone || (p[i].revents & POLLNVAL);
        if (gone)
            break;
        if (pty_at > 0 && p[pty_at].revents) {
            ssize_t r = 0;
            int error = 0;
            if (p[pty_at].revents & POLLIN) {
                r = ::read(master, buf, sizeof buf);
                error = errno;
            }
            if (r > 0) {
                last_read = Clock::now();
                feed(pty, buf, int(r));
            } else if (!(r < 0 && (error == EAGAIN || error == EINTR))) {
                // EIO or a hang-up: no process holds the slave open. A
                // half-received request belongs to a session that has ended.
                pty.inbuf.clear();
                pty_idle_until = Clock::now() + std::chrono::milliseconds(IDLE_MS);
            }
        }
        if (client_at > 0 && p[client_at].revents) {
            ssize_t r = 0;
            int error = 0;
            if (p[client_at].revents & POLLIN) {
                r = ::recv(client, buf, sizeof buf, 0);
                error = errno;
            }
            if (r > 0) {
                last_read = Clock::now();
                feed(tcp, buf, int(r));
            } else if (!(r < 0 && (error == EAGAIN || error == EINTR))) {
                close_client(); // closed by the program, or broken
            }
        }
        if (listener_at > 0 && (p[listener_at].revents & POLLIN))
            accept_client();
    }
    running = false;
}

void SimulatedProcessor::Private::accept_client()
{
    // One program at a time, as on a serial line: the newest connection
    // replaces the one before, whose far end may be gone without a word.
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        close_client();
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client = fd;
    }
}

void SimulatedProcessor::Private::close_client()
{
    if (client >= 0)
        ::close(client);
    client = -1;
    tcp.inbuf.clear();
}

void SimulatedProcessor::Private::close_pty()
{
    if (master >= 0)
        ::close(master);
    master = -1;
    pty.inbuf.clear();

    QString link_path, device_name;
    {
        std::lock_guard<std::mutex> g(mutex);
        link_path = link;
        device_name = device;
        link.clear();
    }
    if (!link_path.isEmpty()) {
        // Leave the link alone if another simulator has taken it over.
        const QByteArray path = QFile::encodeName(link_path);
        char target[256];
        const ssize_t len = ::readlink(path.constData(), target, sizeof target - 1);
        if (len > 0 && QByteArray(target, int(len)) == device_name.toLocal8Bit())
            ::unlink(path.constData());
    }
}

void SimulatedProcessor::Private::halt()
{
    if (thread.joinable()) {
        const uint64_t one = 1;
        while (::write(wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread.join();
        uint64_t drained = 0;
        while (::read(wake, &drained, sizeof drained) < 0 && errno == EINTR) {
        }
    }
    running = false;
}

void SimulatedProcessor::Private::resume()
{
    if (thread.joinable() || wake < 0 || (master < 0 && listener < 0))
        return;
    running = true;
    thread = std::thread([this] { serve(); });
}

void SimulatedProcessor::Private::feed(Line &line, const char *data, int n)
{
    replying = &line;
    QByteArray &inbuf = line.inbuf;
    inbuf.append(data, n);
    for (;;) {
        const int start = inbuf.indexOf(SOH);
        if (start < 0) {
            inbuf.clear();
            return;
        }
        if (start > 0)
            inbuf.remove(0, start);
        // A second start byte before the carriage return means the first
        // frame was broken off; recognition starts over there.
        int end = -1;
        int restart = -1;
        for (int i = 1; i < inbuf.size(); ++i) {
            if (inbuf[i] == CR) {
                end = i;
                break;
            }
            if (inbuf[i] == SOH) {
                restart = i;
                break;
            }
        }
        if (restart > 0) {
            inbuf.remove(0, restart);
            continue;
        }
        if (end < 0) {
            if (inbuf.size() > MAX_FRAME)
                inbuf.clear();
            return;
        }
        const QByteArray frame = inbuf.left(end + 1);
        inbuf.remove(0, end + 1);
        handle_frame(frame);
    }
}

void SimulatedProcessor::Private::handle_frame(const QByteArray &frame)
{
    {
        std::lock_guard<std::mutex> g(mutex);
        frames.append(frame);
    }
    // 0x01, station, command, three id characters, [value], 0x0D.
    if (frame.size() < 7 || frame[1] != STATION)
        return; // addressed to another station, or too short to be a request
    const char command = frame[2];
    const int id = decode_id_field(frame.constData() + 3);
    if (id < 0)
        return;
    QByteArray garbled;
    bool garble = false;
    {
        std::lock_guard<std::mutex> g(mutex);
        if (faults.unanswered.contains(id))
            return;
        garble = faults.garbled.contains(id);
        if (garble)
            garbled = faults.garbled.value(id);
    }

    QByteArray reply;
    reply.append(SOH).append(STATION).append(command).append(frame.constData() + 3, 3).append(' ');
    if (command == 'A') {
        if (SimulatedProcessor::is_live_item(id))
            refresh_live();
        QByteArray value = store.wire_value(id);
        // The frame has no escapes: a value ends at the first NUL or CR.
        for (int i = 0; i < value.size(); ++i) {
            if (value.at(i) == char(0) || value.at(i) == CR) {
                value.truncate(i);
                break;
            }
        }
        reply.append(garble ? garbled : value);
    } else if (command == 'W') {
        // Read-only, kept and unknown items are acknowledged all the same:
        // the protocol has no negative reply.
        bool keep = false;
        {
            std::lock_guard<std::mutex> g(mutex);
            keep = kept.count(id) > 0;
        }
        if (!keep)
            apply_write(id, frame.mid(6, frame.size() - 7));
        std::lock_guard<std::mutex> g(mutex);
        if (faults.unacknowledged.contains(id))
            return;
    } else {
        return;
    }
    reply.append(CR);
    send_reply(reply, frame.size());
}

void SimulatedProcessor::Private::send_reply(QByteArray reply, int request_size)
{
    Faults f;
    {
        std::lock_guard<std::mutex> g(mutex);
        f = faults;
        if (faults.delayed_replies > 0 && --faults.delayed_replies == 0)
            faults.reply_delay_ms = 0;
    }
    if (f.silent)
        return;
    if (f.drop_share > 0.0 && random_uniform() < f.drop_share)
        return;
    // On a real line the request itself takes its time before the
    // processor has it; a pseudo-terminal hands it over at once. The reply
    // goes on the line right behind it, even when this thread wakes late:
    // the bytes that are due by then go out at once.
    Clock::time_point line_free;
    if (f.baud > 0) {
        const auto byte_time = std::chrono::nanoseconds(10000000000LL / f.baud);
        line_free = last_read + request_size * byte_time;
        if (!wait_until(line_free))
            return;
    }
    if (f.reply_delay_ms > 0) {
        if (!rest(f.reply_delay_ms))
            return;
        line_free = Clock::now();
    }

    reply[1] = f.station;
    QByteArray out;
    if (f.noise) {
        std::lock_guard<std::mutex> g(mutex);
        const int count = 1 + int(rng() % 4);
        for (int i = 0; i < count; ++i) {
            char c;
            do {
                c = char(rng() & 0xFF);
            } while (c == SOH || c == CR);
            out.append(c);
        }
    }
    if (f.extra_soh)
        out.append(SOH);
    out.append(reply);

    const int pieces = std::clamp(f.split_pieces, 1, int(out.size()));
    for (int k = 0; k < pieces; ++k) {
        const int from = int(qint64(out.size()) * k / pieces);
        const int to = int(qint64(out.size()) * (k + 1) / pieces);
        if (k > 0) {
            if (!rest(PIECE_GAP_US / 1000))
                return;
            line_free = std::max(line_free, Clock::now());
        }
        const bool ok = f.baud > 0
                            ? write_paced(out.constData() + from, to - from, f.baud, &line_free)
                            : write_all(out.constData() + from, to - from);
        if (!ok)
            return;
    }
}

// Hands each byte over when a UART at `baud` (10 bits a byte) would have
// finished sending it.
bool SimulatedProcessor::Private::write_paced(const char *data, int n, int baud,
                                              Clock::time_point *line_free)
{
    const auto byte_time = std::chrono::nanoseconds(10000000000LL / baud);
    int sent = 0;
    while (sent < n) {
        if (!wait_until(*line_free + byte_time))
            return false;
        // Every byte whose time has come goes in one write.
        int due = 0;
        const auto now = Clock::now();
        while (sent + due < n && *line_free + byte_time <= now) {
            *line_free += byte_time;
            ++due;
        }
        if (!write_all(data + sent, due))
            return false;
        sent += due;
    }
    return true;
}

bool SimulatedProcessor::Private::write_all(const char *data, int n)
{
    const int fd = *replying->fd;
    if (fd < 0)
        return false;
    while (n > 0) {
        // A connection the program has closed must not end this process
        // with SIGPIPE.
        const ssize_t w = replying->socket ? ::send(fd, data, size_t(n), MSG_NOSIGNAL)
                                           : ::write(fd, data, size_t(n));
        if (w > 0) {
            data += w;
            n -= int(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
            if (::poll(p, 2, WRITE_STALL_MS) <= 0 || p[1].revents || !(p[0].revents & POLLOUT))
                return false;
            continue;
        }
        return false; // EIO, EPIPE: the program has closed the line
    }
    return true;
}

SimulatedProcessor::SimulatedProcessor() : d(new Private)
{
    d->load_start_values();
    d->refresh_live();
}

SimulatedProcessor::~SimulatedProcessor()
{
    stop();
    delete d;
}

bool SimulatedProcessor::start(const QString &link_path)
{
    d->halt();
    d->close_pty();
    if (d->wake < 0)
        d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const bool opened = d->wake >= 0 && d->open_pty(link_path);
    d->resume();
    return opened;
}

bool SimulatedProcessor::Private::open_pty(const QString &link_path)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    // Raw line on the slave side: no echo of replies back to us, no CR/NL
    // translation, no signals from control bytes. Terminal settings made on
    // the master apply to the slave.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    QString link;
    if (!link_path.isEmpty()) {
        const QByteArray path = QFile::encodeName(link_path);
        struct stat st {};
        if (::lstat(path.constData(), &st) == 0) {
            // Only a link (say, from an earlier run) is replaced; a real
            // file at that place is somebody's data.
            if (!S_ISLNK(st.st_mode) || ::unlink(path.constData()) != 0) {
                ::close(master);
                return false;
            }
        }
        if (::symlink(name, path.constData()) != 0) {
            ::close(master);
            return false;
        }
        link = link_path;
    }

    {
        std::lock_guard<std::mutex> g(mutex);
        device = QString::fromLocal8Bit(name);
        this->link = link;
    }
    this->master = master;
    return true;
}

bool SimulatedProcessor::start_tcp(quint16 port, QString *error)
{
    d->halt();
    d->close_client();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
    d->tcp_port = 0;
    if (d->wake < 0)
        d->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    int fd = d->wake >= 0 ? ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
    // A port just given up is taken again at once, not after TIME_WAIT.
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (error)
            *error = qt_error_string(errno);
        if (fd >= 0)
            ::close(fd);
        d->resume();
        return false;
    }
    d->listener = fd;
    d->tcp_port = ntohs(address.sin_port);
    d->resume();
    return true;
}

void SimulatedProcessor::stop_tcp()
{
    d->halt();
    d->close_client();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
    d->tcp_port = 0;
    d->resume();
}

quint16 SimulatedProcessor::tcp_port() const
{
    return d->tcp_port;
}

bool SimulatedProcessor::close_connection(bool reset)
{
    d->halt();
    // A connection the system has made but the server not yet taken is
    // the program's connection all the same.
    if (d->listener >= 0)
        d->accept_client();
    const bool had = d->client >= 0;
    if (had && reset) {
        // Closing with unread data or a zero linger sends a reset instead
        // of an orderly end, as a device server that reboots does.
        const linger abrupt{1, 0};
        ::setsockopt(d->client, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    }
    d->close_client();
    d->resume();
    return had;
}

void SimulatedProcessor::stop()
{
    d->halt();
    d->close_pty();
    d->close_client();
    if (d->listener >= 0)
        ::close(d->listener);
    d->listener = -1;
    d->tcp_port = 0;
    if (d->wake >= 0)
        ::close(d->wake);
    d->wake = -1;
}

bool SimulatedProcessor::running() const
{
    return d->running;
}

QString SimulatedProcessor::device_path() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->device;
}

QString SimulatedProcessor::link_path() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->link;
}

void SimulatedProcessor::set_faults(const Faults &faults)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->faults = faults;
}

SimulatedProcessor::Faults SimulatedProcessor::faults() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    return d->faults;
}

void SimulatedProcessor::set_random_seed(uint32_t seed)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->rng.seed(seed);
}

void SimulatedProcessor::close_line()
{
    // Closing the master hangs up the slave: the program's port sees end of
    // file or an error, as with a cable pulled out. A TCP port stays.
    d->halt();
    d->close_pty();
    d->resume();
}

QList<QByteArray> SimulatedProcessor::received_frames() const
{
    std::lock_guard<std::mutex> g(d->mutex);
    // Deep copies: the caller's thread never shares buffers with the server.
    QList<QByteArray> copy;
    copy.reserve(d->frames.size());
    for (const QByteArray &f : d->frames)
        copy.append(QByteArray(f.constData(), f.size()));
    return copy;
}

void SimulatedProcessor::clear_received_frames()
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->frames.clear();
}

QList<QByteArray> SimulatedProcessor::take_received_frames()
{
    QList<QByteArray> taken;
    {
        std::lock_guard<std::mutex> g(d->mutex);
        taken.swap(d->frames);
    }
    return taken;
}

ItemStore &SimulatedProcessor::store()
{
    return d->store;
}

bool SimulatedProcessor::is_live_item(int id)
{
    return std::find(std::begin(LIVE_ITEMS), std::end(LIVE_ITEMS), id) != std::end(LIVE_ITEMS);
}

QString SimulatedProcessor::item_text(int id)
{
    if (is_live_item(id))
        d->refresh_live();
    return d->store.text(id);
}

void SimulatedProcessor::set_item_text(int id, const QString &text)
{
    uint8_t type = 0;
    if (id < 0 || id >= ITEM_COUNT || !d->store.storage(id, &type))
        return;
    QByteArray value;
    if (!encode_item_value(type, text, &value))
        return;
    if (is_live_item(id)) {
        // Hold the value so that the simulated process does not overwrite it.
        std::lock_guard<std::mutex> live(d->live_mutex);
        if (d->apply_write(id, value)) {
            std::lock_guard<std::mutex> g(d->mutex);
            d->pinned.insert(id);
        }
        return;
    }
    d->apply_write(id, value);
}

void SimulatedProcessor::release_item(int id)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->pinned.erase(id);
    d->kept.erase(id);
}

void SimulatedProcessor::pin_item(int id)
{
    std::lock_guard<std::mutex> g(d->mutex);
    d->kept.insert(id);
}
