#include "rhombel/shared_out/keep.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "rhombel/sys/linux/thread_priority.hpp"
#include "rhombel/threads/guard.hpp"

namespace rhombel::shared_out {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a pull from the sound server may wait for the render thread: well within what
// the server still holds of the stream (four blocks of 10 ms) when it asks late.
constexpr std::chrono::microseconds SERVER_PATIENCE = 4ms;

// What the data callback of every stream shares with the keeper.
struct Shared {
    std::mutex lock;  // makes the stream's pulls and the keeper's own exclusive
    player::Pull pull;
    Clock::time_point t0 = Clock::now();
    std::atomic<std::uint64_t> last_call{0};  // ms from t0 to the last data callback

    explicit Shared(player::Pull p) : pull(std::move(p)) {}
    std::uint64_t ms_now() const {
        const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        return d > 0 ? static_cast<std::uint64_t>(d) : 0;
    }
};

// The data callback of one stream: notes the call, then pulls under the lock while its
// stream is the one playing (`live`) and has not failed: the library may go on calling
// after a failure, and a reopened stream starts before the keeper hands the pulls to it,
// so meanwhile the keeper pulls and the stream gets silence.
DataCallback callback_for(const std::shared_ptr<Shared>& shared, std::shared_ptr<std::atomic<bool>> failed,
                          std::shared_ptr<std::atomic<bool>> live) {
    return [shared, failed = std::move(failed), live = std::move(live), asked = false](std::span<float> out,
                                                                                       std::size_t channels) mutable {
        // The stream's thread asks for real-time scheduling once, at its first call.
        if (!asked) {
            asked = true;
            shared->pull.stats->output_priority.store(sys::linux::raise_time_critical(), std::memory_order_relaxed);
        }
        shared->last_call.store(shared->ms_now(), std::memory_order_relaxed);
        if (failed->load(std::memory_order_acquire) || !live->load(std::memory_order_acquire)) {
            std::fill(out.begin(), out.end(), 0.0f);
            return;
        }
        std::lock_guard lock(shared->lock);
        shared->pull(out, channels);
    };
}

// One try at a new stream, on a thread of its own: opening asks the sound server, which
// may be slow to answer or not answer at all (each of its steps waits up to seconds), and
// the keeper's own pulls, which keep the clock running, must not wait for it.
class Reopen {
public:
    Reopen(const OpenShared& open_shared, const std::shared_ptr<Shared>& shared, double rate)
        : failed(std::make_shared<std::atomic<bool>>(false)), live(std::make_shared<std::atomic<bool>>(false)) {
        thread_ = std::thread([this, open_shared, callback = callback_for(shared, failed, live), rate]() mutable {
            guarded("sound server reopen", [&] {
                if (auto opened = open_shared(rate, std::move(callback), failed)) stream = std::move(opened->stream);
            });
            done_.store(true, std::memory_order_release);
        });
    }
    Reopen(const Reopen&) = delete;
    Reopen& operator=(const Reopen&) = delete;
    // Waits for the try (at once once `done`); a stream it opened goes with this.
    ~Reopen() {
        if (thread_.joinable()) thread_.join();
    }

    bool done() const { return done_.load(std::memory_order_acquire); }
    // Once `done`: the stream opened, or none.
    std::unique_ptr<Stream> take() {
        thread_.join();
        return std::move(stream);
    }

    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<std::atomic<bool>> live;  // set when the keeper hands the pulls to the stream

private:
    std::unique_ptr<Stream> stream;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

void run(const OpenShared& open_shared, const std::shared_ptr<Shared>& shared,
         std::promise<rhombel_core::Result<std::string>> report, const std::shared_ptr<std::atomic<bool>>& stop,
         double rate) {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    auto first = open_shared(rate, callback_for(shared, failed, std::make_shared<std::atomic<bool>>(true)), failed);
    if (!first) {
        report.set_value(std::unexpected(first.error()));
        return;
    }
    std::unique_ptr<Stream> stream = std::move(first->stream);
    report.set_value(std::move(first->name));
    shared->last_call.store(shared->ms_now());
    std::vector<float> scratch(2 * static_cast<std::size_t>(rate / 100));
    auto reopen_timer = Clock::now();
    std::optional<Reopen> reopen;
    // Lost streams being closed, each on a thread of its own; joined when the keeper ends.
    std::vector<std::thread> closers;

    while (!stop->load(std::memory_order_acquire)) {
        if (stream) {
            std::this_thread::sleep_for(50ms);
            const std::uint64_t now = shared->ms_now();
            const std::uint64_t last = shared->last_call.load(std::memory_order_relaxed);
            const std::uint64_t gap = now > last ? now - last : 0;
            if (failed->load(std::memory_order_acquire) || gap > 1000) {
                // The stream's callback stops pulling at once; closing it may wait for a
                // server that has stopped answering, so that happens off this thread and
                // the keeper goes on pulling meanwhile.
                failed->store(true, std::memory_order_release);
                closers.emplace_back([old = std::move(stream)]() mutable { old.reset(); });
                reopen_timer = Clock::now();
            }
            continue;
        }
        {
            std::lock_guard lock(shared->lock);
            shared->pull(scratch, 2);
        }
        std::this_thread::sleep_for(10ms);
        if (reopen && reopen->done()) {
            std::unique_ptr<Stream> opened = reopen->take();
            if (opened) {
                // From here on the new stream pulls and the keeper does not.
                {
                    std::lock_guard lock(shared->lock);
                    reopen->live->store(true, std::memory_order_release);
                }
                stream = std::move(opened);
                failed = reopen->failed;
                shared->last_call.store(shared->ms_now());
            }
            reopen.reset();
            if (stream) continue;
        }
        // One try at a time, every half second.
        if (!reopen && Clock::now() - reopen_timer >= 500ms) {
            reopen_timer = Clock::now();
            reopen.emplace(open_shared, shared, rate);
        }
    }
    // A try still under way is waited for, and what it opened is dropped with it.
    reopen.reset();
    stream.reset();
    for (std::thread& t : closers) t.join();
}

}  // namespace

std::thread keep(OpenShared open_shared, player::Pull pull, std::promise<rhombel_core::Result<std::string>> report,
                 std::shared_ptr<std::atomic<bool>> stop, double rate) {
    // The server holds a few blocks of the stream ahead of the device. When it wakes late
    // it asks for several at once, and the ring, kept at the render-ahead, may lack the
    // last of them for the moment the render thread takes to render it: the stream's
    // thread waits for that rather than hand the server silence to play.
    pull.patience = SERVER_PATIENCE;
    auto shared = std::make_shared<Shared>(std::move(pull));
    return std::thread([open_shared = std::move(open_shared), shared = std::move(shared), report = std::move(report),
                        stop = std::move(stop), rate]() mutable {
        guarded("sound server keeper", [&] { run(open_shared, shared, std::move(report), stop, rate); });
    });
}

}  // namespace rhombel::shared_out
