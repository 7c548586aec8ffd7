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
        // A second device, at address 6, runs ZM84-2 version 2.
        auto older = zm::sim::Catalogue::load(std::string(ZM_BIN_DIR) + "/ZB84N02.so");
        ASSERT_TRUE(older);
        older_ = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{6, 32, 1337, 0, 0}, std::move(older));
        ASSERT_TRUE(simulator_.add_device(older_, "", &error)) << error;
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

    // One block of the given type and number, in the 100 ms slice.
    int add(int type, int number) {
        model::Model& m = shell->model();
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        EXPECT_GE(row, 0);
        model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = number;
        m.tables.row(row).sample_code = 11;
        m.tables.row(row).value_slot = -2;
        return row;
    }
    std::vector<int> numbers() {
        std::vector<int> out;
        for (int r = 0; r < shell->model().tables.block_count; ++r) out.push_back(shell->model().tables.row(r).block_number);
        return out;
    }
    bool asked(const std::string& text) const {
        for (const auto& box : prompt.asked()) {
            if (box.text.find(text) != std::string::npos) return true;
        }
        return false;
    }

    zm::sim::Simulator simulator_;
    std::shared_ptr<zm::sim::SimDevice> device_;
    std::shared_ptr<zm::sim::SimDevice> older_;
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

TEST_F(OnlineCommandsTest, ReadEngineeringReplacesTheEngineeringWithTheDevices) {
    engineering();
    run(cmd::kWriteEngineering);
    add(61, 102); // only on the PC
    shell->model().project.set_project_modified(1);
    prompt.clear();
    prompt.answer(platform::Answer::no); // do not save first
    EXPECT_EQ(run(cmd::kReadEngineering), Handled::done);
    ASSERT_FALSE(prompt.asked().empty());
    EXPECT_EQ(prompt.asked()[0].buttons, platform::Buttons::yes_no_cancel);
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
    EXPECT_EQ(shell->model().tables.row(1).predecessor, 100);
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
    EXPECT_EQ(window->progress(), 0);
}

TEST_F(OnlineCommandsTest, CancelOnTheSaveQuestionReadsNothing) {
    engineering();
    shell->model().project.set_project_modified(1);
    prompt.clear();
    prompt.answer(platform::Answer::cancel);
    const auto before = simulator_.requests();
    run(cmd::kReadEngineering);
    EXPECT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(simulator_.requests(), before);
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
}

// The device at address 6 runs version 2, the tool version 3. The switch converts the open
// engineering first; only a switch that went through clears it for the read.
TEST_F(OnlineCommandsTest, ReadingFromADeviceOfAnotherVersionSwitchesFirstAndAFailedSwitchKeepsTheEngineering) {
    model::Model& m = shell->model();
    ASSERT_NE(m.versions.change_operating_version(33), 0);
    const int version = 33;
    shell->model().link.set_link_parameters(18, 9600, 6, "");
    // A user page: the previous version has no such block, so its switch cannot convert.
    add(1, 100);
    add(180, 101);
    m.project.set_project_modified(0);
    prompt.clear();
    run(cmd::kReadEngineering);
    EXPECT_TRUE(asked("weicht von der installierten Bedienversion"));
    EXPECT_EQ(m.versions.get_operating_version(), version);
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
    EXPECT_EQ(m.types.get_block_type_of_index(m.tables.row(1).type_index), 180);

    // Without the user page the switch goes through and the device's engineering comes.
    m.project.delete_block_row(1);
    m.project.set_project_modified(0);
    prompt.clear();
    run(cmd::kReadEngineering);
    EXPECT_EQ(m.versions.get_operating_version(), 32);
    EXPECT_TRUE(numbers().empty()); // the device at address 6 holds nothing
}

TEST_F(OnlineCommandsTest, VerifySaysOkAfterTheDownloadAndNamesTheBlockThatDiffers) {
    engineering();
    run(cmd::kWriteEngineering);
    prompt.clear();
    EXPECT_EQ(run(cmd::kVerify), Handled::done);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, "Ergebnis des Vergleichs");
    EXPECT_EQ(prompt.asked()[0].text, "-OK-");

    shell->model().tables.float_value(1, 0) += 1.0f;
    prompt.clear();
    run(cmd::kVerify);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Unterschied in den Parametereinstellungen von Block =101");

    add(61, 102);
    prompt.clear();
    run(cmd::kVerify);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, "Strukturunterschied in Block =102");
}

TEST_F(OnlineCommandsTest, VerifyWithADeviceOfAnotherVersionOnlySaysSo) {
    engineering();
    if (shell->model().versions.get_operating_version() == 32) {
        ASSERT_NE(shell->model().versions.change_operating_version(33), 0);
    }
    shell->model().link.set_link_parameters(18, 9600, 6, "");
    prompt.clear();
    const auto before = simulator_.requests();
    run(cmd::kVerify);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("ist nicht die Version"), std::string::npos) << prompt.asked()[0].text;
    EXPECT_EQ(simulator_.requests() - before, 3u); // the identity only
}

TEST_F(OnlineCommandsTest, ReadColorsReadsTheFourLinesQuietly) {
    prompt.clear();
    const auto before = simulator_.requests();
    EXPECT_EQ(run(cmd::kReadColors), Handled::done);
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_EQ(simulator_.requests() - before, 4u);
    simulator_.set_silent(true);
    run(cmd::kReadColors);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("Schnittstelle antwortet nicht"), std::string::npos);
}

} // namespace
} // namespace zm::editor::test
