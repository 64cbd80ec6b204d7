#include "rhombel_core/stream/engine.hpp"

#include "rhombel_core/result.hpp"

namespace rhombel_core::stream {

void Engine::process_piece(std::span<float>, std::span<float>) noexcept {
    abort_with("process_piece on an engine that renders only whole blocks");
}

}  // namespace rhombel_core::stream
