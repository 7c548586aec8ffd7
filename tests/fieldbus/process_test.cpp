// Both drivers share a port through the same lock: a line-driver process that holds COM1
// keeps the Modbus driver waiting, and once it is killed the port is free at once.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "drivers/fieldbus/driver.h"
#include "modbus_peers.h"
#include "tests/support/spawn.h"
#include "zfield32.h"
#include "tests/support/build_paths.h"

using namespace zm::fieldbus::test;
namespace fs = std::filesystem;

namespace {

Bytes read_answer(const Bytes& r) { return with_crc({r[0], r[1], 2, 0, 5}); }

fs::path folder() { return fs::temp_directory_path() / ("zm_mb_proc_" + std::to_string(getpid())); }

} // namespace

TEST(ProcessTest, KilledLineDriverHolderReleasesTheModbusPort) {
    setenv("ZM84_IPC_NAMESPACE", ("mbproc" + std::to_string(getpid())).c_str(), 1);
    fs::create_directories(folder());
    setenv("ZM84_DRIVE_ROOT", folder().c_str(), 1);
    setenv("ZM84_REGISTRY", (folder() / "none.ini").c_str(), 1);
    ScriptedSerialPeer peer([](const Bytes& r, int) { return std::vector<Bytes>{read_answer(r)}; });
    setenv("ZM84_COM1", peer.slave_path().c_str(), 1);

    std::int16_t h = -1;
    ASSERT_EQ(dll_mbus_open(0, 19200, 8, 0, 0, 1, 100, 0, &h), 0);
    std::uint8_t answer[32];
    ASSERT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0);

    zm::test::Child holder = zm::test::spawn_reading({std::string(zm::test::test_dir()) + "/line_lock_holder"});
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(zm::test::read_some(holder, 4), "held");

    zm::fieldbus::set_lock_wait_ms(300);
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), -1) << "the line driver holds COM1";
    kill(holder.pid, SIGKILL);
    zm::test::finish(holder);
    EXPECT_EQ(dll_mbus_DataRequest(h, 1, 3, 0, 1, sizeof answer, answer), 0) << "a dead holder frees the port";
    EXPECT_EQ(dll_mbus_close(h), 0);
    fs::remove_all(folder());
}
