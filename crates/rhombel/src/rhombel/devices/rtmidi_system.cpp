#include "rhombel/devices/rtmidi_system.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <type_traits>

namespace rhombel::devices {

using midiout::MidiSource;
using midiout::OnMessage;
using rhombel_core::fail;
using rhombel_core::Result;

namespace {

// The client name the ports appear under.
constexpr const char* CLIENT = "Rhombel";

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// RtMidi writes its warnings and errors to std::cerr before it reports them; while a
// call into it runs, std::cerr goes nowhere. The program itself never writes to
// std::cerr (its messages use stdio), so nothing of its own is lost.
std::mutex& quiet_lock() {
    static std::mutex m;
    return m;
}
class Quiet {
public:
    Quiet() : guard_(quiet_lock()), old_(std::cerr.rdbuf(drain_.rdbuf())) {}
    ~Quiet() { std::cerr.rdbuf(old_); }

private:
    std::lock_guard<std::mutex> guard_;
    std::ostringstream drain_;
    std::streambuf* old_;
};

RtMidi::Api api() {
    static const RtMidi::Api chosen = [] {
        snd_lib_error_set_handler(quiet_alsa);
        jack_set_error_function(quiet_jack);
        jack_set_info_function(quiet_jack);
        snd_seq_t* seq = nullptr;
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) >= 0) {
            snd_seq_close(seq);
            return RtMidi::LINUX_ALSA;
        }
        return RtMidi::UNIX_JACK;
    }();
    return chosen;
}

// The first error text the library reports on an object.
void keep_error(RtMidiError::Type type, const std::string& text, void* user) {
    // Debug notes are not failures; warnings are kept (no server, no such port).
    if (type == RtMidiError::DEBUG_WARNING) return;
    auto* kept = static_cast<std::string*>(user);
    if (kept->empty()) *kept = text;
}

// The JACK ports listed through one client of our own, without ports or activation, kept
// open while anyone keeps the listing (KeptListing). A library object per listing would
// open, activate and close a client each time: tens of milliseconds of the server's time,
// and a busy server may not answer it in time at all.
class JackListing {
public:
    void keep(bool on) {
        std::lock_guard guard(lock_);
        if (on) {
            ++users_;
        } else if (users_ > 0 && --users_ == 0) {
            close();
        }
    }

    // The names of the MIDI ports with `flags` (JackPortIsInput: those messages can be
    // sent to), as the library lists them; none while nobody keeps the listing or when
    // the server cannot be reached.
    std::optional<std::vector<std::string>> ports(unsigned long flags) {
        std::lock_guard guard(lock_);
        if (users_ == 0) return std::nullopt;
        // A client the server shut down lists nothing new: a server started again needs a
        // new one.
        if (client_ != nullptr && gone_.load()) close();
        if (client_ == nullptr) {
            gone_.store(false);
            client_ = jack_client_open(CLIENT, JackNoStartServer, nullptr);
            if (client_ == nullptr) return std::nullopt;
            jack_on_shutdown(client_, on_shutdown, &gone_);
        }
        std::vector<std::string> out;
        if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char** n = names; *n != nullptr; ++n) out.emplace_back(*n);
            jack_free(static_cast<void*>(names));
        }
        return out;
    }

private:
    static void on_shutdown(void* gone) { static_cast<std::atomic<bool>*>(gone)->store(true); }
    void close() {
        if (client_ != nullptr) jack_client_close(client_);
        client_ = nullptr;
    }

    std::mutex lock_;
    std::size_t users_ = 0;
    jack_client_t* client_ = nullptr;
    std::atomic<bool> gone_{false};
};

JackListing& jack_listing() {
    // A client still kept at the process's end goes with the process.
    static JackListing listing;
    return listing;
}

// Every port the MIDI system lists, this program's own among them.
template <class Midi>
std::vector<std::string> listed() {
    if (api() == RtMidi::UNIX_JACK) {
        const unsigned long flags = std::is_same_v<Midi, RtMidiOut> ? JackPortIsInput : JackPortIsOutput;
        if (auto kept = jack_listing().ports(flags)) return std::move(*kept);
    }
    // A busy JACK server may not answer a new client in time, which the library reports
    // as a warning and no ports: asked again, it usually answers.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            Quiet q;
            Midi m(api(), CLIENT);
            std::string error;
            m.setErrorCallback(keep_error, &error);
            std::vector<std::string> out;
            const unsigned n = m.getPortCount();
            for (unsigned i = 0; i < n; ++i) {
                std::string name = m.getPortName(i);
                if (!name.empty()) out.push_back(std::move(name));
            }
            if (n > 0 || error.empty()) return out;
        } catch (...) {
            return {};
        }
    }
    return {};
}

// The JACK clients that hold this program's own open ports (a port's name is its client's
// name, a colon and its own). The port lists leave their ports out: listening to the
// program's own MIDI out, or sending to its own input, would play in a loop.
class OwnClients {
public:
    void add(const std::string& client) {
        std::lock_guard guard(lock_);
        names_.insert(client);
    }
    void remove(const std::string& client) {
        std::lock_guard guard(lock_);
        if (const auto it = names_.find(client); it != names_.end()) names_.erase(it);
    }
    [[nodiscard]] bool holds(std::string_view port) const {
        std::lock_guard guard(lock_);
        return std::any_of(names_.begin(), names_.end(), [&](const std::string& client) {
            return port.size() > client.size() && port.starts_with(client) && port[client.size()] == ':';
        });
    }

private:
    mutable std::mutex lock_;
    std::multiset<std::string> names_;
};

OwnClients& own_clients() {
    static OwnClients clients;
    return clients;
}

// One port of ours opened at a time, so that the port a listing finds new is the one
// this open made.
std::mutex& opening_lock() {
    static std::mutex m;
    return m;
}

// The JACK MIDI ports messages can come from (`outputs`) or go to, read through the kept
// listing client; none without one (a client of its own just for this would cost the
// server more than the open itself).
std::optional<std::vector<std::string>> jack_ports(bool outputs) {
    if (api() != RtMidi::UNIX_JACK) return std::nullopt;
    return jack_listing().ports(outputs ? JackPortIsOutput : JackPortIsInput);
}

// The client of the one port named "...:`port`" that `after` holds and `before` did not:
// the client our open made. None when there is no such port, or more than one (another
// program opened a port of that name at the same moment).
std::optional<std::string> new_client(const std::optional<std::vector<std::string>>& before,
                                      const std::optional<std::vector<std::string>>& after, std::string_view port) {
    if (!before || !after) return std::nullopt;
    const std::string tail = ":" + std::string(port);
    std::optional<std::string> found;
    for (const std::string& name : *after) {
        if (!name.ends_with(tail) || name.size() == tail.size()) continue;
        if (std::find(before->begin(), before->end(), name) != before->end()) continue;
        if (found) return std::nullopt;
        found = name.substr(0, name.size() - tail.size());
    }
    return found;
}

// Notes the client of a port of ours while it is open.
class OwnPort {
public:
    explicit OwnPort(std::optional<std::string> client) : client_(std::move(client)) {
        if (client_) own_clients().add(*client_);
    }
    ~OwnPort() {
        if (client_) own_clients().remove(*client_);
    }
    OwnPort(const OwnPort&) = delete;
    OwnPort& operator=(const OwnPort&) = delete;

private:
    std::optional<std::string> client_;
};

template <class Midi>
std::vector<std::string> names() {
    std::vector<std::string> out = listed<Midi>();
    std::erase_if(out, [](const std::string& name) { return own_clients().holds(name); });
    return out;
}

// Bytes a short message of this status carries (running status: as given).
std::size_t short_length(std::uint8_t status, std::size_t given) {
    if (status < 0x80) return given;
    if (status < 0xC0 || (status >= 0xE0 && status < 0xF0) || status == 0xF2) return 3;
    if (status < 0xE0 || status == 0xF1 || status == 0xF3) return 2;
    return 1;
}

// Where the port listed at `index` as `name` is now. Another client's port that came or
// went since the list was read moves the numbers, so the name decides.
std::optional<unsigned> find_port(RtMidi& m, std::size_t index, const std::string& name) {
    const unsigned n = m.getPortCount();
    if (index < n && m.getPortName(static_cast<unsigned>(index)) == name) return static_cast<unsigned>(index);
    for (unsigned i = 0; i < n; ++i)
        if (m.getPortName(i) == name) return i;
    return std::nullopt;
}

class Destination final : public midiout::Port {
public:
    Destination(std::unique_ptr<RtMidiOut> out, std::optional<std::string> client)
        : own_(std::move(client)), out_(std::move(out)) {
        out_->setErrorCallback(keep_error, &error_);
    }
    ~Destination() override {
        // JACK delivers what was sent in its next process cycles, from a ring buffer that
        // closing the port throws away: the last messages (a silence, say) are given a few
        // cycles to leave first.
        const bool jack = api() == RtMidi::UNIX_JACK;
        if (sent_.load(std::memory_order_relaxed) && jack) std::this_thread::sleep_for(JACK_DRAIN);
        try {
            Quiet q;
            if (jack) {
                // The library frees its ring buffer before it closes its JACK client, so a
                // process cycle that began before the port closed could still read it: the
                // port is closed first, and such a cycle given time to end.
                out_->closePort();
                std::this_thread::sleep_for(JACK_CYCLE_END);
            }
            out_.reset();
        } catch (...) {
        }
    }
    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override {
        if (bytes.empty()) return false;
        std::size_t n = bytes.size();
        if (bytes[0] != 0xF0) {
            if (n > 3) return false;
            n = std::min(n, short_length(bytes[0], n));
        }
        try {
            error_.clear();
            out_->sendMessage(bytes.data(), n);
            sent_.store(true, std::memory_order_relaxed);
            return error_.empty();
        } catch (...) {
            return false;
        }
    }

private:
    static constexpr std::chrono::milliseconds JACK_DRAIN{100};
    static constexpr std::chrono::milliseconds JACK_CYCLE_END{50};
    OwnPort own_;  // the lists leave the port out until it has closed
    std::unique_ptr<RtMidiOut> out_;
    std::string error_;
    std::atomic<bool> sent_{false};
};

class Source final : public MidiSource {
public:
    explicit Source(OnMessage on_message) : on_message_(std::move(on_message)) {}
    ~Source() override {
        try {
            Quiet q;
            in_.reset();
        } catch (...) {
        }
    }
    static void deliver(double, std::vector<unsigned char>* message, void* user) {
        if (message == nullptr) return;
        try {
            static_cast<Source*>(user)->on_message_(std::span<const std::uint8_t>(message->data(), message->size()));
        } catch (...) {
        }
    }
    OnMessage on_message_;
    std::optional<OwnPort> own_;  // the lists leave the port out until it has closed
    std::unique_ptr<RtMidiIn> in_;
    std::string error_;
};

Result<std::unique_ptr<midiout::Port>> open_destination(std::size_t index, const std::string& name) {
    try {
        Quiet q;
        std::lock_guard opening(opening_lock());
        auto out = std::make_unique<RtMidiOut>(api(), CLIENT);
        std::string error;
        out->setErrorCallback(keep_error, &error);
        const auto at = find_port(*out, index, name);
        if (!at) return fail("invalid port");
        const auto before = jack_ports(true);
        out->openPort(*at, "out");
        if (!error.empty()) return fail("{}", error);
        if (!out->isPortOpen()) return fail("the port could not be opened");
        auto client = new_client(before, jack_ports(true), "out");
        return std::unique_ptr<midiout::Port>(std::make_unique<Destination>(std::move(out), std::move(client)));
    } catch (const RtMidiError& e) {
        return fail("{}", e.getMessage());
    } catch (const std::exception& e) {
        return fail("{}", e.what());
    }
}

Result<std::unique_ptr<MidiSource>> open_source(std::size_t index, const std::string& name, OnMessage on_message) {
    try {
        auto source = std::make_unique<Source>(std::move(on_message));
        Quiet q;
        std::lock_guard opening(opening_lock());
        source->in_ = std::make_unique<RtMidiIn>(api(), CLIENT);
        RtMidiIn& in = *source->in_;
        in.setErrorCallback(keep_error, &source->error_);
        const auto at = find_port(in, index, name);
        if (!at) return fail("invalid port");
        in.ignoreTypes(false, false, false);
        in.setCallback(&Source::deliver, source.get());
        const auto before = jack_ports(false);
        in.openPort(*at, "in");
        if (!source->error_.empty()) return fail("{}", source->error_);
        if (!in.isPortOpen()) return fail("the port could not be opened");
        source->own_.emplace(new_client(before, jack_ports(false), "in"));
        return std::unique_ptr<MidiSource>(std::move(source));
    } catch (const RtMidiError& e) {
        return fail("{}", e.getMessage());
    } catch (const std::exception& e) {
        return fail("{}", e.what());
    }
}

}  // namespace

midiout::MidiSystem rtmidi_system() {
    midiout::MidiSystem system;
    system.name = [] { return api() == RtMidi::LINUX_ALSA ? "ALSA" : "JACK"; };
    system.sources = names<RtMidiIn>;
    system.destinations = names<RtMidiOut>;
    system.open_destination = open_destination;
    system.open_source = open_source;
    system.keep_listing = [](bool on) {
        if (api() == RtMidi::UNIX_JACK) jack_listing().keep(on);
    };
    system.running = [] {
        // The sequencer was chosen because it opened; JACK is taken whenever it did not.
        if (api() == RtMidi::LINUX_ALSA) return true;
        jack_client_t* client = jack_client_open(CLIENT, JackNoStartServer, nullptr);
        if (client == nullptr) return false;
        jack_client_close(client);
        return true;
    };
    return system;
}

}  // namespace rhombel::devices
