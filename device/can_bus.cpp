/*
 * Passes frames between stations through one shared core: a send appends the frame to the trace
 * and to the queue of each other port, which later takes its frames oldest first.
 */
#include "device/can_bus.h"

#include <algorithm>
#include <deque>

namespace zm::device {

namespace {
class InProcessPort;
} // namespace

struct InProcessBus::Core {
    std::vector<InProcessPort*> ports;
    std::vector<CanFrame> trace;
};

namespace {

class InProcessPort final : public CanPort {
public:
    // The core holds plain pointers, so a port enters itself here and must leave in its
    // destructor, or a later send would reach a destroyed port.
    explicit InProcessPort(std::shared_ptr<InProcessBus::Core> core) : core_(std::move(core)) {
        core_->ports.push_back(this);
    }
    ~InProcessPort() override { std::erase(core_->ports, this); }
    void send(const CanFrame& frame) override {
        core_->trace.push_back(frame);
        for (InProcessPort* p : core_->ports) {
            // The sender gets no copy of its own frame.
            if (p != this) {
                p->queue_.push_back(frame);
            }
        }
    }
    bool receive(CanFrame* frame) override {
        if (queue_.empty()) {
            return false;
        }
        *frame = queue_.front();
        queue_.pop_front();
        return true;
    }

private:
    std::shared_ptr<InProcessBus::Core> core_;
    std::deque<CanFrame> queue_;
};

} // namespace

InProcessBus::InProcessBus() : core_(std::make_shared<Core>()) {}
InProcessBus::~InProcessBus() = default;

std::unique_ptr<CanPort> InProcessBus::open() {
    return std::make_unique<InProcessPort>(core_);
}

const std::vector<CanFrame>& InProcessBus::trace() const {
    return core_->trace;
}

void InProcessBus::clear_trace() {
    core_->trace.clear();
}

} // namespace zm::device
