#include "tool/online/protocol_link.h"

#include "tool/model/model.h"

namespace zm::online {

std::vector<int> value_slot_blocks(const model::Model& m) {
    std::vector<int> blocks;
    for (int r = 0; r < m.tables.block_count; ++r) {
        if (model::uses_value_slot(m.types.get_block_type_of_index(m.tables.row(r).type_index))) {
            blocks.push_back(m.tables.row(r).block_number);
        }
    }
    return blocks;
}

void follow_value_slots(DeviceLink& link, const model::Model& m) {
    auto* bridge = dynamic_cast<ModbusBridge*>(&link);
    if (auto* p = dynamic_cast<ProtocolLink*>(&link); p != nullptr && p->modbus()) bridge = &p->bridge();
    if (bridge != nullptr) bridge->set_value_slot_blocks(value_slot_blocks(m));
}

void ProtocolLink::select(bool modbus) {
    if (modbus == modbus_) return;
    active().close();
    modbus_ = modbus;
}

} // namespace zm::online
