/*
 * Turns a block number into the head of its page record in the data pool, and runs that lookup
 * over fixed block ranges to collect the pages to watch and to offer.
 */
#include "blockserver/display/oppage_record.h"

namespace zm::blockserver::display {

OppageHead* oppage_head(int block) {
    if (block < 0 || block > kMaxBlockNumber) {
        return nullptr;
    }
    ServerState& s = state();
    const InstanceSlot& slot = s.instances[block];
    // Word 0 means no data or no record. The head's 22 bytes are 11 pool words, so one that would
    // cross the pool's end is refused.
    if (slot.data == 0 || slot.page_record == 0 || slot.page_record + 11 > kDataPoolWords) {
        return nullptr;
    }
    return reinterpret_cast<OppageHead*>(&s.data_pool[slot.page_record]);
}

void build_operating_page_list(OperatingPageList& list) {
    list.count = 0;
    list.watch_count = 0;
    const ServerState& s = state();
    auto consider = [&](int b) {
        const OppageHead* head = oppage_head(b);
        if (head == nullptr || s.data_pool[s.instances[b].data + 2] == kTypeNeverListed) {
            return;
        }
        list.watch[list.watch_count] = s.instances[b].page_record;
        list.watched_hidden[list.watch_count++] = head->hidden;
        if (head->hidden == 0) {
            list.blocks[list.count++] = static_cast<int16_t>(b);
        }
    };
    for (int b = 100; b <= 1949; ++b) consider(b);
    for (int b = 41; b <= 46; ++b) consider(b);
    // A full list has no room for the end mark.
    if (list.watch_count <= kMaxBlockNumber) {
        list.watch[list.watch_count] = 0;
    }
}

} // namespace zm::blockserver::display
