#pragma once
// The one box open over the live program's main window: which kind it is and what it
// needs to show and to answer. Held by the App (OpenBox); read and changed on the GUI
// thread only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "rhombel/video/hand/copy_state.hpp"
#include "rhombel/video/hand/video_box.hpp"

namespace rhombel::live {

// One list row: the identifier the answer acts on, and the display text (its name,
// optionally a TAB and a description). Identifiers beginning "heading:" are headings.
struct Row {
    std::string id;
    std::string text;
    friend bool operator==(const Row&, const Row&) = default;
};

// Whether a row is a section heading, which cannot be chosen.
[[nodiscard]] inline bool is_heading(const Row& row) noexcept { return row.id.starts_with("heading:"); }

enum class ListKind : std::uint8_t {
    Presets,
    MidiIn,
    Output,
    MidiFile,
    ReverbType,
    Touch,
    Files,
    Space,
    Help,
    CompareWith,
    MidiOut
};

// The boxes the user asks for by name: the lists and the preset naming box.
enum class ListAsk : std::uint8_t {
    Presets,
    SavePreset,
    MidiIn,
    Output,
    MidiFile,
    Help,
    ReverbType,
    Touch,
    Space,
    Files,
    CompareWith
};

// What confirming a question does.
struct Then {
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    struct Open {
        std::string id;  // a preset identifier, list form
        friend bool operator==(const Open&, const Open&) = default;
    };
    struct Delete {
        std::filesystem::path path;  // the preset file
        std::string name;            // the preset's name
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    std::variant<Quit, Open, Delete> kind;
    friend bool operator==(const Then&, const Then&) = default;
};

struct Dialog {
    // The slot settings box: the slot it shows and the focused row and column.
    struct Slots {
        std::size_t slot = 0;
        std::size_t row = 0;
        std::size_t column = 0;
    };
    // A list to choose one row from. The title's first line is the heading, the rest
    // (after "\n") a line of explanation. `space_index` is the selection list's index
    // for ListKind::Space.
    struct List {
        std::size_t selected = 0;
        std::string title;
        std::vector<Row> rows;
        ListKind kind = ListKind::Presets;
        std::size_t space_index = 0;
    };
    // The name entry for saving the sound as a preset; with `overwrite` set it asks
    // whether to overwrite the preset of that name instead.
    struct Naming {
        std::size_t cursor = 0;  // in characters
        std::optional<std::string> overwrite;
        std::string title;
        std::string text;
        bool all = false;  // the whole name is selected (Ctrl+A): typing replaces it
    };
    // The per-key curve editor of one parameter.
    struct Curve {
        std::size_t bar = 0;  // 0..7
        std::string param;
    };
    struct About {
        bool copied = false;
        bool credits = false;
    };
    // The compare box; the comparison itself is the App's `compare`.
    struct Compare {};
    // A yes/cancel question: the action button's label, what confirming does, the text.
    struct Question {
        std::string_view label;
        Then then;
        std::string text;
    };
    // A finished render to an audio file: its path, the status line when it was
    // announced, and the panel's copy state.
    struct AudioSaved {
        video::hand::CopyState copy;
        std::filesystem::path path;
        std::string note;
    };
    // The Make a song video box; its state is held boxed (it may be parked in the App
    // while its video is made with the box closed). A copy of the dialog shares the box.
    struct Video {
        std::shared_ptr<video::hand::VideoBox> box;
    };
    std::variant<Slots, List, Naming, Curve, About, Compare, Question, AudioSaved, Video> kind;
};

// The open box: none, or one Dialog. Opening a box (assigning one) closes the box it
// replaces: once the new box is in, the owner's give-way step is told of the box that
// gave way (none when no box was open), and ends what that box kept running as the box's
// Esc ends it. Closing a box (reset) tells nobody: each way out of a box does what leaving
// it means. Not copied or moved: the owner's step belongs to the owner.
class OpenBox {
public:
    using GiveWay = std::function<void(std::optional<Dialog> gone)>;

    OpenBox() = default;
    explicit OpenBox(GiveWay give_way) : give_way_(std::move(give_way)) {}
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
    ~OpenBox() = default;

    // Opens `next` in place of any open box.
    OpenBox& operator=(Dialog next) {
        std::optional<Dialog> gone = std::exchange(box_, std::move(next));
        if (give_way_) give_way_(std::move(gone));
        return *this;
    }
    // Closes the open box, if any.
    void reset() noexcept { box_.reset(); }

    [[nodiscard]] bool has_value() const noexcept { return box_.has_value(); }
    explicit operator bool() const noexcept { return box_.has_value(); }
    [[nodiscard]] Dialog& operator*() { return *box_; }
    [[nodiscard]] const Dialog& operator*() const { return *box_; }
    [[nodiscard]] Dialog* operator->() { return &*box_; }
    [[nodiscard]] const Dialog* operator->() const { return &*box_; }

private:
    std::optional<Dialog> box_;
    GiveWay give_way_;
};

}  // namespace rhombel::live
