#pragma once
// The live program's one state object: the four layer slots and the edited sound with
// its undo, the engine builds, the player and the status line. Every field is read and
// written on the thread that owns the App (the window's); other threads reach it only
// through the player's channels and the build results, which `tick` takes without
// waiting. Runs without a window.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "rhombel/browse/browse.hpp"
#include "rhombel/live/action.hpp"
#include "rhombel/live/app/dialog.hpp"
#include "rhombel/live/app/file_play.hpp"
#include "rhombel/live/app/help.hpp"
#include "rhombel/live/app/live_args.hpp"
#include "rhombel/live/app/midi_ports.hpp"
#include "rhombel/live/app/render_file.hpp"
#include "rhombel/live/app/takes.hpp"
#include "rhombel/live/app/workers.hpp"
#include "rhombel/live/guide.hpp"
#include "rhombel/live/slots/build.hpp"
#include "rhombel/live/slots/fresh_layers.hpp"
#include "rhombel/live/slots/slot.hpp"
#include "rhombel/midiout/farewell.hpp"
#include "rhombel/keytake/playing.hpp"
#include "rhombel/osc/osc_in.hpp"
#include "rhombel/player/midi_input.hpp"
#include "rhombel/player/player.hpp"
#include "rhombel/presets/engine_spec.hpp"
#include "rhombel/threads/job_result.hpp"
#include "rhombel/touch/touch.hpp"
#include "rhombel/video/hand/request.hpp"
#include "rhombel/video/hand/running.hpp"
#include "rhombel_core/loudness/file_level.hpp"
#include "rhombel_core/stream/layers/layer_mix.hpp"

namespace rhombel::live {
struct KeyPress;

// A letter or digit by Unicode's classes.
[[nodiscard]] bool is_alphanumeric(char32_t c);

using Clock = std::chrono::steady_clock;
// One change of the layer mixer, run on the render thread before its next block.
using LayerOp = std::move_only_function<void(rhombel_core::stream::layers::LayerMix&)>;

// What the App reaches outside itself, replaceable for tests. An empty member means
// the real thing: the player's command channel, EngineSpec::build (for every engine the
// App builds, make's first one included), the steady clock, and no MIDI ports (the live
// program passes MidiPorts::system()).
struct Hooks {
    std::function<void(LayerOp)> layers;
    std::function<rhombel_core::Result<EnginePtr>(const EngineSpec&, double rate)> build;
    std::function<Clock::time_point()> now;
    std::optional<MidiPorts> midi;
    // Told of every Action a key press hands to run_action.
    std::function<void(const Action&)> action_seen;
};

// The own-range watch's answer: the parameter copy it was given and the range read
// from it. Written once by the watch thread, taken once by the tick.
using OwnRangeBox = JobResult<std::pair<Params, double>>;

class App {
public:
    // An App with no player and no settings file: every slot holds `start` named
    // `name`, slot A on and edited. Layer commands go to `hooks.layers` (dropped when
    // it is empty); engines are built at `rate` Hz. For tests and offline use.
    [[nodiscard]] static std::unique_ptr<App> detached(const Params& start, const std::string& name, double rate,
                                                       Hooks hooks = {});

    // The live program's App: the starting sound, the settings file, the player (an
    // exclusive start that fails falls back to shared output), the kept preset (waited
    // for, at most 30 s), the MIDI input and the OSC server, and the command line's video
    // request (a host's has none): one that its words refuse is answered "failed" at once,
    // before anything starts; a start that fails ends it with the start's error. The
    // error is one line for the user; nothing started survives it. The thread that will
    // own the App.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<App>> make(const LiveArgs& args, Hooks hooks = {});

    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Ends every thread the App started (build threads are waited for), then the player.
    ~App();

    // --- Slots and the mix (GUI thread; slot indices 0..3, a larger one aborts) ---

    // Slot i is heard: no compared sound heard, on, not muted, and no on slot soloed or it is.
    [[nodiscard]] bool heard(std::size_t i) const;
    // The settings with the OSC channel levels applied: the greatest non-zero level of
    // the channels it listens to is added to `level` (unclamped).
    [[nodiscard]] LayerSettings live_set(LayerSettings settings) const;
    // Sends slot's live settings to its layer; a channel or octave change releases the
    // layer's notes and pedals first.
    void push_mix(std::size_t slot);
    // Sends the muted flags of the five layers by the heard rule, then push_room.
    void push_audible();
    // Chooses the room slot and sends the room mask and room slot.
    void push_room();
    // Retires the layers of slots that are off (and the compare layer when there is
    // no comparison), then push_room.
    void sync_layers();
    // The heard slots as layer presets, for offline renders.
    [[nodiscard]] HeardLayers heard_layers() const;
    // Slot (never the edited one) takes the default sound; nothing is sent.
    void vacate(std::size_t slot);
    // The reverb type whose six values the edited sound holds, "Off" when its amount
    // is 0, none for a custom room.
    [[nodiscard]] std::optional<std::string> reverb_type() const;
    // The parameters of slot i's sound (the App's own when i is the edited slot).
    [[nodiscard]] const Params& sound_params(std::size_t i) const;
    // The switched-on slots as a new mixer would play them, with the room the mix uses
    // (the compare sound left out).
    [[nodiscard]] FreshLayers fresh_layers() const;
    [[nodiscard]] const std::string& sound_name(std::size_t i) const;

    // --- Slot commands ---

    // Edits slot `to`; true when the sound followed (one slot sounded and was edited).
    bool switch_slot(std::size_t to);
    void toggle_layer(std::size_t s);
    // A change from the slot settings box; nothing unless that box is open.
    void layer_edit(LayerEdit edit);
    void solo_or_mute(std::size_t s, bool solo);
    void use_room(std::size_t s);
    void copy_to_slot(std::size_t t);

    // --- Presets ---

    // The sound as a preset document and the slots written: the single form for at
    // most one slot on, else the layered form.
    [[nodiscard]] std::pair<nlohmann::json, std::vector<std::size_t>> preset_json() const;
    // Opens a preset identifier (list form) into the slots; says a failure on the
    // status line and the error stream. Reads the file on this thread.
    void open_preset(std::string_view id);
    // Opens what read_preset gave for `id` (its layers and display name) into the slots.
    void open_read_preset(std::string_view id, PresetLayers read, const std::string& name);
    // Puts layers (at least one) into their slots, keeping the arrangement for Undo.
    void load_layers(std::vector<LayerPreset> layers, const std::string& name);
    void restore_layout(Layout layout);

    // --- Builds ---

    // Starts a build of index 0..4 on a thread of its own, or marks one due when a
    // build of that index is under way.
    void start_build_slot(std::size_t index);

    // --- Sound state ---

    // Empties saved_layout and pushes a copy of params on the undo stack (at most 50).
    void push_undo();
    // The edited sound differs from its preset as loaded.
    [[nodiscard]] bool changed() const;
    // changed, or another slot that is on differs from its preset by more than 1e-9.
    [[nodiscard]] bool unsaved() const;
    // Appends a message to the status line after one blank.
    void say(std::string_view message);
    // Keeps a choice in the settings file, when there is one (keep_setting); what the user
    // should hear of it waits in file_news for the next tick.
    void keep(std::string_view key, std::string_view value);
    // The eight bars of a parameter's curve editor: its value plus each offset, clamped
    // to the parameter's range. An unknown name aborts.
    [[nodiscard]] std::array<double, 8> curve_values(std::string_view name) const;
    // Takes the editor's bars back: equal bars set the value (a rebuild 250 ms later
    // when it changed); bars that differ change nothing, as no parameter takes a curve.
    void put_curve_values(std::string_view name, std::array<double, 8> bars);

    // --- Sliders (the shown groups, the selection, setting and stepping a value) ---

    // The shown keys for a sliders level: all six groups at 3 or more, "Reverb &
    // output", "EQ" and "Touch" at 2, none otherwise; group after group in panel order.
    [[nodiscard]] static std::vector<std::string_view> visible(std::uint8_t level);
    // The selected key (selected_slider clamped to the shown list), none when none is shown.
    [[nodiscard]] std::optional<std::string_view> selected() const;
    // Changes the level (0 gives 1, above 3 gives 3), keeps the selected key selected
    // when it stays shown, keeps "sliders" and says the new level.
    void set_sliders(std::uint8_t level);
    // Sets a parameter snapped to a thousandth of its range (EQ keys: half a dB, or a
    // tenth in fine mode), the default when within half a step; rebuild 250 ms later.
    void set_knob_to(std::string_view key, double value, bool fine);
    // Moves the selected slider by whole units (the power of ten at or below a hundredth of its range).
    void nudge(double steps);
    // Moves the selected slider by a fraction of its range, snapped as set_knob_to.
    void adjust(double fraction);
    // Varies the "Drums" group around `base` (values in table order): a near-normal
    // draw times `spread`, limited to +-`limit`, of the range (or as a ratio for wide
    // ranges); rebuild 100 ms later. Seeded from the system clock.
    void roll(const std::array<double, rhombel_core::params::COUNT>& base, double spread, double limit);
    // The same with a given seed, for tests.
    void roll_seeded(const std::array<double, rhombel_core::params::COUNT>& base, double spread, double limit,
                     std::uint64_t seed);
    // The Space choice the sound matches, or "custom"; the last answer is kept.
    [[nodiscard]] std::string selections();

    // --- Dynamics and the per-key curve editor ---

    // Moves the dynamics setting 1 dB (6..60; reaching the sound's own rounded range
    // sets 0, the sound's own), keeps it, rebuilds the slots that are on and the
    // compare sound, and says it.
    void step_dynamics(bool up);
    // The dynamics setting in words, with the sound's own range when it is known.
    [[nodiscard]] std::string dynamics_said() const;
    // Sets one bar of a parameter's curve (refused here: no parameter takes a curve)
    // and selects it in the open curve editor; an unchanged bar changes nothing.
    void set_curve_bar(std::string_view key, std::size_t index, double offset);
    // Closes the open box; the curve editor puts its value back, drops its undo entry
    // and says so.
    void cancel_curve();

    // --- Statistics and the Details report ---

    // Takes the player's waiting statistics report, if any: one history line (at most
    // HISTORY_LINES kept) and, with the log on, one line of the statistics log.
    void diag_tick();
    // The Details report: version, system, output, preset, layers, dynamics, dropouts,
    // test switches and the statistics history, one item a line.
    [[nodiscard]] std::string details() const;

    // --- On-screen key play ---

    // Presses (with a velocity, 0 counting as 1) or releases an on-screen key; one key
    // is held at a time. With a thru port open the key goes out on it on channel 1 and
    // the kit stays silent; otherwise it goes to the player on the shown slot's lowest
    // channel. Both paths land in a keyboard take being recorded.
    void hold_key_at(bool press, std::uint8_t note, std::uint8_t velocity);
    // Sends three bytes on the thru port when one is open.
    void thru_send(midiout::ThruPort& port, std::array<std::uint8_t, 3> bytes);

    // --- Compare sound ---

    // Starts (or restarts) comparing the sound with a preset: the sliders that differ,
    // the compare box, the other sound built as the fifth layer. A preset that cannot be
    // read is said and leaves a running comparison as it was.
    void start_compare(std::string_view id);
    // Sets a parameter between its value when the comparison began (x 0) and the other
    // sound's (x 1); the first change of a comparison pushes one undo entry.
    void compare_set(std::string_view name, double x);
    // Hears the other sound (or one's own again).
    void compare_hear(bool hear);
    // Ends the comparison: the compare layer goes, taken values stay.
    void end_compare();

    // --- Boxes: their lists and their answers ---

    // Opens the list or naming box the user asked for, built from the state now
    // (`space_index` names the selection list for ListAsk::Space). Replaces any open box.
    void open_dialog(ListAsk ask, std::size_t space_index = 0);
    // Carries out the open box's answer; a heading row changes nothing.
    void confirm_dialog();
    // Asks whether to exit without saving the changes, in place of any open box; while a
    // box of the box program is open (raise_boxes), that box comes to the front instead
    // and nothing is asked: it keeps the keyboard, so a question under it could not be
    // answered, and Enter would choose in the box.
    void ask_quit();
    // Opens the user guide with the desktop's handler: the status line says it is being
    // opened, and once the handler has ended (the tick), that it is opening in the
    // browser or why it can't. A failure is always told; a success only in place of the
    // first message. Never waits for the handler.
    void open_guide(const guide::Opening& opening);
    // Opens a saved file with the desktop's handler, or shows it in its folder when `show`:
    // a failure, told at once or when the handler answers, goes to the status line as
    // "{reason}. The file is {path}." ("The video is" for a video).
    void open_saved(const std::string& path, bool show, bool video);
    // Opens a web address (an About box link) with the desktop's handler: a failure, told
    // at once or whenever the handler answers, becomes the status line. Never waits for
    // the handler.
    void open_link(const std::string& address);
    // Brings each box of the box program still open (the MIDI file box, the Make video
    // box's picture and colour boxes) to the front; true when there was one. Never blocks.
    bool raise_boxes() const;
    // True while a box of the box program is open (those raise_boxes brings forward).
    [[nodiscard]] bool own_box_open() const;
    // Takes a new velocity curve: the player's velocity table follows it.
    void set_touch(const touch::Touch& next);

    // --- The screen's small readings ---

    // Brightness 0..1 of slot's light at sample time `now`: full at its last note, dark
    // 0.15 s later, half strength when the slot is not heard; 0 while MIDI out is on.
    [[nodiscard]] float slot_light(std::size_t slot, std::uint64_t now) const;
    // The help box's rows (key, what it does, where on the screen); the plug-in leaves
    // out the rows of what only the desktop program does, and its rows say what it has.
    [[nodiscard]] static std::vector<HelpRow> help_rows(bool host);
    // The help box's line on how the program is played, in the desktop program or the
    // plug-in.
    [[nodiscard]] static std::string_view help_playing(bool host);

    // --- The preset library ---

    // The presets in list order: the default sound, the built-ins, the user's files.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> preset_order() const;
    // The identifier before (forward off) or after the current preset in `order`.
    [[nodiscard]] std::optional<std::string> preset_step(const std::vector<std::pair<std::string, std::string>>& order,
                                                         bool forward) const;
    // Opens the previous or next preset, asking first when the sound has unsaved changes.
    void step_preset(bool forward);
    // The preset list's rows: the default sound, the built-ins under their family
    // headings, then "Your presets" with a note per file.
    [[nodiscard]] static std::vector<Row> preset_items(const std::filesystem::path& home);
    // Asks to delete the current preset when it is one of the user's files, else says why not.
    void delete_preset();
    // Moves a preset file into presets/deleted (never erased) and says how it went; its
    // folder is reached once by the writers' walk (destination.hpp) and the file moved
    // relative to it.
    void delete_preset_file(const std::filesystem::path& path, const std::string& name);

    // --- Start-up, ports and OSC ---

    // Opens the kept "preset" setting (kept form) and ticks every 2 ms while builds are
    // in flight or due, for at most 30 s; a preset that is gone is said.
    void open_kept_preset(const std::string& kept);
    // Opens a MIDI input by name; a failure is the status line.
    void connect_midi(std::string_view name);
    // Opens the present input whose name equals `name` ignoring ASCII case, else
    // remembers it as wanted and says so.
    void reconnect_midi(const std::string& name);
    // Starts the OSC server on osc_port; the failure text (retried a second later), or none.
    std::optional<std::string> try_osc();
    // The user's "listen now": starts the server (on the default port when OSC is off)
    // and says where it listens, or why not and that it keeps trying.
    void osc_now();
    // Drops any server and starts one unless the port is 0 or the output is a host's.
    void listen_osc();

    // --- Devices: the curve per input port, MIDI out and thru, output and delay ---

    // Makes the curve kept for the port ("touch:" + its kept name) the one in force, or
    // the default curve; the velocity table follows. Writes nothing.
    void load_touch(const std::string& port);
    // MIDI out on or off: the open file's notes and what comes in by OSC go to the MIDI
    // out port instead of the kit, which is silent meanwhile. `file_started`: the open
    // file has just been started for the port (load_file with `for_port`), which gets it
    // from its start.
    void set_midi_out(bool on, bool file_started = false);
    // Opens the MIDI out port again (it came back, or another was chosen): the open
    // file's sender, the OSC route and thru follow. The port's whole name, or the reason it cannot be opened.
    rhombel_core::Result<std::string> reopen_midi_out();
    // The chosen MIDI out port is present (an empty name never is).
    [[nodiscard]] bool midi_out_connected() const;
    // Routes what comes in by OSC to the MIDI out port, or back to the kit.
    void route_osc(bool on);
    // Thru to the MIDI out port on or off; the port thru leaves is left silent (sustain and
    // every note off on all 16 channels), once with the OSC route's connection to it.
    void set_thru(bool on);
    // The MIDI out port and the open input are the same device (whole names, any case).
    [[nodiscard]] bool keyboard_loops() const;
    // Opens the MIDI out list, or says there is no port.
    void choose_midi_out();

    // A player restart: started (with the reason the asked output was not used, if it
    // was not), or not started with the reason (the old player plays on).
    struct Restarted {
        bool started = false;
        std::optional<std::string> text;
    };
    // Starts a new player at `delay` seconds on `mode` and moves the live state to it.
    Restarted restart(double delay, std::uint32_t mode);
    // Shared or exclusive output, by a restart; said on the status line.
    void set_output(bool exclusive);
    // Another delay (5 ms steps, the output's floor, at most 2 s), by a restart.
    void set_delay(double seconds);
    // --- MIDI files, takes and renders to audio ---

    // Closes the open file, then opens this one; with `play` it plays at once (with
    // `for_port`, for the MIDI out port: nothing of it goes to the kit). A file that
    // cannot be read or parsed is said, and no file is open then.
    void load_file(const std::filesystem::path& path, bool play, bool for_port = false);
    // Closes the open file (its playback stops, the kit is silenced); MIDI out goes off.
    void stop_file();
    // Moves the play position by `seconds`, within the file.
    void jump_file(double seconds);
    // Sets the start point (within the file) and moves there, or clears it (`on` off).
    void set_origin(bool on, double seconds);
    // Moves to the start point, when one is set.
    void to_origin();
    // The Play action: a stopped file plays again from its start point; a playing one stops.
    void play_or_stop();
    // The Record action: arms, disarms or ends the player's take.
    void record();
    // Takes the player's waiting recording messages; a finished take goes to a writer.
    // With `flush` a take still open is written at once on this thread.
    void collect_takes(bool flush);
    void finish_take(std::uint64_t trim, bool flush);
    // The takes' part of the window's shutdown: a take being recorded (also one fading out
    // after Record) is ended at once and written on this thread, with what has been
    // collected of a take that ended just before; then every take writer is waited for.
    // Blocks for about 150 ms when a take records, and for the disk.
    void end_takes();
    // The keyboard take's record and play actions.
    void take_record();
    void take_play();
    // The Render action: starts rendering the open file to audio, or stops the render.
    void render_file();

    // --- The frame step ---

    // One step per frame: the keyboard channel, the rebuild deadline, the port watch
    // (once a second), the OSC retry, finished builds installed, the meters. Never waits.
    void tick();

    // Carries out one action at once (window thread). Never waits.
    void run_action(Action action);

    // --- Keys ---

    // One key press with no box open: a shortcut (nothing while a box is open).
    void key(const KeyPress& press);
    // Selects the open list's next row (after the selected one, round the end) whose
    // label starts with the character, ignoring case and the list's choice marks.
    void preset_by_letter(char32_t c);
    // A MIDI file is open and its transport runs (not ended, and no stop asked for).
    [[nodiscard]] bool file_playing() const;

    // The edited sound.
    Params params;
    Params loaded;
    std::string preset_name;
    std::vector<Params> undo;
    // The slots (entry `slot` is stale while it is edited) and how they play.
    std::array<Slot, SLOT_COUNT> slots;
    std::size_t slot = 0;
    std::array<LayerSettings, SLOT_COUNT> mix{};
    std::array<bool, SLOT_COUNT> slot_on{true, false, false, false};
    std::array<bool, SLOT_COUNT> slot_muted{};
    std::array<bool, SLOT_COUNT> slot_solo{};
    std::size_t room_slot = 0;
    std::array<bool, SLOT_COUNT> room_last_on{};
    std::array<float, 16> channel_levels{};  // dB per MIDI channel set over OSC; 0 = none
    bool layered = false;
    std::optional<Layout> saved_layout;
    std::optional<Compare> compare;
    // The preset opened last: (identifier in list form, display name).
    std::optional<std::pair<std::string, std::string>> opened;

    // Builds.
    std::vector<Build> builds;
    std::array<bool, 5> build_again{};
    bool keep_status = false;
    // The status line a failed build set: the next engine installed clears it, and only it, so
    // a message that an action or the start set stays until something replaces it.
    std::string build_failure;
    std::optional<Clock::time_point> rebuild_at;
    std::uint64_t seed = 1;
    double build_dynamics = 0;  // dB; 0 keeps the sound's own range
    double rate = 48000;        // the rate engines are built at

    // The open box; one opened in place of another makes the other give way (give_way).
    OpenBox dialog{[this](std::optional<Dialog> gone) { give_way(std::move(gone)); }};
    std::string status;
    bool quit = false;  // the program ends without asking again

    // Sliders.
    std::size_t selected_slider = 0;  // clamped on every reading
    bool fine = false;
    // The last answer of `selections`, with the sound it was given for.
    std::optional<std::pair<Params, std::string>> selection_cache;

    // The preset arrows: whether a previous and a next preset exist, when that was
    // worked out and for which preset name.
    std::array<bool, 2> preset_steps{};
    std::optional<Clock::time_point> steps_at;
    std::string steps_name;

    // The sound's own dynamic range known for that exact sound, and the watch that
    // reports it (Own-range step of the tick).
    std::optional<std::pair<Params, double>> own_range;
    std::shared_ptr<OwnRangeBox> own_range_watch;
    // What the curve editor restores when cancelled.
    std::array<double, 8> curve_saved_points{};
    double curve_saved_value = 0;

    // The velocity curve, and the level and ending of the audio files written.
    touch::Touch touch;
    rhombel_core::loudness::FileLevel file_level = rhombel_core::loudness::FileLevel::Lufs(-14.0);
    bool ring_out = false;
    // The running file-open box.
    std::optional<browse::Asked<browse::FileAnswer>> file_chooser;
    // The user guide being opened, and the desktop handler's answer to come.
    struct GuideOpening {
        guide::Opening opening;
        std::shared_ptr<JobResult<rhombel_core::Status>> answer;
    };
    std::optional<GuideOpening> guide_opening;
    // Saved files being opened or shown in their folder from the saved boxes, and links
    // being opened from the About box, each with the desktop's answer to come and what its
    // box calls it ("file" or "video"; none for a link, whose failure is told as it is).
    struct SavedOpening {
        std::shared_ptr<JobResult<rhombel_core::Status>> answer;
        std::string path;
        const char* noun = "file";
    };
    std::vector<SavedOpening> saved_openings;

    // The on-screen keyboard's held key, and keys released on the sound path with the
    // sample time of their note off.
    bool held = false;
    std::uint8_t held_key = 0;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> released_keys;

    // MIDI out is on (the player is silent; notes go to the out port).
    bool midi_out_on = false;
    std::optional<std::filesystem::path> settings_path;
    // What keeping the settings or the video choices has to tell the user (a damaged file
    // moved aside, a file that cannot be kept), said on the status line by the next tick:
    // the action that kept it may set the status line after keeping.
    std::string file_news;

    // Output and what is kept of it.
    std::uint32_t output_mode = player::SILENT;
    double delay_seconds = 0.02;
    std::uint8_t sliders = 3;      // 1 Hidden, 2 Mix & touch, 3 All
    double dynamics_setting = 18;  // dB; 0 or 6..60
    // Meters: decaying output peaks (linear), their held peaks and the limiter (dB).
    std::array<float, 2> meter{};
    std::array<float, 2> peak_hold{};
    Clock::time_point peak_at{};
    float reduction = 0;
    // The MIDI channel (0..15) of on-screen keys and keyboard takes: the shown slot's lowest.
    std::shared_ptr<std::atomic<std::uint8_t>> key_channel = std::make_shared<std::atomic<std::uint8_t>>(0);

    // MIDI ports.
    std::optional<std::string> midi_input;    // the open input's name
    std::optional<std::string> wanted_input;  // an input to open again once it is back
    std::string midi_out_port;
    Clock::time_point ports_at{};
    // The port whose curve `touch` is (its kept name; empty for no port).
    std::string touch_port;
    // MIDI out: the sender threads read this copy of midi_out_on; the port found gone
    // while MIDI out is on; the MIDI out state thru was last set for; the whole name of
    // the MIDI out port opened last (the one the tick waits for when it goes).
    std::shared_ptr<std::atomic<bool>> midi_out_flag = std::make_shared<std::atomic<bool>>(false);
    bool out_lost = false;
    bool thru_applied = false;
    std::string out_opened;
    // The OSC route's and thru's connections to the MIDI out port, which leave it silent
    // once between them when MIDI out goes off or moves.
    midiout::Farewells out_farewells;

    // OSC.
    std::uint16_t osc_port = 0;  // 0 = off
    std::optional<Clock::time_point> osc_retry;

    // Folders and the statistics log.
    std::filesystem::path home;
    std::filesystem::path recordings;
    std::optional<std::filesystem::path> stats_log;
    static constexpr std::size_t HISTORY_LINES = 240;
    std::deque<std::string> history;  // oldest first
    std::uint64_t frame_count = 0;    // frames the window has run
    std::optional<Clock::time_point> diag_at;
    double cpu_seconds = 0;  // the process's CPU time at the last report
    std::uint64_t frames_at = 0;
    std::uint64_t dropout_base = 0;               // the dropout count when it was set back to 0; 0 = never
    std::optional<std::string> host_description;  // the plug-in's host

    // --- The composing program: its OSC requests, part renders and videos ---

    // Make video: shows the hidden box of a job under way, or asks for a video of the
    // open MIDI file (explains when none is open).
    void make_video();
    // Checks a video request and starts its job (a request with choices), or says why
    // not; a job under way answers "busy".
    void open_video(video::hand::Request request);
    // The folder a video asked for by `request` goes to: the composing program's videos
    // folder when the request chose it, else the program's own beside the recordings
    // folder. Reads the user's folders for the composing program's.
    [[nodiscard]] std::filesystem::path videos_folder(const video::hand::Request& request) const;
    // Starts the job for a checked request's box: the heard sound, the box's folder, the
    // look, the box's title and choices; the request's answer goes with the job. False
    // (said and answered "failed") when nothing is heard.
    bool start_video(video::hand::VideoBox& box);
    // A button of the open Make video box, by code and stage (`video::hand::BOX_MAKE`...):
    // make, keep and close, cancel the video, close (parking a box that is making), open
    // the video or show it in its folder. Nothing without an open video box.
    void video_box(std::uint8_t code);
    // The Make video box of the job under way while the box is closed.
    std::shared_ptr<video::hand::VideoBox> kept_video_box;

    // Output level and mute (the player's), and the keyboard take's loop switch.
    double volume = 0;  // dB, -18..18
    bool mute = false;
    std::shared_ptr<std::atomic<bool>> take_loop = std::make_shared<std::atomic<bool>>(false);
    // A part render runs (set by the tick, cleared by the render when it answers).
    std::shared_ptr<std::atomic<bool>> part_busy = std::make_shared<std::atomic<bool>>(false);
    // The part render started last: the name of the file it writes and its outcome to come.
    struct PartRendering {
        std::string name;
        std::shared_ptr<JobResult<std::pair<std::string, std::string>>> outcome;
    };
    std::optional<PartRendering> part_rendering;
    // Set when the App goes: a part render still running stops and answers so.
    std::shared_ptr<std::atomic<bool>> closing = std::make_shared<std::atomic<bool>>(false);
    // The command line's video request, handed to open_video by the first tick; dropped
    // before that (the program closing), it is answered "cancelled".
    std::optional<video::hand::Request> video_request;
    // The saved video and the status message that names it.
    std::optional<std::pair<std::filesystem::path, std::string>> saved_video;
    // What the composing program's video last said on the status line: its progress
    // replaces that (or an empty line) at once, and another message set since (with the
    // time the tick first found it) once it has been shown video::hand::MESSAGE_SHOWN.
    std::string video_said;
    std::pair<std::string, Clock::time_point> video_covered;
    // The open MIDI file, the take being collected, the take writers' results and the
    // running file render.
    std::optional<FilePlay> file;
    std::optional<Take> take;
    std::vector<std::shared_ptr<JobResult<TakeResult>>> take_writers;
    std::optional<Rendering> rendering;
    // The keyboard take (its loop switch is `take_loop` above; its playback `take_playing` below).
    std::shared_ptr<const keytake::PlayedTake> key_take;

    // The time now by the App's clock.
    [[nodiscard]] Clock::time_point now() const;

private:
    explicit App(Hooks hooks);
    // A box opened in place of `gone` (none when no box was open): the comparison ends as
    // the compare box's Esc ends it unless the new box is that box or the list of presets
    // to compare with; a Make video box gives way as its Esc closes it (its choices kept
    // while choosing, the box parked while its video is made).
    void give_way(std::optional<Dialog> gone);
    // A Make video box that gave way: its choices kept while choosing (as its Esc keeps
    // them), the box parked while its video is made (as Close parks it), else dropped.
    void video_gave_way(std::shared_ptr<video::hand::VideoBox> box);
    // Keeps the video choices in their file; what the user should hear of it waits in file_news.
    void keep_video_choices(const video::hand::Choices& choices);
    // make without the command line's video request.
    [[nodiscard]] static rhombel_core::Result<std::unique_ptr<App>> started(const LiveArgs& args, Hooks hooks);
    // The start's last steps (make): the ports, the OSC server and the starting file, then
    // the start's news on the status line.
    void start_ports(const LiveArgs& args);
    void start_news(const std::optional<std::string>& exclusive_error);
    void send(LayerOp op);
    void take_edited(std::size_t to);
    void tick_builds();
    void tick_ports();
    void tick_midi_out();
    // MIDI out on or off with a file open: its sender on the port (kept for the same
    // port), the transport sending to the kit or not; a playing file is taken up again by
    // both at the current place, one `file_started` for the port is followed from its
    // start, and one at rest sends nothing until it plays. False (said) when the port
    // cannot be opened.
    bool set_file_out(bool on, bool file_started);
    // Makes a new sender the file's: it plays the file's messages on `port` (named
    // `name`), note-ons through the velocity table, following the transport while MIDI
    // out is on (with `whole_run`, the run under way from where it began). The old sender
    // silences its port and ends first.
    void follow_file(std::unique_ptr<midiout::Port> port, const std::string& name, bool whole_run = false);
    // Makes the player's velocity table from `touch`.
    void apply_touch();
    void tick_meters();
    void tick_preset_steps();
    // The tick's steps of this file's playback, the takes, the file box, the render, the
    // saved files being opened or shown and the user guide's opening.
    void tick_files();
    // Takes the desktop's answers to the saved files being opened or shown.
    void tick_saved_openings();
    void tick_takes();
    void tick_render();
    // The naming box's answer: saves the sound as a preset under the typed name.
    void save_named(Dialog::Naming box);
    // A preset identifier's layers and display name, read on this thread.
    static std::pair<rhombel_core::Result<PresetLayers>, std::string> read_preset(std::string_view id);
    // Says on the error stream and the status line that a preset cannot be read.
    void say_unreadable(std::string_view id, const std::string& error);
    void tick_own_range();
    // The composing program's requests: renders, presets, levels, channels, the room.
    void tick_osc();
    void tick_render_ask(osc::RenderAsk ask);
    void tick_preset_ask(const osc::PresetAsk& ask);
    void tick_channels_ask(const osc::ChannelsAsk& ask);
    void tick_space_ask(const osc::SpaceAsk& ask);
    // The video requests and the running job's progress and result.
    void tick_video();
    // Starts the thread that reads the own range of a copy of `heard`.
    void watch_own_range(Params heard);
    [[nodiscard]] const MidiPorts& midi() const { return *hooks_.midi; }

    Hooks hooks_;

public:
    // The running player; none in a detached App. Declared after the state so that
    // the player stops before the records it plays are dropped.
    std::optional<player::Player> player;
    // The OSC server; stopped (its threads joined) before the player.
    std::optional<osc::OscIn> osc;
    // The open MIDI input (named in `midi_input`); closed, ending its calls, before the player.
    std::optional<player::MidiConnection> midi_connection;
    // MIDI thru, shared with the input callback; off until it is switched on.
    std::shared_ptr<midiout::ThruPort> thru = std::make_shared<midiout::ThruPort>();
    // The video job under way; dropping it cancels and joins its thread.
    std::unique_ptr<video::hand::Running> video;
    // The keyboard take's playback; stopped before the player.
    std::optional<keytake::Playing> take_playing;
    // Background threads (builds, take writers, the file render); joined before anything
    // above is dropped.
    Workers workers;
};

}  // namespace rhombel::live
