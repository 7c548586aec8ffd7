#pragma once
// The link of the protocol the settings choose: the line driver for ISO 1745, the Modbus
// bridge for Modbus. The tool's device commands keep one for the program run and select
// the protocol before each command; switching closes the other protocol's line.
#include <memory>
#include <string>
#include <vector>

#include "tool/online/device_link.h"
#include "tool/online/modbus_bridge.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

// The blocks of the engineering that own a value slot, as the Modbus bridge maps them.
std::vector<int> value_slot_blocks(const model::Model& m);

// Over Modbus (the bridge, or a protocol link with Modbus chosen) the value registers
// follow the engineering's controllers; told before each command that writes a block.
void follow_value_slots(DeviceLink& link, const model::Model& m);

class ProtocolLink final : public DeviceLink {
public:
    // The Modbus TCP port of the Ethernet line; tests serve another.
    explicit ProtocolLink(int tcp_port = kModbusTcpPort) : bridge_(tcp_port) {}

    void select(bool modbus);
    bool modbus() const { return modbus_; }
    ModbusBridge& bridge() { return bridge_; }

    std::int16_t open(const LineSettings& settings) override { return active().open(settings); }
    std::int16_t close() override { return active().close(); }
    bool is_open() const override { return modbus_ ? bridge_.is_open() : iso_.is_open(); }
    Reply exchange(const std::string& telegram) override { return active().exchange(telegram); }
    std::int16_t check_line(std::int16_t line) override { return active().check_line(line); }
    void set_device(int address, const std::string& ip) override { active().set_device(address, ip); }

private:
    DeviceLink& active() { return modbus_ ? static_cast<DeviceLink&>(bridge_) : iso_; }

    ZlinkDeviceLink iso_;
    ModbusBridge bridge_;
    bool modbus_ = false;
};

} // namespace zm::online
