/*
 * Forwards port listing and opening to one process-wide table of callbacks. Each function checks
 * its own callback first, so an empty table gives empty lists and errors instead of a
 * std::bad_function_call. The table has no lock, so it must be set before other threads use it.
 */
#include "rhombel/midiout/midi_ports.hpp"

#include <unicode/unistr.h>

namespace rhombel::midiout {

using rhombel_core::fail;
using rhombel_core::Result;

namespace {

MidiSystem& installed() {
    static MidiSystem system;
    return system;
}

}  // namespace

void set_midi_system(MidiSystem system) { installed() = std::move(system); }

const char* midi_system() { return installed().name ? installed().name() : "none"; }

bool midi_system_running() {
    if (!installed().name) return false;
    // A system that has a name but no running callback counts as running.
    return !installed().running || installed().running();
}

std::vector<std::string> midi_sources() {
    return installed().sources ? installed().sources() : std::vector<std::string>{};
}

std::vector<std::string> midi_destinations() {
    return installed().destinations ? installed().destinations() : std::vector<std::string>{};
}

KeptListing::KeptListing() {
    // The destructor makes the matching call with false, so calls come in pairs as long as the
    // table stays the same.
    if (installed().keep_listing) installed().keep_listing(true);
}

KeptListing::~KeptListing() {
    if (installed().keep_listing) installed().keep_listing(false);
}

Result<std::unique_ptr<midiout::Port>> open_midi_destination(std::size_t index, const std::string& name) {
    if (!installed().open_destination) return fail("invalid port");
    return installed().open_destination(index, name);
}

Result<std::unique_ptr<MidiSource>> open_midi_source(std::size_t index, const std::string& name, OnMessage on_message) {
    if (!installed().open_source) return fail("invalid port");
    return installed().open_source(index, name, std::move(on_message));
}

std::string lower_name(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower().toUTF8String(out);
    return out;
}

}  // namespace rhombel::midiout
