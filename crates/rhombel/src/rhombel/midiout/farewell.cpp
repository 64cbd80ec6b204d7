/*
 * Wraps each port so that bytes pass straight through, while the farewell waits on a bit mask of
 * open uses shared by the connections of one set.
 */
#include "rhombel/midiout/farewell.hpp"

#include <span>
#include <utility>

namespace rhombel::midiout {

namespace {

class Connection final : public Port {
public:
    Connection(std::unique_ptr<Port> port, std::shared_ptr<Farewells::Set> set, unsigned bit)
        : port_(std::move(port)), set_(std::move(set)), bit_(bit) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;
    ~Connection() override { Connection::farewell(); }

    bool send_raw(std::span<const std::uint8_t> bytes) noexcept override { return port_->send_raw(bytes); }

    void farewell() noexcept override {
        // An explicit farewell followed by the destructor clears the bit only once.
        if (left_) return;
        left_ = true;
        // fetch_and returns the mask from before, hence the second masking. With both uses open
        // (3), closing Route leaves 2 and stays quiet; closing Thru then leaves 0 and speaks.
        if ((set_->open.fetch_and(~bit_) & ~bit_) == 0) port_->farewell();
    }

private:
    std::unique_ptr<Port> port_;
    std::shared_ptr<Farewells::Set> set_;
    unsigned bit_;
    bool left_ = false;
};

}  // namespace

std::unique_ptr<Port> Farewells::connect(std::unique_ptr<Port> port, Use use) {
    const auto bit = static_cast<unsigned>(use);
    if ((set_->open.load() & bit) != 0) set_ = std::make_shared<Set>();
    set_->open.fetch_or(bit);
    return std::make_unique<Connection>(std::move(port), set_, bit);
}

}  // namespace rhombel::midiout
