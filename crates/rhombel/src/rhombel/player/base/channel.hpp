#pragma once
// The player's message channels: fixed-capacity, lock-free queues with any number of
// senders (a `Sender` is copied to every thread that sends) and one receiver. A full
// queue refuses the message and counts it; a channel whose receiver is gone refuses
// everything. Trivially copyable messages travel by value; others are boxed by the
// sender and the box is handed back to the receiver's owner to free.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/lockfree/queue.hpp>
#include <boost/lockfree/spsc_queue.hpp>

namespace rhombel::player {

template <class T>
class Channel {
public:
    static constexpr bool BY_VALUE = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    using Slot = std::conditional_t<BY_VALUE, T, T*>;

    // A channel of `capacity` messages (at most 65534), counting refusals into
    // `dropped` when given. Allocates; any thread.
    explicit Channel(std::size_t capacity, std::shared_ptr<std::atomic<std::uint64_t>> dropped = nullptr)
        : queue_(capacity), dropped_(std::move(dropped)) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() {
        if constexpr (!BY_VALUE) {
            Slot s;
            while (queue_.pop(s)) delete s;
        }
    }

    // Queues a message. False when the receiver is gone or the queue is full (then
    // counted). Never blocks; boxed messages allocate on the sender's thread.
    bool push(T message) noexcept {
        if (closed.load(std::memory_order_acquire)) return false;
        bool ok = false;
        if constexpr (BY_VALUE) {
            ok = queue_.bounded_push(message);
        } else {
            T* box = new (std::nothrow) T(std::move(message));
            ok = box != nullptr && queue_.bounded_push(box);
            if (!ok) delete box;
        }
        if (!ok && dropped_ != nullptr) dropped_->fetch_add(1, std::memory_order_relaxed);
        return ok;
    }

    // The next message's slot, if any. One receiving thread; never blocks or allocates.
    bool pop(Slot& out) noexcept { return queue_.pop(out); }

    std::atomic<bool> closed{false};

private:
    boost::lockfree::queue<Slot, boost::lockfree::fixed_sized<true>> queue_;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
};

// A sending end. Copies share the channel; any thread.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    // Sends one message; false when the receiver is gone or the queue is full. Never
    // blocks; a boxed message allocates.
    bool send(T message) const noexcept { return channel_ != nullptr && channel_->push(std::move(message)); }
    explicit operator bool() const noexcept { return channel_ != nullptr; }
    // True once the receiver is gone (or there is no channel): every send fails from here on.
    [[nodiscard]] bool closed() const noexcept {
        return channel_ == nullptr || channel_->closed.load(std::memory_order_acquire);
    }

private:
    std::shared_ptr<Channel<T>> channel_;
};

// The receiving end; closes the channel when dropped. One thread at a time.
template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        channel_ = std::move(other.channel_);
        return *this;
    }
    ~Receiver() { close(); }

    // The next slot without waiting: the message itself, or its box (owned by the caller).
    bool try_slot(typename Channel<T>::Slot& out) noexcept { return channel_ != nullptr && channel_->pop(out); }

    // The next message without waiting, unboxed. Frees the box: not for the render thread.
    std::optional<T> try_recv() {
        typename Channel<T>::Slot s;
        if (!try_slot(s)) return std::nullopt;
        if constexpr (Channel<T>::BY_VALUE) {
            return s;
        } else {
            std::unique_ptr<T> box(s);
            return std::optional<T>(std::move(*box));
        }
    }

private:
    void close() noexcept {
        if (channel_) channel_->closed.store(true, std::memory_order_release);
    }
    std::shared_ptr<Channel<T>> channel_;
};

// A channel with its two ends.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity,
                                          std::shared_ptr<std::atomic<std::uint64_t>> dropped = nullptr) {
    auto c = std::make_shared<Channel<T>>(capacity, std::move(dropped));
    return {Sender<T>(c), Receiver<T>(c)};
}

}  // namespace rhombel::player
