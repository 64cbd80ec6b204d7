// The MIDI input with a velocity curve per port, MIDI out, thru and the OSC route: which
// port a name means is decided by midiout::pick everywhere (opening, the tick's watch,
// reconnecting), and kept names leave out ALSA's client:port numbers.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"
#include "rhombel/live/app/settings.hpp"
#include "rhombel/midiout/connect.hpp"
#include "rhombel/midiout/shaped.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/midiout/midi_ports.hpp"
#include "rhombel/live/app/without_stops.hpp"
#include "rhombel_core/utf8.hpp"

namespace rhombel::live {
namespace {

// Lower case (Unicode) with white space trimmed at both ends.
std::string lower_trimmed(const std::string& text) {
    const std::string lower = midiout::lower_name(text);
    const auto first = lower.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return {};
    const auto last = lower.find_last_not_of(" \t\r\n\f\v");
    return lower.substr(first, last - first + 1);
}

std::string product_name() { return std::string(product::current().name); }

}  // namespace

std::string cannot_send(std::string_view port, std::string_view reason) {
    const std::string shown = rhombel_core::one_line(port);
    std::fprintf(stderr, "MIDI out %s: %.*s\n", shown.c_str(), static_cast<int>(reason.size()), reason.data());
    std::fflush(stderr);
    return fmt::format("MIDI out can't open \u201c{}\u201d: it may be in use by another program.", shown);
}

std::string port_not_connected(std::string_view port) {
    return fmt::format("The MIDI port \u201c{}\u201d isn't connected. Choose another.", rhombel_core::one_line(port));
}

// ---------------------------------------------------------------- the input and its curve

void App::apply_touch() {
    if (!player) return;
    const auto table = touch.table();
    for (std::size_t v = 1; v < table.size(); ++v)
        player->velocities->table[v].store(table[v], std::memory_order_relaxed);
    player->velocities->for_all.store(touch.all_notes ? 1 : 0, std::memory_order_relaxed);
}

void App::load_touch(const std::string& port) {
    touch_port = port.empty() ? std::string() : midiout::kept_port_name(port);
    std::optional<touch::Touch> kept;
    if (settings_path)
        if (const auto text = setting(*settings_path, "touch:" + touch_port)) kept = touch::Touch::from_text(*text);
    touch = kept.value_or(touch::Touch{});
    apply_touch();
}

void App::set_touch(const touch::Touch& next) {
    const touch::Touch before = touch;
    touch = next;
    apply_touch();
    if (next == before) return;
    keep("touch:" + touch_port, next.text());
}

void App::connect_midi(std::string_view name) {
    midi_connection.reset();
    midi_input.reset();
    if (!player) {
        status = "no player";
        return;
    }
    const std::vector<std::string> ports = midi().inputs();
    const auto at = midiout::pick(ports, std::string(name));
    if (!at) {
        status = fmt::format("No MIDI input matching '{}'.", rhombel_core::one_line(name));
        return;
    }
    const player::Player& p = *player;
    auto opened =
        midi().open_input(ports[*at], player::MidiInput(p.events, p.velocities, thru, p.live_take, p.clock, p.ahead));
    if (!opened) {
        status = std::string(opened.error());
        return;
    }
    status = fmt::format("Listening to {}.", rhombel_core::one_line(opened->name));
    load_touch(opened->name);
    midi_input = opened->name;
    midi_connection = std::move(*opened);
    wanted_input.reset();
    const bool loops = keyboard_loops();
    std::lock_guard lock(thru->lock);
    thru->pass_input = !loops;
}

void App::reconnect_midi(const std::string& name) {
    const std::vector<std::string> ports = midi().inputs();
    if (const auto at = midiout::pick_same(ports, name)) {
        connect_midi(ports[*at]);
        return;
    }
    wanted_input = name;
    say(fmt::format(
        "The MIDI port \u201c{}\u201d isn't connected. {} listens to it as soon as it's there, or choose another.",
        rhombel_core::one_line(name), product_name()));
}

void App::tick_ports() {
    const Clock::time_point t = now();
    if (!midi_out_on) out_lost = false;
    if (!(midi_input || wanted_input || midi_out_on) || t < ports_at) return;
    ports_at = t + std::chrono::seconds(1);
    if (midi_input || wanted_input) {
        const std::vector<std::string> ports = midi().inputs();
        if (midi_input && !holds_port(ports, *midi_input)) {
            wanted_input = std::move(*midi_input);
            midi_input.reset();
            midi_connection.reset();
            status = fmt::format(
                "The MIDI port \u201c{}\u201d is disconnected. {} listens to it again as soon as it's back.",
                rhombel_core::one_line(*wanted_input), product_name());
        } else if (wanted_input) {
            // Only the port that went away is opened again, by its whole listed name.
            if (const auto at = midiout::pick_same(ports, *wanted_input)) {
                const std::string name = *wanted_input;
                connect_midi(ports[*at]);
                if (midi_input) status = fmt::format("Listening to {} again.", rhombel_core::one_line(name));
            }
        }
    }
    if (midi_out_on) tick_midi_out();
}

// ---------------------------------------------------------------- MIDI out and thru

bool App::midi_out_connected() const {
    if (midi_out_port.empty()) return false;
    return midiout::pick(midi().outputs(), midi_out_port).has_value();
}

bool App::keyboard_loops() const {
    const std::string out = lower_trimmed(midiout::kept_port_name(midi_out_port));
    const std::string in = midi_input ? lower_trimmed(midiout::kept_port_name(*midi_input)) : std::string();
    return !midiout::lower_name(midi_out_port).empty() && out == in;
}

void App::tick_midi_out() {
    // The port MIDI out opened is the one watched; reconnecting opens that port again.
    const std::vector<std::string> ports = midi().outputs();
    const bool there = out_opened.empty() ? midi_out_connected() : holds_port(ports, out_opened);
    if (!there && !out_lost) {
        out_lost = true;
        status =
            fmt::format("The MIDI out port \u201c{}\u201d is disconnected. {} sends to it again as soon as it's back.",
                        rhombel_core::one_line(midi_out_port), product_name());
    } else if (there && out_lost) {
        if (auto name = reopen_midi_out()) {
            out_lost = false;
            status = fmt::format("MIDI out: sending to {} again.", rhombel_core::one_line(*name));
        } else {
            status = cannot_send(midi_out_port, name.error());
        }
    }
}

rhombel_core::Result<std::string> App::reopen_midi_out() {
    const std::string target = out_lost && !out_opened.empty() ? out_opened : midi_out_port;
    auto opened = midi().open_output(target);
    if (!opened) return std::unexpected(opened.error());
    out_opened = opened->second;
    if (file) {
        follow_file(std::move(opened->first), opened->second);
        route_osc(true);
    } else {
        if (osc) osc->route(out_farewells.connect(std::move(opened->first), midiout::Farewells::Use::Route));
        opened->first.reset();
    }
    set_thru(true);
    return opened->second;
}

void App::follow_file(std::unique_ptr<midiout::Port> port, const std::string& name, bool whole_run) {
    // The old sender silences its port and ends before the new one starts.
    file->out_sender.reset();
    std::shared_ptr<player::VelocityTable> velocities =
        player ? player->velocities : std::make_shared<player::VelocityTable>();
    auto sink = std::make_unique<midiout::Shaped>(std::move(port), std::move(velocities));
    file->out_sender.emplace(midiout::Sender::start(file->messages, std::move(sink),
                                                    midiout::follow(midi_out_flag, file->transport, whole_run)),
                             name);
}

void App::route_osc(bool on) {
    if (!osc) return;
    if (!on) {
        osc->route(nullptr);
        return;
    }
    auto opened = midi().open_output(out_opened.empty() ? midi_out_port : out_opened);
    if (!opened) {
        say(fmt::format("What comes in by OSC can't go there: {}.", without_stops(opened.error())));
        return;
    }
    osc->route(out_farewells.connect(std::move(opened->first), midiout::Farewells::Use::Route));
}

void App::set_thru(bool on) {
    thru_applied = on;
    const bool loops = keyboard_loops();
    // The new port is opened, and the one thru leaves silenced, outside the thru lock: the
    // MIDI input's callback takes that lock for every message and must not wait for either.
    std::unique_ptr<midiout::Port> fresh;
    if (on) {
        auto opened = midi().open_output(out_opened.empty() ? midi_out_port : out_opened);
        if (opened)
            fresh = out_farewells.connect(std::move(opened->first), midiout::Farewells::Use::Thru);
        else
            status = fmt::format("{} Your keyboard can't play there too: {}.", status, without_stops(opened.error()));
    }
    const bool playing = fresh != nullptr;
    std::unique_ptr<midiout::Port> left;
    {
        std::lock_guard lock(thru->lock);
        left = std::exchange(thru->port, std::move(fresh));
        thru->pass_input = playing && !loops;
    }
    // The port thru leaves is left silent, once with the OSC route's connection to it: by
    // thru's farewell when the route's is closed already (it is, on every way MIDI out
    // goes off or moves), else by the route's as it closes.
    if (left) left->farewell();
    if (playing && loops)
        status = fmt::format(
            "{} The screen's keyboard plays there too; what comes in on MIDI in isn't sent back out to the same "
            "port, where it would go round and round.",
            status);
}

void App::set_midi_out(bool on, bool file_started) {
    if (on == midi_out_on) return;
    if (file) {
        if (!set_file_out(on, file_started)) return;
    } else if (on && !osc) {
        status = fmt::format(
            "MIDI out sends a file's notes, or what comes in by OSC, to the MIDI port. Open a MIDI file first, or let "
            "{} listen for OSC.",
            product_name());
        return;
    } else if (!on) {
        // Off always goes off, with or without an OSC server.
        if (osc) osc->route(nullptr);
        status = "MIDI out is off.";
    } else {
        auto opened = midi().open_output(midi_out_port);
        if (!opened) {
            status = cannot_send(midi_out_port, opened.error());
            return;
        }
        out_opened = opened->second;
        osc->route(out_farewells.connect(std::move(opened->first), midiout::Farewells::Use::Route));
        if (player) player->panic();
        status = fmt::format(
            "MIDI out: what comes in by OSC plays on {}. {} is silent meanwhile; a slot, or MIDI out again, brings it "
            "back.",
            out_opened, product_name());
    }
    midi_out_on = on;
    midi_out_flag->store(on);
    if (player) player->stats->mute.store(on || mute, std::memory_order_relaxed);
    // Thru follows at once (the tick would do it on its next step).
    if (thru_applied != midi_out_on) set_thru(midi_out_on);
}

bool App::set_file_out(bool on, bool file_started) {
    if (on) {
        // A sender for the port the name picks now stays; another port gets a new one.
        const std::vector<std::string> ports = midi().outputs();
        const auto at = midiout::pick(ports, midi_out_port);
        if (!(file->out_sender && at && file->out_sender->second == ports[*at])) {
            file->out_sender.reset();
            auto opened = midi().open_output(midi_out_port);
            if (!opened) {
                status = cannot_send(midi_out_port, opened.error());
                if (file_started) {
                    // The file started for the port plays in the kit instead, from its start.
                    file->transport.cells->to_player.store(true);
                    file->transport.seek(file->start_point.value_or(0.0));
                }
                return false;
            }
            follow_file(std::move(opened->first), opened->second, file_started);
        }
        out_opened = file->out_sender->second;
    }
    player::Transport& transport = file->transport;
    const bool playing = transport.started && !transport.cells->done.load() &&
                         transport.cells->stopped_at.load() == player::Transport::Cells::PLAYING;
    // The file sounds either in the kit or on the port, never both.
    transport.cells->to_player.store(!on);
    // A file that sounded in the kit is taken up again from here by both the transport and
    // the sender. One just started for the port has sent nothing elsewhere: the sender
    // follows it from its start. One at rest (not played yet, stopped, or at its end)
    // sends nothing until it plays.
    if (playing && !file_started) {
        const double place = std::clamp(file->start_point.value_or(transport.position()), 0.0, file->duration);
        transport.cells->seek.store(static_cast<std::int64_t>(place * transport.clock->rate));
    }
    const std::string port = file->out_sender ? file->out_sender->second : std::string("the MIDI port");
    if (!on)
        status = "MIDI out is off.";
    else
        status = fmt::format("MIDI out: {} on {}. {} is silent meanwhile; a slot, or MIDI out again, brings it back.",
                             playing ? "the file plays" : "Play plays the file", rhombel_core::one_line(port),
                             product_name());
    route_osc(on);
    return true;
}

void App::choose_midi_out() {
    const std::vector<std::string> ports = midi().outputs();
    if (ports.empty()) {
        status =
            "No MIDI port to send to on this PC. Connect an instrument or install a virtual MIDI port, then try "
            "again.";
        return;
    }
    Dialog::List list;
    list.title = fmt::format("MIDI out\nChoose the port that plays the notes while {} is silent.", product_name());
    list.kind = ListKind::MidiOut;
    for (const std::string& p : ports) list.rows.push_back({p, rhombel_core::one_line(p)});
    list.selected = midi_out_port.empty() ? 0 : midiout::pick(ports, midi_out_port).value_or(0);
    dialog = Dialog{std::move(list)};
}

}  // namespace rhombel::live
