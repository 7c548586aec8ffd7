// The device commands of the tool, offscreen, against a simulated device on the simulated
// line: writing the engineering (its boxes, the progress bar, Escape) and the password.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>

#include "shell_fixture.h"
#include "simulator/simulator.h"
#include "tests/support/scratch.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/online/password.h"

namespace zm::editor::test {
namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("editor_online"));

class OnlineCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        start();
        shell->model().link.set_link_parameters(18, 9600, 5, "");
        // The device runs the tool's operating version.
        const int version = shell->model().versions.get_operating_version();
        auto catalogue =
            zm::sim::Catalogue::load(std::string(ZM_BIN_DIR) + "/ZB84N0" + std::to_string(version - 30) + ".so");
        ASSERT_TRUE(catalogue);
        device_ = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, version, 1337, 0, 0}, std::move(catalogue));
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
    }
    void TearDown() override {
        ShellTest::TearDown();
        simulator_.stop();
    }
    // Two blocks in the 100 ms slice.
    void engineering() {
        model::Model& m = shell->model();
        for (int number : {100, 101}) {
            const int row = m.project.append_block_row(m.types.get_type_index(1));
            ASSERT_GE(row, 0);
            model::fill_block_defaults(m, row);
            m.tables.row(row).block_number = number;
            m.tables.row(row).sample_code = 11;
            m.tables.row(row).value_slot = -1;
        }
    }

    zm::sim::Simulator simulator_;
    std::shared_ptr<zm::sim::SimDevice> device_;
};

TEST_F(OnlineCommandsTest, WriteEngineeringAsksToOverwriteSendsAndSaysItIsDone) {
    engineering();
    prompt.clear();
    EXPECT_EQ(run(cmd::kWriteEngineering), Handled::done);
    // The overwrite question came first; OK let the download go.
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.shown().back().id, online::password_ids::kOverwriteQuery);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Download beendet\nKein Passwort gesetzt");
    EXPECT_EQ(device_->blocks().size(), 2u);
    EXPECT_EQ(device_->blocks().at(101).wiring[1], 100); // the predecessor in its slice
    EXPECT_EQ(device_->online_word(), 0);
    EXPECT_EQ(window->progress(), 0);
}

TEST_F(OnlineCommandsTest, ABlockWithoutATimeSliceOpensTheTimingDialogInstead) {
    engineering();
    shell->model().tables.row(1).sample_code = 0;
    dialogs.script({{}, platform::kIdCancel});
    prompt.clear();
    run(cmd::kWriteEngineering);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].id, 5002) << "the timing dialog";
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_EQ(simulator_.requests(), 0u) << "nothing sent";
}

TEST_F(OnlineCommandsTest, CancellingTheOverwriteQuestionSendsNothing) {
    engineering();
    dialogs.script({{}, platform::kIdCancel});
    prompt.clear();
    run(cmd::kWriteEngineering);
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_TRUE(device_->blocks().empty());
    EXPECT_EQ(simulator_.requests(), 3u); // the identity only
}

TEST_F(OnlineCommandsTest, EscapeStopsTheDownloadAndTheDeviceStaysOffline) {
    engineering();
    // Escape is waiting when the transfer starts looking for it.
    QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    prompt.clear();
    run(cmd::kWriteEngineering);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Download abgebrochen");
    EXPECT_TRUE(device_->blocks().empty());
    EXPECT_EQ(device_->online_word(), 1);
    EXPECT_EQ(window->progress(), 0);
}

TEST_F(OnlineCommandsTest, ADeviceThatDoesNotAnswerIsSaidBeforeAnythingIsSent) {
    engineering();
    simulator_.set_silent(true);
    prompt.clear();
    run(cmd::kWriteEngineering);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("Schnittstelle antwortet nicht"), std::string::npos) << prompt.asked()[0].text;
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(OnlineCommandsTest, PasswordSetsTheDevicesPassword) {
    namespace ids = online::password_ids;
    dialogs.script({{{ids::kPassword, "Secret1"}, {ids::kConfirmation, "Secret1"}, {ids::kFailures, "3"}},
                    platform::kIdOk,
                    {{ids::kLevel, 1}}});
    prompt.clear();
    EXPECT_EQ(run(cmd::kPassword), Handled::done);
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_EQ(device_->login_state(), 1);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].id, ids::kPasswordDialog);
}

} // namespace
} // namespace zm::editor::test
