// The library's exports: what a VST3 host on Linux calls by name.
#include "rhombel/browse/browse.hpp"
#include "rhombel/product/product.hpp"
#include "rhombel/threads/helpers.hpp"
#include "rhombel_core/stream/layers/layer_pool.hpp"
#include "rhombel_vst/factory.hpp"
#include "rhombel_vst/plugin.hpp"

#define RHOMBEL_VST_EXPORT extern "C" __attribute__((visibility("default")))

// Makes the product record current (any later call changes nothing) and finds the box
// program beside the library in its bundle.
RHOMBEL_VST_EXPORT bool ModuleEntry(void*) {
    rhombel::product::set_current(rhombel::product::DRUMS);
    if (const auto library = rhombel_vst::library_path())
        rhombel::browse::set_box_program(library->parent_path() / "rhombel-box");
    return true;
}

// Every object the library handed out is gone by now (the host released them), and
// with them the application, its workers and the sound. What is left running belongs to
// the process: the helper threads (a guide opener's reaper, a file box still open) and
// the kit's pool. Both are stopped here and their threads waited for, so that none runs
// once the host unloads the library. An opener still running is left to the host.
RHOMBEL_VST_EXPORT bool ModuleExit() {
    rhombel::stop_helpers();
    if (auto* pool = rhombel_core::stream::layers::POOL.get()) (void)pool->stop_and_wait();
    return true;
}

// A new factory with one reference, which the host owns.
RHOMBEL_VST_EXPORT rhombel_vst::vst3::IPluginFactory* GetPluginFactory() {
    rhombel::product::set_current(rhombel::product::DRUMS);
    return new rhombel_vst::Factory();
}
