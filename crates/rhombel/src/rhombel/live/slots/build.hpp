#pragma once
// One engine build under way: the build index and the place its thread leaves the
// result in. The GUI thread looks without waiting; the build thread writes once.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::live {

using EnginePtr = std::unique_ptr<rhombel_core::stream::Engine>;

// The result of one build: filled once by the build thread, taken once by the GUI thread.
struct BuildBox {
    std::mutex lock;
    std::optional<rhombel_core::Result<EnginePtr>> result;
    bool ended = false;  // the thread has finished (with or without a result)
};

struct Build {
    std::size_t index = 0;  // 0..3 a slot, 4 the compare sound
    std::shared_ptr<BuildBox> box;
};

}  // namespace rhombel::live
