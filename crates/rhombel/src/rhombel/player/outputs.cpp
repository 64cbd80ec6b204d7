/*
 * Keeps one set of outputs for the whole program, replaced as a unit.
 */
#include "rhombel/player/outputs.hpp"

namespace rhombel::player {

namespace {

Outputs& installed() {
    static Outputs outputs;
    return outputs;
}

}  // namespace

void set_outputs(Outputs outputs) { installed() = std::move(outputs); }

const Outputs& outputs() { return installed(); }

}  // namespace rhombel::player
