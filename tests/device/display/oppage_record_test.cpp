// The operating-page list: which blocks with a record the device offers, in what order,
// and which records it watches.
#include <gtest/gtest.h>

#include <vector>

#include "blockserver/core/instances.h"
#include "blockserver/display/oppage_record.h"
#include "device/device_runtime.h"

namespace zm::blockserver::display {
namespace {

// Records lie at the free end of the data pool, one per block that gets one.
void give_record(int block, int index, uint8_t hidden = 0) {
    const uint32_t word = kDataPoolWords - 16u * (static_cast<uint32_t>(index) + 1);
    state().instances[block].page_record = word;
    OppageHead* head = oppage_head(block);
    ASSERT_NE(head, nullptr);
    *head = OppageHead{hidden, 0, 0, 0, 1, "ABSV"};
}

TEST(OperatingPageList, OrderHiddenAndExcludedBlocks) {
    device::DeviceRuntime rt;
    const int numbers[] = {41, 100, 300, 500, 700, 1949, 1950};
    for (int n : numbers) {
        ASSERT_EQ(create_block_instance(1, n), 0) << n;
    }
    give_record(41, 0);
    give_record(100, 1);
    give_record(300, 2);
    state().data_pool[state().instances[300].data + 2] = kTypeNeverListed;
    give_record(500, 3, 1); // hidden
    give_record(1949, 4);
    give_record(1950, 5);   // beyond the scanned numbers
    // 700 has no record.

    OperatingPageList list;
    build_operating_page_list(list);
    EXPECT_EQ(std::vector<int16_t>(list.blocks.begin(), list.blocks.begin() + list.count),
              (std::vector<int16_t>{100, 1949, 41}));
    ASSERT_EQ(list.watch_count, 4) << "hidden ones are watched, the excluded type is not";
    EXPECT_EQ(list.watch[1], state().instances[500].page_record);
    EXPECT_EQ(list.watched_hidden[1], 1);
    EXPECT_EQ(list.watch[4], 0u);
    EXPECT_EQ(oppage_head(700), nullptr);
}

} // namespace
} // namespace zm::blockserver::display
