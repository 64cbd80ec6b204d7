#include "rhombel/shared_out/sound_server.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>
#include <optional>

namespace rhombel::shared_out {

namespace {

constexpr auto NO_DEVICE = "no audio output device";

// One short-lived connection, driven by its own main loop on the caller's thread.
class Connection {
public:
    Connection() : loop_(pa_mainloop_new()) {
        if (loop_ == nullptr) return;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Rhombel");
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Rhombel", props);
        pa_proplist_free(props);
    }
    ~Connection() {
        if (context_ != nullptr) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_ != nullptr) pa_mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects without starting a server; false when none answers in time.
    bool connect() {
        if (context_ == nullptr || pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        return run_until([this] {
                   const auto s = pa_context_get_state(context_);
                   return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
               }) &&
               pa_context_get_state(context_) == PA_CONTEXT_READY;
    }

    // Runs the loop until `done` or about two seconds have passed; false on time-out.
    template <class Done>
    bool run_until(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            if (pa_mainloop_prepare(loop_, 50000) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    // Waits for an operation; false when it failed or timed out.
    bool wait(pa_operation* op) {
        if (op == nullptr) return false;
        const bool ok = run_until([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_unref(op);
        return ok;
    }

    pa_context* context() { return context_; }

private:
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

struct Query {
    std::optional<std::string> sink_name;
    std::optional<DefaultOutput> output;
    bool done = false;
};

}  // namespace

rhombel_core::Result<DefaultOutput> default_output() {
    Connection c;
    if (!c.connect()) return rhombel_core::fail_text(NO_DEVICE);
    Query q;
    auto server_info = [](pa_context*, const pa_server_info* info, void* user) {
        auto* query = static_cast<Query*>(user);
        if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0')
            query->sink_name = info->default_sink_name;
    };
    if (!c.wait(pa_context_get_server_info(c.context(), server_info, &q)) || !q.sink_name)
        return rhombel_core::fail_text(NO_DEVICE);
    auto sink_info = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* query = static_cast<Query*>(user);
        if (eol != 0 || info == nullptr) return;
        query->output = DefaultOutput{info->description != nullptr ? info->description : info->name,
                                      info->sample_spec.rate, info->sample_spec.channels};
    };
    if (!c.wait(pa_context_get_sink_info_by_name(c.context(), q.sink_name->c_str(), sink_info, &q)) || !q.output)
        return rhombel_core::fail_text(NO_DEVICE);
    return *q.output;
}

}  // namespace rhombel::shared_out
