// Keyboard takes: recording from the keys, and playing the take back.
#include "rhombel/live/app/key_takes.hpp"

#include <algorithm>
#include <array>
#include <bitset>

#include <fmt/format.h>

#include "rhombel/live/app/app.hpp"

namespace rhombel::live {

using rhombel_core::midi::EventKind;
using Tag = EventKind::Tag;

// Works in two passes: the entries before the first hit only set the pedals and brushes the take
// starts with, and those from the hit on are copied with their times. A note-on of velocity 0 is a
// release, so it does not count as the first hit.
std::optional<keytake::PlayedTake> key_take_of(std::span<const keytake::KeyTake::Entry> played, std::uint64_t end,
                                               double rate) {
    const auto first = std::find_if(played.begin(), played.end(), [](const keytake::KeyTake::Entry& e) {
        return e.second.is_note_on() && e.second.velocity() != 0;
    });
    if (first == played.end()) return std::nullopt;
    const std::uint64_t start = first->first;
    keytake::PlayedTake take;
    take.length = std::max(static_cast<double>(end - start) / rate, 0.05);
    // An `end` before the first hit makes the unsigned subtraction above wrap to a huge length;
    // this puts the shortest one in its place.
    if (end < start) take.length = 0.05;

    // Pedals (Sustain, Sostenuto, Soft) and brushes as they stand at the first hit.
    std::array<std::uint8_t, 3> pedals{};
    std::uint8_t brush = 0;
    bool any_brush = false;
    auto pedal_index = [](Tag t) -> int {
        return t == Tag::Sustain ? 0 : t == Tag::Sostenuto ? 1 : t == Tag::Soft ? 2 : -1;
    };
    for (auto it = played.begin(); it != played.end(); ++it) {
        // Looked for in the whole list, before the skip below: if brushes change only after the
        // first hit, the take still opens with Brushes(0), so playing it again does not start with
        // the brushes the last round left.
        if (it->second.tag == Tag::Brushes) any_brush = true;
        if (it >= first) continue;
        if (const int p = pedal_index(it->second.tag); p >= 0) pedals[static_cast<std::size_t>(p)] = it->second.value();
        if (it->second.tag == Tag::Brushes) brush = it->second.value();
    }
    if (any_brush) take.events.emplace_back(0.0, EventKind::Brushes(brush));
    // The cast relies on Sustain, Sostenuto and Soft being tags 2, 3 and 4, in the order
    // pedal_index numbers them.
    for (std::size_t p = 0; p < 3; ++p)
        if (pedals[p] != 0) take.events.emplace_back(0.0, EventKind{static_cast<Tag>(2 + p), pedals[p], 0});

    std::bitset<128> held;
    for (auto it = first; it != played.end(); ++it) {
        const EventKind k = it->second;
        const double at = it->first >= start ? static_cast<double>(it->first - start) / rate : 0.0;
        // Times are cut to the length, so nothing comes after the closing releases. At a rate of
        // 48000, with the first hit at 96000, an entry at 120000 lands at 0.5 s.
        take.events.emplace_back(std::min(at, take.length), k);
        if (k.is_note_on() && k.velocity() != 0) held.set(k.key() & 0x7F);
        if (k.tag == Tag::NoteOff || (k.is_note_on() && k.velocity() == 0)) held.reset(k.key() & 0x7F);
        if (const int p = pedal_index(k.tag); p >= 0) pedals[static_cast<std::size_t>(p)] = k.value();
    }
    // `held` and `pedals` now show what is still down; without these releases such notes would
    // hang after the take.
    for (std::size_t key = 0; key < 128; ++key)
        if (held.test(key)) take.events.emplace_back(take.length, EventKind::NoteOff(static_cast<std::uint8_t>(key)));
    for (std::size_t p = 0; p < 3; ++p)
        if (pedals[p] != 0) take.events.emplace_back(take.length, EventKind{static_cast<Tag>(2 + p), 0, 0});
    return take;
}

std::string hits_said(const keytake::PlayedTake& take) {
    const auto hits =
        std::count_if(take.events.begin(), take.events.end(), [](const auto& e) { return e.second.is_note_on(); });
    return fmt::format("{} hit{}, {:.1f} s", hits, hits == 1 ? "" : "s", take.length);
}

// One button both starts and ends a recording. A take that is playing is stopped before recording
// begins.
void App::take_record() {
    if (!player) return;
    keytake::KeyTake& recorder = *player->live_take;
    if (!recorder.recording()) {
        if (take_playing) {
            take_playing->stop->store(true);
            take_playing.reset();
        }
        recorder.begin();
        status = "Recording the keyboard: play, then Stop. It starts at the first hit.";
        return;
    }
    // Uses the same clock plus `ahead` as the times hold_key_at gives the recorder, so the length
    // is measured on one scale.
    const std::uint64_t end = player->clock->now() + player->ahead;
    const auto played = recorder.end();
    auto made = played ? key_take_of(*played, end, player->clock->rate) : std::nullopt;
    if (!made) {
        status = "Nothing was played: the take before is kept.";
        return;
    }
    // A new object takes the old one's place, so whoever still shares the earlier take keeps it
    // unchanged.
    key_take = std::make_shared<const keytake::PlayedTake>(std::move(*made));
    status =
        fmt::format("Took {}: Play plays it{}.", hits_said(*key_take), take_loop->load() ? ", round and round" : "");
}

void App::take_play() {
    if (!player) return;
    // Play during a recording ends it first and goes straight on to play the new take, or the one
    // before if nothing was struck.
    if (player->live_take->recording()) take_record();
    if (take_playing) {
        take_playing->stop->store(true);
        take_playing.reset();
        status = "The keyboard's take stopped.";
        return;
    }
    if (!key_take) {
        status = "No take yet: Rec, play a few keys, then Stop.";
        return;
    }
    status = fmt::format("Playing {}{}.", hits_said(*key_take), take_loop->load() ? ", round and round" : "");
    // The two flags are made new for each start, so an earlier stop does not carry over; take_loop
    // is the shared flag itself.
    take_playing.emplace(
        keytake::play(player->events, thru, player->clock, key_take, std::make_shared<std::atomic<bool>>(false),
                      std::make_shared<std::atomic<bool>>(false), take_loop, key_channel, player->ahead));
}

}  // namespace rhombel::live
