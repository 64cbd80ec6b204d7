/*
 * Holds the built-in product record and one atomic pointer to the record in force, which stays
 * null, read as DRUMS, until a record is set.
 */
#include "rhombel/product/product.hpp"

#include <array>
#include <atomic>

namespace rhombel::product {
namespace {

constexpr std::array<std::string_view, 1> FORMER_NAMES = {"First Kit"};

std::atomic<const Product*> g_current{nullptr};

}  // namespace

const Product DRUMS = {
    .name = "Rhombel",
    .cli_name = "rhombel-cli",
    .help_url = HELP_URL,
    .description =
        "Rhombel is a modeled drum kit, made from the physics of drumheads, sticks and cymbals: choose a preset, or "
        "shape it with the sliders.",
    .default_preset = "Vororor Ida",
    .former_default_names = FORMER_NAMES,
    .default_description =
        "a kick, snare, hi-hat, three toms, ride and crash, tuned against measurements of recorded kits",
    .default_overrides = {},
    .osc_port = 9317,
};

void set_current(const Product& product) noexcept {
    const Product* expected = nullptr;
    // Only the address is stored, so the record must outlive every later use of current(). The
    // release here pairs with the acquire load there, making the record's contents visible to
    // other threads.
    g_current.compare_exchange_strong(expected, &product, std::memory_order_acq_rel);
}

const Product& current() noexcept {
    const Product* p = g_current.load(std::memory_order_acquire);
    return p ? *p : DRUMS;
}

}  // namespace rhombel::product
