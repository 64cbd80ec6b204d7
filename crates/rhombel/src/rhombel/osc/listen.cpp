/*
 * Opens a UDP socket on the loopback address and runs two threads on it: one receives datagrams
 * and carries out their requests, the other sends the limiting reports. A datagram passes through
 * element() into messages, through ask() into typed requests and through timing() into due times;
 * carry_out() then gives each request its outcome. Notes go from the listener thread straight to
 * the player or the MIDI route, while requests for the desktop program go into bounded queues.
 * Both threads share ServerState, and the stop flag must be set before either is woken to end.
 */
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "rhombel/osc/ask.hpp"
#include "rhombel/osc/codec.hpp"
#include "rhombel/osc/limiting_report.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/osc/timing.hpp"
#include "rhombel/player/parse_midi.hpp"
#include "rhombel/sys/linux/socket_owner.hpp"
#include "rhombel/sys/linux/thread_priority.hpp"

#include "rhombel/threads/guard.hpp"

namespace rhombel::osc {

using Clock = std::chrono::steady_clock;
using sys::linux::SocketAddress;
using sys::linux::UdpSocket;

// Shared by the handle, the listener thread and the limiting-report thread.
struct ServerState {
    UdpSocket socket;         // the listener's handle
    UdpSocket report_socket;  // a second handle of the same socket, for the reports
    std::string name;
    std::shared_ptr<PlayerSide> player;
    // Guards `subscriber`, which the listener thread writes and the report thread reads.
    std::mutex subscriber_mutex;
    std::optional<SocketAddress> subscriber;  // the limiting reports' one receiver
    std::mutex stop_mutex;                    // with `stop_wake`: ends the report thread's sleep at once
    std::condition_variable stop_wake;
};

namespace {

// A UDP length field has 16 bits, so no datagram reaches 65536 bytes and none is cut short by the
// buffer.
constexpr std::size_t RECEIVE_BYTES = 65536;

// What the listener thread holds of the server for its whole life.
struct Ends {
    // These pointers are shared with the OscIn handle: the thread's own copies keep the counters,
    // queues and state alive while it runs, wherever the handle is moved.
    std::shared_ptr<std::atomic<std::uint64_t>> messages, ignored, refused;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<LiveOut> live_out;
    std::shared_ptr<Inbox<VideoAsk>> videos;
    std::shared_ptr<Inbox<RenderAsk>> renders;
    std::shared_ptr<Inbox<ChannelsAsk>> channel_asks;
    std::shared_ptr<Inbox<Level>> levels;
    std::shared_ptr<Inbox<PresetAsk>> presets;
    std::shared_ptr<Inbox<SpaceAsk>> spaces;
    std::shared_ptr<PicturePool> pictures;
    std::shared_ptr<ServerState> state;
    Serves serves = Serves::Desktop;
};

// Requests that only the desktop program carries out.
template <class R>
constexpr bool FOR_DESKTOP =
    std::is_same_v<R, Ask::MakeVideo> || std::is_same_v<R, Ask::CancelVideo> || std::is_same_v<R, Ask::PictureColour> ||
    std::is_same_v<R, RenderAsk> || std::is_same_v<R, ChannelsAsk> || std::is_same_v<R, Level> ||
    std::is_same_v<R, PresetAsk> || std::is_same_v<R, Ask::Space>;

// The listener thread: receives datagrams and carries out each message's request.
class Listener {
public:
    // Keeps references only, so `in` must outlive the Listener. listen() sees to that: the
    // thread's lambda owns the Ends, and the Listener lives inside the lambda's call.
    explicit Listener(const Ends& in) : in_(in), state_(*in.state), player_(*state_.player) {}

    // Handles one datagram per pass: all its messages are read and turned into requests first,
    // then the sender is looked up if need be, and only then is anything carried out.
    void run() {
        sys::linux::raise_highest();
        std::vector<std::uint8_t> buffer(RECEIVE_BYTES, 0);
        std::vector<Message> messages;
        std::vector<Ask::Request> requests;
        messages.reserve(64);
        requests.reserve(64);
        if (in_.stop->load()) return;
        for (;;) {
            SocketAddress from;
            const std::ptrdiff_t n = state_.socket.receive(buffer, from);
            // Tested before the bytes are read, so the datagram that wakes the thread for a stop
            // is neither carried out nor counted.
            if (in_.stop->load()) return;
            // Only a negative result is skipped; an empty datagram goes on and yields no messages
            // to carry out.
            if (n < 0) continue;
            // The three clocks are read once per datagram, so that its messages are timed from the
            // same instant, however long the earlier ones take to carry out.
            const std::uint64_t base = player_.stamp();
            const double wall = unix_now();
            const auto now = Clock::now();
            // clear() keeps the capacity, so these vectors allocate again only for a datagram with
            // more messages than they have room for.
            messages.clear();
            element(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)), std::nullopt, messages,
                    0);
            requests.clear();
            // Stays false when no request needs the sender's user; such a datagram then costs no
            // socket lookup.
            bool guarded = false;
            for (const Message& m : messages) {
                // requests[i] belongs to messages[i]: one request is pushed for every message,
                // ignored ones included, and the loop below relies on the equal indices.
                requests.push_back(ask(m));
                guarded = guarded || needs_own_user(requests.back());
            }
            // Whose socket sent the datagram is looked up once, before any of it is carried
            // out: the sooner, the less time its sender had to close the socket.
            sender_.reset();
            if (guarded) sender_ = sender_of(from);
            for (std::size_t i = 0; i < messages.size(); ++i) {
                const Timing t = timing(messages[i].time, wall, player_.rate());
                // One Timing serves both clocks: the offset is added to the player's stamp, the
                // delay to the monotonic clock that the MIDI route waits on. The request is moved
                // out, but the message stays whole, since a ping's answer repeats its arguments.
                carry_out(messages[i], std::move(requests[i]), base + t.offset, now + t.delay, from);
            }
        }
    }

private:
    // Relaxed order is enough, as no other data is published through these counters.
    void count(bool acted) { (acted ? *in_.messages : *in_.ignored).fetch_add(1, std::memory_order_relaxed); }

    // Gives one request one outcome: ignored, answered as a ping, refused or acted on. The test
    // for a player-only server comes before the one for the sender, so a desktop request sent to
    // such a server counts as ignored, not as refused. A ping adds to no counter.
    void carry_out(const Message& m, Ask::Request request, std::uint64_t time, Clock::time_point due,
                   const SocketAddress& from) {
        std::visit(
            [&](auto&& r) {
                using R = std::decay_t<decltype(r)>;
                // Two tests with one body: Ignored is told apart when compiling (it has no act),
                // the desktop's requests at run time.
                // NOLINTNEXTLINE(bugprone-branch-clone)
                if constexpr (std::is_same_v<R, Ask::Ignored>) {
                    count(false);
                } else if (FOR_DESKTOP<R> && in_.serves == Serves::PlayerOnly) {
                    count(false);
                } else if constexpr (std::is_same_v<R, Ask::Ping>) {
                    // The two fixed arguments come first, then the ping's own in their order: a
                    // ping with the integer 7 gets 12, the name, 7.
                    std::vector<Arg> args = {Arg::Int(12), Arg::Str(state_.name)};
                    args.insert(args.end(), m.args.begin(), m.args.end());
                    (void)state_.socket.send_to(encode("/qv/pong", args), from);
                } else {
                    if constexpr (NEEDS_OWN_USER<R>) {
                        // Returns before count(true), so a refused request adds to `refused`
                        // alone.
                        if (sender(from) != Sender::Own) {
                            refuse(r, from);
                            return;
                        }
                    }
                    // The request is visited as an rvalue, so act() may move its texts and lists
                    // out, and `r` must not be read afterwards. A new request type that gets this
                    // far needs its own act() overload, or this does not compile.
                    act(std::forward<decltype(r)>(r), time, due, from);
                    count(true);
                }
            },
            std::move(request));
    }

    // Whose socket a datagram came from: the program's own user's, another user's, one on
    // a port that other sockets share or could share (any of them, of any user, may have
    // sent it), or one that cannot be told (the socket was closed before it was looked
    // up, or the socket tables could not be read whole).
    enum class Sender : std::uint8_t { Own, Other, Shared, Unknown };

    // Own is given only when every test is passed: one known owner, the same user as this process,
    // and a port that admits no other socket. Whatever cannot be settled gives Unknown, which is
    // refused like the rest.
    static Sender sender_of(const SocketAddress& from) {
        const sys::linux::SocketOwners owners = sys::linux::udp_owners(from);
        // The count proves sharing only when the tables were read whole; otherwise the decision is
        // left to sole().
        if (owners.sockets > 1 && !owners.incomplete) return Sender::Shared;
        const std::optional<std::uint32_t> uid = owners.sole();
        if (!uid) return Sender::Unknown;
        if (*uid != ::geteuid()) return Sender::Other;
        // The one socket there is the user's; but if the port admits another socket, one
        // of another user may have shared it, sent this and closed before the lookup.
        const std::optional<bool> shareable = sys::linux::port_shareable(from);
        if (!shareable) return Sender::Unknown;
        return *shareable ? Sender::Shared : Sender::Own;
    }

    // Gives the verdict on the current datagram's sender, looking it up only if run() has not done
    // so. run() clears it for each datagram, as the next may come from another address.
    Sender sender(const SocketAddress& from) {
        if (!sender_) sender_ = sender_of(from);
        return *sender_;
    }

    // Counts a refused request and tells the asker why, where its answer has an error form.
    template <class R>
    void refuse(const R& request, const SocketAddress& from) {
        in_.refused->fetch_add(1, std::memory_order_relaxed);
        std::string why;
        // carry_out() has just called sender(), which leaves `sender_` set, so it can be read here
        // without a test.
        switch (*sender_) {
            case Sender::Other:
                why = fmt::format(
                    "{} takes this request only from programs of the user it runs as, and this one came from another "
                    "user's program.",
                    state_.name);
                break;
            case Sender::Shared:
                why = fmt::format(
                    "{} takes this request only from programs of the user it runs as, and this one came from a port "
                    "that other programs share or could share (a socket bound with SO_REUSEADDR), so whose program "
                    "sent it cannot be told: send it from a socket of its own, bound without SO_REUSEADDR.",
                    state_.name);
                break;
            // Unknown ends here; Own never does, since carry_out() refuses only the other
            // verdicts.
            default:
                why = fmt::format(
                    "{} takes this request only from programs of the user it runs as, and could not tell whose "
                    "program sent this one: send it from a socket that stays open.",
                    state_.name);
                break;
        }
        // Request kinds for which refusal_answer() gives nothing are refused silently, though
        // still counted.
        if (const auto answer = refusal_answer(Ask::Request(request), why))
            (void)state_.socket.send_to(encode(answer->address, answer->args), from);
    }

    // With a route, the three bytes go out at `due` on the monotonic clock; without one, they are
    // parsed into events that the player gets for `time` on its own clock.
    void act(Ask::Midi midi, std::uint64_t time, Clock::time_point due, const SocketAddress&) {
        auto& b = midi.bytes;
        // The high half of the first byte is the kind and the low half the channel: 0x93 gives
        // kind 0x90 here and channel 3 in the call to event() below.
        const std::uint8_t kind = b[0] & 0xF0;
        // Read without LiveOut's lock. If the route goes away right after this test,
        // LiveOut::send() finds none and drops the message.
        if (in_.live_out->routing.load()) {
            // Keys outside the 88 are dropped on the routed path as on every other.
            const bool note = kind == 0x80 || kind == 0x90;
            if (note && (b[1] < rhombel_core::midi::LOWEST_KEY || b[1] > rhombel_core::midi::HIGHEST_KEY)) return;
            // A note-on with velocity 0 means note-off in MIDI, so the 0 is left as it is and not
            // put through the player's velocity mapping.
            if (kind == 0x90 && b[2] > 0) b[2] = player_.velocity(b[2]);
            in_.live_out->send(due, b);
            return;
        }
        for (auto k : player::parse_midi(b)) {
            if (k.is_note_on()) k.b = player_.velocity(k.b);
            player_.event(time, b[0] & 0x0F, k);
        }
    }
    // On a route, controller 123 (all notes off) goes to each channel, with status bytes 0xB0 for
    // channel 0 up to 0xBF for channel 15, at the bundle's time. The player's all_off() is given
    // no time.
    void act(Ask::AllOff, std::uint64_t, Clock::time_point due, const SocketAddress&) {
        if (in_.live_out->routing.load()) {
            for (std::uint8_t ch = 0; ch < 16; ++ch)
                in_.live_out->send(due, {static_cast<std::uint8_t>(0xB0 + ch), 123, 0});
            return;
        }
        player_.all_off();
    }
    // Starts and cancels share one queue, told apart by the last field, so a cancel stays behind
    // the start it follows. The address goes along for a later answer. A full queue drops and
    // counts the request itself, so the result of send() is not needed.
    void act(Ask::MakeVideo v, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        (void)in_.videos->send({std::move(v.args), from, false});
    }
    void act(Ask::CancelVideo, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        (void)in_.videos->send({{}, from, true});
    }
    // submit() itself tells the asker when the pool is full.
    void act(Ask::PictureColour p, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        (void)in_.pictures->submit(std::move(p.args), from);
    }
    void act(RenderAsk r, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        // ask() sees the message but not its sender, so the address is filled in here, before the
        // request is queued.
        r.from = from;
        (void)in_.renders->send(std::move(r));
    }
    void act(ChannelsAsk c, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        c.from = from;
        (void)in_.channel_asks->send(std::move(c));
    }
    void act(Level l, std::uint64_t, Clock::time_point, const SocketAddress&) { (void)in_.levels->send(l); }
    void act(PresetAsk p, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        p.from = from;
        (void)in_.presets->send(std::move(p));
    }
    void act(Ask::Space s, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        (void)in_.spaces->send({std::move(s.name), from});
    }
    // There is one subscriber at a time: a later "on" replaces the earlier receiver, and an "off"
    // clears it without comparing addresses.
    void act(Ask::Limiting l, std::uint64_t, Clock::time_point, const SocketAddress& from) {
        std::lock_guard lock(state_.subscriber_mutex);
        if (l.on) {
            state_.subscriber = from;
        } else {
            state_.subscriber.reset();
        }
    }

    const Ends& in_;
    ServerState& state_;
    // Must stay declared after `state_`, from which it is initialised, because members are
    // initialised in the order of declaration.
    PlayerSide& player_;
    std::optional<Sender> sender_;
};

// Makes a pass every 100 ms until the stop flag is set. A reduction of 0.26 dB is sent as 0.3; if
// the next is 0.04, one report of 0 follows and then none until it is loud again.
void run_reports(const std::shared_ptr<ServerState>& state, const std::shared_ptr<std::atomic<bool>>& stop) {
    ::pthread_setname_np(::pthread_self(), "limiting report");
    LimitingReports reports;
    if (stop->load()) return;
    for (;;) {
        {
            std::unique_lock lock(state->stop_mutex);
            // The predicate sends spurious wake-ups back to sleep, so the wait ends after 100 ms
            // or on a stop.
            state->stop_wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop->load(); });
        }
        const float reduction = state->player->take_reduction();
        std::optional<SocketAddress> to;
        {
            std::lock_guard lock(state->subscriber_mutex);
            // Copied out so that the lock is not held during the send, when the listener may want
            // to change the subscriber.
            to = state->subscriber;
        }
        // Called without a subscriber too, so that the last report is forgotten. It gives a value
        // only when `to` is set, which makes `*to` valid below.
        if (auto r = reports.cycle(reduction, to.has_value())) {
            const std::vector<Arg> args = {Arg::Float(*r), Arg::Str(state->name)};
            (void)state->report_socket.send_to(encode("/qv/limiting_db", args), *to);
        }
        if (stop->load()) return;
    }
}

}  // namespace

// Each step that can return an error comes before the first thread or pool is started, so a failed
// call leaves nothing running.
rhombel_core::Result<OscIn> listen(std::shared_ptr<PlayerSide> player, std::uint16_t port, std::string name,
                                   ColourFinder finder, Serves serves) {
    auto socket = UdpSocket::bind_loopback(port);
    if (!socket) return std::unexpected(socket.error());
    if (auto none = socket->set_receive_timeout(0); !none) return std::unexpected(none.error());
    // Read back from the socket because a `port` of 0 lets the system choose.
    auto bound = socket->local_port();
    if (!bound) return std::unexpected(bound.error());
    auto second = socket->duplicate();
    if (!second) return std::unexpected(second.error());

    OscIn in;
    in.port = *bound;
    in.messages = std::make_shared<std::atomic<std::uint64_t>>(0);
    in.ignored = std::make_shared<std::atomic<std::uint64_t>>(0);
    in.refused = std::make_shared<std::atomic<std::uint64_t>>(0);
    in.stop = std::make_shared<std::atomic<bool>>(false);
    in.live_out = std::make_shared<LiveOut>();
    in.videos = std::make_shared<Inbox<VideoAsk>>(ASK_CAPACITY);
    in.renders = std::make_shared<Inbox<RenderAsk>>(ASK_CAPACITY);
    in.channel_asks = std::make_shared<Inbox<ChannelsAsk>>(ASK_CAPACITY);
    in.levels = std::make_shared<Inbox<Level>>(LEVEL_CAPACITY);
    in.presets = std::make_shared<Inbox<PresetAsk>>(ASK_CAPACITY);
    in.spaces = std::make_shared<Inbox<SpaceAsk>>(ASK_CAPACITY);
    // A server for the player alone answers no picture requests: its pool has no threads.
    in.pictures = std::make_shared<PicturePool>(
        std::move(finder), serves == Serves::Desktop ? PICTURE_THREADS : 0, PICTURE_CAPACITY,
        fmt::format("{} is busy with other pictures; ask again in a moment.", name));
    in.state = std::make_shared<ServerState>();
    // The state must be complete before the threads start, since they read the sockets, the name
    // and the player without a lock.
    in.state->socket = std::move(*socket);
    in.state->report_socket = std::move(*second);
    // Moved only now, because the pool's busy text above still needs the name.
    in.state->name = std::move(name);
    in.state->player = std::move(player);

    // The lambda captures the shared pointers and not `in`, which is a local that moves away on
    // return.
    in.report.emplace(
        [state = in.state, stop = in.stop] { guarded("osc reports", [&] { run_reports(state, stop); }); });
    // Filled by position, so the order must match the fields of Ends. The three counters share a
    // type, and the compiler would not notice if they were swapped.
    Ends ends{in.messages,     in.ignored, in.refused, in.stop,   in.live_out, in.videos, in.renders,
              in.channel_asks, in.levels,  in.presets, in.spaces, in.pictures, in.state,  serves};
    in.listener.emplace([ends = std::move(ends)] { guarded("osc listener", [&] { Listener(ends).run(); }); });
    return in;
}

}  // namespace rhombel::osc

namespace rhombel::osc {

// Call this after setting the stop flag. Taking the lock for a moment makes sure the report thread
// is not between testing the flag and falling asleep; a notification in that gap would be lost and
// the thread would sleep out its 100 ms.
void wake_reports(ServerState& state) {
    { std::lock_guard lock(state.stop_mutex); }
    state.stop_wake.notify_all();
}

// For callers that know ServerState only by its declaration, such as OscIn's destructor, which
// shuts the socket down through this.
const sys::linux::UdpSocket& listener_socket(const ServerState& state) { return state.socket; }

}  // namespace rhombel::osc
