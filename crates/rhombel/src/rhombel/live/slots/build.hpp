#pragma once
// One engine build under way: the build index and the place its thread leaves the
// result in. The GUI thread looks without waiting; the build thread writes once.
#include <cstddef>
#include <memory>
#include <string>

#include "rhombel/threads/job_result.hpp"

#include "rhombel_core/result.hpp"
#include "rhombel_core/stream/engine.hpp"

namespace rhombel::live {

using EnginePtr = std::unique_ptr<rhombel_core::stream::Engine>;

// The result of one build: filled once by the build thread, taken once by the GUI thread.
using BuildBox = JobResult<rhombel_core::Result<EnginePtr>>;

struct Build {
    std::size_t index = 0;  // 0..3 a slot, 4 the compare sound
    std::shared_ptr<BuildBox> box;
};

}  // namespace rhombel::live
