// A line two programs share: the trend program (or a second tool, on the Modbus TCP line
// the trend program does not have) holds the line open and polls, in a process of its own,
// while the tool opens, reads and closes again and again; then the other program ends and
// the tool goes on. On every line of a zm84sim process: the simulated lines, a pty as a
// serial port, TCP. Each case runs in a process of its own (its own driver tables and
// registry).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/strings.h"
#include "tests/editor/sim_process.h"
#include "tests/support/build_paths.h"
#include "tests/support/scratch.h"
#include "tests/support/talk.h"
#include "tool/model/comm_errors.h"
#include "tool/online/device_session.h"
#include "tool/online/protocol_link.h"
#include "tests/support/kept_environment.h"

namespace zm::online {
namespace {

using editor::test::Face;
using editor::test::kAddress;
using editor::test::SimProcess;

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("sharedline"));
const auto* scratch = static_cast<const zm::test::ScratchWorld*>(world);

class SharedLine : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    void TearDown() override { sim_.stop(); }

    // The simulator on the face, the tool's session and the other program on its line.
    void start(Face face, bool modbus) {
        sim_.start(face, modbus, 31, (scratch->folder() / "device.state").string());
        ASSERT_FALSE(HasFatalFailure());
        int line = 0;
        std::string other = "trend";
        int other_line = 0;
        if (face == Face::simulated) {
            line = modbus ? 18 : kSimulatorLine;
            other_line = 9; // the trend program's "SIM/ZM84" for both protocols
        } else if (face == Face::pty) {
            setenv("ZM84_COM1", sim_.pty.c_str(), 1);
        } else if (modbus) {
            line = other_line = kEthernetLine;
            other = "tool";
        } else {
            std::ofstream(scratch->registry()) << "[Software\\Qoravex\\ComportToEthernet\\ZLINK32]\n"
                                                  "IP_ADDRESS1 = \"127.0.0.1\"\nTCP_PORT1 = dword:"
                                               << sim_.tcp_port << "\n";
        }
        link_ = std::make_unique<ProtocolLink>(sim_.tcp_port);
        link_->select(modbus);
        session_ = std::make_unique<DeviceSession>(*link_);
        session_->set_modbus(modbus);
        session_->set_link_parameters(line, 9600, kAddress, "127.0.0.1");
        other_ = std::make_unique<zm::test::Talk>(std::vector<std::string>{
            std::string(zm::test::test_dir()) + "/line_user", other, modbus ? "1" : "0", std::to_string(other_line),
            std::to_string(kAddress), "127.0.0.1", std::to_string(sim_.tcp_port)});
        ASSERT_TRUE(other_->running());
    }

    // The tool's command: open, the version word, close. Its result and the close's.
    std::pair<int, int> tool_command() {
        const int rc = session_->send("xx26,0,1").rc;
        return {rc, session_->close()};
    }

    // The other program opened the line and polls; the tool's commands come in between.
    void take_turns(Face face, bool modbus) {
        start(face, modbus);
        ASSERT_FALSE(HasFatalFailure());
        const bool exclusive = face == Face::tcp && !modbus;
        ASSERT_EQ(other_->ask("open"), "open 0");
        ASSERT_EQ(other_->ask("read").rfind("read 0 26=", 0), 0u);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("command " + std::to_string(i + 1) + " beside the other program");
            const auto [rc, closed] = tool_command();
            if (exclusive) {
                // ISO 1745 over TCP reaches the device through a serial-to-Ethernet bridge
                // standing in for COM 1, whose connection is one program's at a time.
                EXPECT_EQ(rc, model::kEthernetHeldElsewhere);
                EXPECT_EQ(session_->error_text(platform::english, static_cast<std::int16_t>(rc)),
                          "The Ethernet connection to the device is held by another program");
            } else {
                EXPECT_EQ(rc, 0);
            }
            EXPECT_EQ(closed, 0);
            EXPECT_EQ(other_->ask("read").rfind("read 0 26=", 0), 0u) << "the other program's poll";
        }
        // The tool holds the line through a command while the other program starts over.
        if (!exclusive) {
            ASSERT_EQ(session_->send("xx26,0,1").rc, 0);
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(other_->ask("close"), "close 0");
                EXPECT_EQ(other_->ask("open"), "open 0");
                EXPECT_EQ(other_->ask("read").rfind("read 0 26=", 0), 0u);
            }
            EXPECT_EQ(session_->send("xx26,0,1").rc, 0);
            EXPECT_EQ(session_->close(), 0);
        }
        // The other program ends; every later command opens the line again.
        EXPECT_EQ(other_->ask("close"), "close 0");
        EXPECT_EQ(other_->finish(), 0);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("command " + std::to_string(i + 1) + " after the other program");
            EXPECT_EQ(tool_command(), std::make_pair(0, 0));
        }
    }

    SimProcess sim_;
    std::unique_ptr<ProtocolLink> link_;
    std::unique_ptr<DeviceSession> session_;
    std::unique_ptr<zm::test::Talk> other_;
};

TEST_F(SharedLine, SimulatedIso1745) { take_turns(Face::simulated, false); }
TEST_F(SharedLine, SimulatedModbus) { take_turns(Face::simulated, true); }
TEST_F(SharedLine, SerialIso1745) { take_turns(Face::pty, false); }
TEST_F(SharedLine, SerialModbusRtu) { take_turns(Face::pty, true); }
TEST_F(SharedLine, EthernetIso1745) { take_turns(Face::tcp, false); }
TEST_F(SharedLine, ModbusTcp) { take_turns(Face::tcp, true); }

} // namespace
} // namespace zm::online
