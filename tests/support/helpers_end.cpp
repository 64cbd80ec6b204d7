// Linked into the application's test program: at the end of the run the helper threads the
// tests started (file boxes, showing a file in its folder, child programs' reapers) are
// stopped and joined, as the plug-in's library does when it is unloaded. The program's
// helpers are never joined otherwise and end with the process, which ThreadSanitizer
// reports as leaked threads.
#include <gtest/gtest.h>

#include "rhombel/threads/helpers.hpp"

namespace {

class HelpersEnd final : public testing::Environment {
public:
    void TearDown() override { rhombel::stop_helpers(); }
};

// Registered before main, as the test framework allows.
[[maybe_unused]] testing::Environment* const g_end = testing::AddGlobalTestEnvironment(new HelpersEnd);

}  // namespace
