#pragma once
// A simulated device of the ZM84-2 line on the simulated line at address 5, and a session
// to it through the line driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "simulator/simulator.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tests/support/build_paths.h"

namespace zm::online::test {

class SimulatedDevice : public ::testing::Test {
protected:
    // The device with the profile joins the simulator, which starts serving.
    void start(zm::sim::DeviceProfile profile = {5, 33, 1337, 0, 0}) {
        catalogue_ = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N03.so");
        ASSERT_TRUE(catalogue_);
        device_ = std::make_shared<zm::sim::SimDevice>(profile, catalogue_);
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
        session_.set_link_parameters(18, 9600, 5, "");
    }
    void TearDown() override {
        session_.close();
        simulator_.stop();
    }

    std::shared_ptr<zm::sim::Catalogue> catalogue_;
    std::shared_ptr<zm::sim::SimDevice> device_;
    zm::sim::Simulator simulator_;
    ZlinkDeviceLink link_;
    DeviceSession session_{link_};
};

} // namespace zm::online::test
