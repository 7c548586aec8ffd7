// The device commands of the tool, offscreen, against a simulated device on the simulated
// line: writing the engineering (its boxes, the progress bar, Escape), the password, reading
// values back, the service commands, the device information and the online debug view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "shell_fixture.h"
#include "simulator/simulator.h"
#include "platform/ui/strings.h"
#include "tests/fieldbus/profibus_relay.h"
#include "tests/support/scratch.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/online/device_info.h"
#include "tool/online/online_debug.h"
#include "tool/online/password.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tests/support/build_paths.h"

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
            zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N0" + std::to_string(version - 30) + ".so");
        ASSERT_TRUE(catalogue);
        // Hardware code 1000: on this line the hundreds digit 0 reads as relays without a
        // low-voltage supply, no interface, no extension - the device a new engineering
        // is made for, so the identity check before a download asks nothing.
        device_ = std::make_shared<zm::sim::SimDevice>(zm::sim::DeviceProfile{5, version, 1000, 0, 0}, std::move(catalogue));
        std::string error;
        ASSERT_TRUE(simulator_.add_device(device_, "", &error)) << error;
        // A second device, at address 6, runs ZM84-2 version 2.
        auto older = zm::sim::Catalogue::load(std::string(zm::test::bin_dir()) + "/ZB84N02.so");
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
    // The engineering in the device, then the first float of both blocks changed on the PC;
    // the float the device holds.
    float downloaded_then_changed() {
        engineering();
        run(cmd::kWriteEngineering);
        model::Model& m = shell->model();
        const float sent = m.tables.float_value(0, 0);
        m.tables.float_value(0, 0) = sent + 5.0f;
        m.tables.float_value(1, 0) = sent + 5.0f;
        prompt.clear();
        return sent;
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
    // The device was erased before the first block: the box says so.
    EXPECT_EQ(prompt.asked()[0].text, "Download abgebrochen\n\nNoch kein Baustein vollst\xE4ndig geschrieben\n"
                                      "Das Ger\xE4t bleibt offline.");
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

// Closing the tool while the device is still logged in says so once.
TEST_F(OnlineCommandsTest, ClosingWhileTheDeviceIsLoggedInSaysSo) {
    const std::string logged_in(platform::load_string(shell->language(), 270));
    namespace ids = online::password_ids;
    dialogs.script({{{ids::kPassword, "Secret1"}, {ids::kConfirmation, "Secret1"}, {ids::kFailures, "3"}},
                    platform::kIdOk,
                    {{ids::kLevel, 1}}});
    ASSERT_EQ(run(cmd::kPassword), Handled::done);
    ASSERT_EQ(device_->login_state(), 1);
    prompt.clear();
    stop();
    ASSERT_EQ(boxes_with(logged_in), 1);
    for (const auto& box : prompt.asked()) {
        if (box.text == logged_in) {
            EXPECT_EQ(box.caption, std::string(platform::load_string(shell->language(), 384)));
        }
    }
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

// A device that refuses a record before the read has found a block: the box says the
// refusal, and the engineering on the PC, its file and its state stay as they were.
TEST_F(OnlineCommandsTest, AReadRefusedBeforeABlockKeepsTheEngineering) {
    engineering();
    run(cmd::kWriteEngineering);
    add(61, 102); // only on the PC
    model::Model& m = shell->model();
    m.project.set_file_path("kept.edg");
    m.project.set_project_modified(0);
    const std::string path = m.project.file_path();
    // The fixture's line is Modbus: the device's refusal is its exception 4.
    const std::string refused = platform::format_string(shell->language(), 4935, 4);
    for (const int number : {1, 100}) {
        SCOPED_TRACE(number);
        device_->refuse_record_reads(number, true);
        prompt.clear();
        EXPECT_EQ(run(cmd::kReadEngineering), Handled::done);
        device_->refuse_record_reads(number, false);
        ASSERT_FALSE(prompt.asked().empty());
        EXPECT_TRUE(asked(refused)) << prompt.asked().back().text;
        EXPECT_EQ(numbers(), (std::vector<int>{100, 101, 102}));
        EXPECT_EQ(m.project.file_path(), path);
        EXPECT_EQ(m.project.set_project_modified(-1), 0);
        EXPECT_EQ(window->progress(), 0);
    }
    prompt.clear();
    run(cmd::kReadEngineering);
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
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

// The device at address 6 runs version 2, the tool version 3. The tool takes the device's
// version only once the device shows a block: an empty device changes nothing on the PC, a
// switch that cannot convert the open engineering keeps it, and one that goes through brings
// the device's engineering.
TEST_F(OnlineCommandsTest, ReadingFromADeviceOfAnotherVersionSwitchesOnlyForABlock) {
    model::Model& m = shell->model();
    ASSERT_NE(m.versions.change_operating_version(33), 0);
    shell->model().link.set_link_parameters(18, 9600, 6, "");
    // A user page: the device's version has no such block, so its switch cannot convert.
    add(1, 100);
    add(180, 101);
    m.project.set_file_path("kept.edg");
    m.project.set_project_modified(0);
    const std::string path = m.project.file_path();
    const auto untouched = [&] {
        EXPECT_TRUE(asked("weicht von der installierten Bedienversion"));
        EXPECT_EQ(m.versions.get_operating_version(), 33);
        EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
        EXPECT_EQ(m.types.get_block_type_of_index(m.tables.row(1).type_index), 180);
        EXPECT_EQ(m.project.file_path(), path);
        EXPECT_EQ(m.project.set_project_modified(-1), 0);
    };
    prompt.clear();
    run(cmd::kReadEngineering);
    untouched();
    EXPECT_TRUE(asked("Das Ger\xE4t enth\xE4lt kein Engineering"));

    ASSERT_EQ(older_->handle("21,0,0=1", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(older_->handle("B4,7,0=1,0,6,1,0,1,0,0,0", true).kind, zm::sim::Reply::ack);
    prompt.clear();
    run(cmd::kReadEngineering);
    untouched();
    EXPECT_FALSE(asked("kein Engineering"));

    // Without the user page the switch goes through and the device's engineering comes.
    m.project.delete_block_row(1);
    m.project.set_project_modified(0);
    prompt.clear();
    run(cmd::kReadEngineering);
    EXPECT_EQ(m.versions.get_operating_version(), 32);
    EXPECT_EQ(numbers(), (std::vector<int>{7}));
    EXPECT_NE(m.project.file_path(), path);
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

TEST_F(OnlineCommandsTest, ReadParametersBringsTheDevicesValuesBack) {
    const float sent = downloaded_then_changed();
    model::Model& m = shell->model();
    // Cancelling the warning reads nothing.
    prompt.answer(platform::Answer::cancel);
    run(cmd::kReadParameters);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("aus dem Regler gelesen"), std::string::npos) << prompt.asked()[0].text;
    EXPECT_EQ(m.tables.float_value(0, 0), sent + 5.0f);
    // Escape waiting when the read starts: nothing is read, the bar ends.
    QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    run(cmd::kReadParameters);
    EXPECT_EQ(m.tables.float_value(0, 0), sent + 5.0f);
    EXPECT_EQ(window->progress(), 500);
    prompt.clear();
    run(cmd::kReadParameters);
    EXPECT_EQ(prompt.asked().size(), 1u) << "only the warning";
    EXPECT_EQ(m.tables.float_value(0, 0), sent);
    EXPECT_EQ(m.tables.float_value(1, 0), sent);
    EXPECT_EQ(window->progress(), 500);
}

TEST_F(OnlineCommandsTest, ReadBlockReadsTheSelectedBlockOnly) {
    const float sent = downloaded_then_changed();
    model::Model& m = shell->model();
    const auto before = simulator_.requests();
    run(cmd::kReadBlock);
    EXPECT_EQ(simulator_.requests(), before) << "no block selected";
    window->sheet_window()->editor().block_selected = true;
    m.tables.current_block_row = 1;
    run(cmd::kReadBlock);
    EXPECT_TRUE(prompt.asked().empty()) << "no warning for one block";
    EXPECT_EQ(m.tables.float_value(0, 0), sent + 5.0f);
    EXPECT_EQ(m.tables.float_value(1, 0), sent);
}

TEST_F(OnlineCommandsTest, ServiceCommandsSayOnlyFailures) {
    prompt.clear();
    run(cmd::kPwrchk);
    EXPECT_TRUE(prompt.asked().empty());
    ASSERT_EQ(device_->handle("21,0,0=1", true).kind, zm::sim::Reply::ack);
    run(cmd::kReserved552);
    EXPECT_EQ(device_->online_word(), 0);
    EXPECT_TRUE(prompt.asked().empty());

    // The clock: asked first; Cancel sends nothing.
    prompt.answer(platform::Answer::cancel);
    const auto before = simulator_.requests();
    run(cmd::kDeviceTime);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, "Uhrzeit setzen");
    EXPECT_EQ(simulator_.requests(), before);
    prompt.clear();
    run(cmd::kDeviceTime);
    EXPECT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(simulator_.requests(), before + 6) << "the day, then the five fields";

    simulator_.set_silent(true);
    prompt.clear();
    run(cmd::kPwrchk);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("Schnittstelle antwortet nicht"), std::string::npos) << prompt.asked()[0].text;
}

TEST_F(OnlineCommandsTest, DeviceInformationShowsTheDevice) {
    prompt.clear();
    run(cmd::kDeviceInformation);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].id, online::device_info_ids::kDeviceDialog);
    EXPECT_EQ(dialogs.shown()[0].texts.at(online::device_info_ids::kModel).rfind("ZM84-2", 0), 0u);
    EXPECT_EQ(dialogs.shown()[0].texts.at(online::device_info_ids::kOrder).rfind("Bestell-Nr.: ZM84 2", 0), 0u);
    EXPECT_TRUE(prompt.asked().empty());
}

// Off the fieldbus lines no transfer is bracketed and nothing asks about the turbo mode:
// the simulated line with either protocol.
TEST_F(OnlineCommandsTest, NoFieldbusBracketOnOtherLines) {
    engineering();
    const std::string turbo_caption(platform::load_string(shell->language(), 221));
    for (const bool modbus : {false, true}) {
        SCOPED_TRACE(modbus ? "Modbus" : "ISO 1745");
        shell->model().settings.values().modbus_protocol = modbus ? 1 : 0;
        device_->record_writes(true);
        prompt.clear();
        run(cmd::kWriteEngineering);
        shell->model().project.set_project_modified(0);
        run(cmd::kReadEngineering);
        run(cmd::kVerify);
        ASSERT_FALSE(prompt.asked().empty());
        EXPECT_EQ(prompt.asked().back().text, "-OK-");
        for (const auto& box : prompt.asked()) EXPECT_NE(box.caption, turbo_caption) << box.text;
        EXPECT_FALSE(device_->writes().empty());
        for (const std::string& w : device_->writes()) EXPECT_EQ(w.find(",98="), std::string::npos) << w;
    }
}

// The same device on PROFIBUS 1 with ISO 1745: the board's device hands each telegram on to
// the simulator's TCP face, and the test sees every telegram it took.
class OnlineOnProfibusTest : public OnlineCommandsTest {
protected:
    void SetUp() override {
        // Before the line driver first looks for its boards.
        setenv("ZM84_FIELDBUS_PLUGIN", ZM_PROFIBUS_RELAY, 1);
        relay_ = fieldbus::test::profibus_relay(ZM_PROFIBUS_RELAY);
        ASSERT_NE(relay_, nullptr);
        OnlineCommandsTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        std::string error;
        const int port = simulator_.serve_tcp(0, &error);
        ASSERT_GT(port, 0) << error;
        relay_->relay_to(port);
        shell->model().settings.values().modbus_protocol = 0;
        shell->model().link.set_link_parameters(40, 9600, 5, "");
    }
    void TearDown() override {
        if (relay_ != nullptr) relay_->relay_to(0);
        OnlineCommandsTest::TearDown();
    }
    // What the device took while the command ran.
    std::vector<std::string> telegrams_of(int command) {
        relay_->take_telegrams();
        run(command);
        return relay_->take_telegrams();
    }
    // Where the telegram stands; -1 unless it is there exactly once.
    static long at(const std::vector<std::string>& t, const std::string& telegram) {
        if (std::count(t.begin(), t.end(), telegram) != 1) return -1;
        return std::find(t.begin(), t.end(), telegram) - t.begin();
    }
    static bool bracketed(const std::vector<std::string>& t) {
        return std::any_of(t.begin(), t.end(), [](const std::string& s) { return s.rfind("ZM0531,00,98=", 0) == 0; });
    }
    // The first and the last record telegram.
    static std::pair<long, long> records(const std::vector<std::string>& t) {
        long first = -1, last = -1;
        for (long i = 0; i < static_cast<long>(t.size()); ++i) {
            if (t[static_cast<std::size_t>(i)].rfind("ZM05B", 0) != 0) continue;
            if (first < 0) first = i;
            last = i;
        }
        return {first, last};
    }
    bool turbo_question(std::size_t box) const {
        const int lang = shell->language();
        return box < prompt.asked().size() && prompt.asked()[box].caption == platform::load_string(lang, 221) &&
               prompt.asked()[box].text == platform::load_string(lang, 371) &&
               prompt.asked()[box].buttons == platform::Buttons::yes_no;
    }

    const std::string on_ = "ZM0531,00,98=2", off_ = "ZM0531,00,98=-2";
    fieldbus::test::ProfibusRelay* relay_ = nullptr;
};

// The download opens the bracket right before the device goes offline and closes it right
// after it is online again; the read and the verify ask about the turbo mode first and
// bracket every record they read, the closing telegram their last.
TEST_F(OnlineOnProfibusTest, EachTransferIsBracketed) {
    engineering();
    prompt.clear();
    auto t = telegrams_of(cmd::kWriteEngineering);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text.rfind("Download beendet", 0), 0u) << prompt.asked()[0].text;
    long open = at(t, on_), close = at(t, off_);
    ASSERT_GE(open, 0);
    ASSERT_GT(close, open);
    EXPECT_EQ(t[static_cast<std::size_t>(open + 1)], "ZM0521,00,00=1");
    EXPECT_EQ(t[static_cast<std::size_t>(close - 1)], "ZM0521,00,00=0");
    EXPECT_EQ(device_->blocks().size(), 2u);

    for (const int command : {cmd::kReadEngineering, cmd::kVerify}) {
        SCOPED_TRACE(command);
        shell->model().project.set_project_modified(0);
        prompt.clear();
        t = telegrams_of(command);
        ASSERT_TRUE(turbo_question(0));
        open = at(t, on_);
        close = at(t, off_);
        const auto [first, last] = records(t);
        ASSERT_GE(open, 0);
        EXPECT_LT(open, first);
        EXPECT_GT(close, last);
        EXPECT_EQ(close, static_cast<long>(t.size()) - 1);
    }
    EXPECT_EQ(prompt.asked().size(), 2u);
    EXPECT_EQ(prompt.asked().back().text, "-OK-");
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
}

// No to the question: the read and the verify run all the same, without the bracket.
TEST_F(OnlineOnProfibusTest, NoToTheTurboQuestionLeavesTheBracketOut) {
    engineering();
    run(cmd::kWriteEngineering);
    for (const int command : {cmd::kReadEngineering, cmd::kVerify}) {
        SCOPED_TRACE(command);
        shell->model().project.set_project_modified(0);
        prompt.clear();
        prompt.answer(platform::Answer::no);
        const auto t = telegrams_of(command);
        EXPECT_TRUE(turbo_question(0));
        EXPECT_FALSE(bracketed(t));
        EXPECT_GE(records(t).first, 0);
    }
    EXPECT_EQ(prompt.asked().back().text, "-OK-");
    EXPECT_EQ(numbers(), (std::vector<int>{100, 101}));
}

// Ways out of a transfer: Escape in the download and in the verify, and a block the device
// refuses. Each closes the bracket; the refusal's message names the block's telegram, not
// the bracket's.
TEST_F(OnlineOnProfibusTest, EveryWayOutClosesTheBracket) {
    engineering();
    QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    prompt.clear();
    auto t = telegrams_of(cmd::kWriteEngineering);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text.rfind("Download abgebrochen", 0), 0u) << prompt.asked()[0].text;
    EXPECT_GT(at(t, off_), at(t, on_));
    EXPECT_GE(at(t, on_), 0);

    device_->refuse_records(101, true);
    prompt.clear();
    t = telegrams_of(cmd::kWriteEngineering);
    EXPECT_GT(at(t, off_), at(t, on_));
    EXPECT_GE(at(t, on_), 0);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find(",101,"), std::string::npos) << prompt.asked()[0].text;
    EXPECT_EQ(prompt.asked()[0].text.find("98="), std::string::npos) << prompt.asked()[0].text;
    device_->refuse_records(101, false);

    run(cmd::kWriteEngineering);
    QCoreApplication::postEvent(window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    prompt.clear();
    t = telegrams_of(cmd::kVerify);
    ASSERT_TRUE(turbo_question(0));
    EXPECT_EQ(prompt.asked().size(), 1u) << "Escape shows nothing";
    EXPECT_GT(at(t, off_), at(t, on_));
    EXPECT_GE(at(t, on_), 0);
    EXPECT_EQ(at(t, off_), static_cast<long>(t.size()) - 1);
}

// The debug view: a display block wired to a block in the device shows the value set into
// the device, again on each round of the timer; Escape and a lost line end it.
class OnlineDebugViewTest : public OnlineCommandsTest {
protected:
    void SetUp() override {
        OnlineCommandsTest::SetUp();
        model::Model& m = shell->model();
        const int source = m.project.append_block_row(m.types.get_type_index(1));
        ASSERT_GE(source, 0);
        model::fill_block_defaults(m, source);
        m.tables.row(source).block_number = 100;
        m.tables.row(source).sample_code = 11;
        m.tables.row(source).value_slot = -1;
        m.tables.row(source).x = 100;
        m.tables.row(source).y = 100;
        // ABSV: |a X 1 + b| with nothing on X 1 computes b.
        m.tables.float_value(source, 1) = 12.5f;
        const int display = m.project.append_block_row(m.types.get_type_index(online::kAnalogDisplay));
        ASSERT_GE(display, 0);
        m.tables.row(display).block_number = 1;
        m.tables.row(display).x = 300;
        m.tables.row(display).y = 100;
        m.project.append_connection(model::connection_row{source, 7, display, 8, 0}, model::route_row{});
        more_blocks();
        run(cmd::kWriteEngineering);
        ASSERT_EQ(device_->blocks().size(), static_cast<std::size_t>(m.tables.block_count - 1));
        simulator_.tick_all();
        shell->model().project.set_project_modified(0);
        // What the view draws, besides drawing it.
        const auto paint = shell->online_view.paint;
        shell->online_view.paint = [this, paint](int row, int x, int y, int tx, int ty, const std::string& text) {
            shown.push_back(text);
            paint(row, x, y, tx, ty, text);
        };
        prompt.clear();
    }
    // Lets the timer run until the view has drawn `count` values or has ended; the device
    // computes a tick between the looks.
    void wait_for(std::size_t count) {
        for (int i = 0; i < 3000 && shown.size() < count && shell->online_debug_running(); ++i) {
            simulator_.tick_all();
            QTest::qWait(10);
        }
    }
    // Blocks that go into the device with the source.
    virtual void more_blocks() {}
    std::vector<std::string> shown;
};

TEST_F(OnlineDebugViewTest, ShowsTheDevicesValuesUntilEscape) {
    run(cmd::kDebug);
    ASSERT_TRUE(shell->online_debug_running());
    EXPECT_TRUE(window->sheet_window()->online_timer_running());
    wait_for(1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], "12.500");
    ASSERT_EQ(device_->handle("B2,100,0=1,2,1,-7.25,0", true).kind, zm::sim::Reply::ack);
    for (int i = 0; i < 3000 && shown.back() != "7.250" && shell->online_debug_running(); ++i) {
        simulator_.tick_all();
        QTest::qWait(10);
    }
    EXPECT_EQ(shown.back(), "7.250");
    EXPECT_TRUE(prompt.asked().empty());

    QTest::keyClick(window->sheet_window(), Qt::Key_Escape);
    EXPECT_FALSE(shell->online_debug_running());
    EXPECT_FALSE(window->sheet_window()->online_timer_running());
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(OnlineDebugViewTest, ALostLineOrAClosedSimulatorEndsItWithAMessage) {
    for (bool closed : {false, true}) {
        prompt.clear();
        shown.clear();
        run(cmd::kDebug);
        ASSERT_TRUE(shell->online_debug_running());
        wait_for(1);
        if (closed) {
            simulator_.stop();
        } else {
            simulator_.set_silent(true);
        }
        wait_for(1000);
        EXPECT_FALSE(shell->online_debug_running()) << closed;
        EXPECT_FALSE(window->sheet_window()->online_timer_running()) << closed;
        ASSERT_EQ(prompt.asked().size(), 1u) << closed;
        EXPECT_EQ(prompt.asked()[0].text, "ZM84 auf Online schalten");
        simulator_.set_silent(false);
    }
}

// A change to the engineering ends the view.
TEST_F(OnlineDebugViewTest, AChangeEndsTheView) {
    run(cmd::kDebug);
    ASSERT_TRUE(shell->online_debug_running());
    shell->model().project.set_project_modified(1);
    EXPECT_FALSE(shell->online_debug_running());
}

// Changing a block's parameters while the debug view runs: the dialog offers the
// parameters only, and OK writes them into the running device over the view's link.
class OnlineParameterTest : public OnlineDebugViewTest {
protected:
    void SetUp() override {
        OnlineDebugViewTest::SetUp();
        // The tool's own dialog; the library's has a test of its own.
        library_ready_ = shell->model().param_library.server_ready();
        shell->model().param_library.set_server_ready(false);
    }
    // A controller, whose value slot goes to the device with its parameters.
    void more_blocks() override {
        model::Model& m = shell->model();
        const int row = add(90, 200);
        ASSERT_GE(row, 0);
        m.tables.row(row).value_slot = m.records.value_slots.allocate_value_slot();
        m.tables.row(row).x = 100;
        m.tables.row(row).y = 400;
    }
    void select(int number) {
        model::Model& m = shell->model();
        const std::vector<int> all = numbers();
        const auto at = std::find(all.begin(), all.end(), number);
        ASSERT_NE(at, all.end());
        window->sheet_window()->editor().block_selected = true;
        m.tables.current_block_row = static_cast<int>(at - all.begin());
    }
    // How many telegrams with this code, block and item the device took (a Modbus record
    // may carry its item with a leading zero).
    std::size_t written(const std::string& code, int block = -1, int item = -1) const {
        std::size_t n = 0;
        for (const std::string& w : device_->writes()) {
            int b = -1, i = -1;
            if (w.rfind(code + ",", 0) != 0 || std::sscanf(w.c_str() + code.size(), ",%d,%d=", &b, &i) != 2) continue;
            n += (block < 0 || b == block) && (item < 0 || i == item) ? 1 : 0;
        }
        return n;
    }
    void view_on() {
        run(cmd::kDebug);
        ASSERT_TRUE(shell->online_debug_running());
        wait_for(shown.size() + 1);
    }
    // Until the view shows `text` (or has ended).
    void wait_to_show(const std::string& text) {
        for (int i = 0; i < 3000 && (shown.empty() || shown.back() != text) && shell->online_debug_running(); ++i) {
            simulator_.tick_all();
            QTest::qWait(10);
        }
    }
    static constexpr int kB = model::param_ids::kFirstFloat + 1; // ABSV's b
    bool library_ready_ = false;
};

TEST_F(OnlineParameterTest, TheOwnDialogWritesTheChangeIntoTheRunningDeviceAndTheViewShowsIt) {
    model::Model& m = shell->model();
    select(100);
    for (const bool modbus : {true, false}) {
        SCOPED_TRACE(modbus ? "Modbus" : "ISO 1745");
        m.settings.values().modbus_protocol = modbus ? 1 : 0;
        m.project.set_project_modified(0);
        view_on();
        ASSERT_EQ(shown.back(), modbus ? "12.500" : "7.250");
        device_->record_writes(true);

        // Cancel sends nothing and the view goes on.
        dialogs.script({{{kB, "9"}}, platform::kIdCancel});
        run(cmd::kParameterDialog);
        EXPECT_TRUE(device_->writes().empty());
        EXPECT_TRUE(shell->online_debug_running());
        EXPECT_TRUE(window->sheet_window()->online_timer_running());

        const float b = modbus ? 7.25f : 3.5f;
        dialogs.script({{{kB, modbus ? "7,25" : "3.5"}}});
        EXPECT_EQ(run(cmd::kParameterDialog), Handled::done);
        EXPECT_EQ(dialogs.shown().back().texts.count(model::param_ids::kBlockNumber), 0u) << "the parameters only";
        EXPECT_EQ(dialogs.shown().back().texts.count(model::param_ids::kSampleCode), 0u) << "the parameters only";
        EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
        EXPECT_FLOAT_EQ(device_->blocks().at(100).param_floats.at(1), b);
        EXPECT_FLOAT_EQ(m.tables.float_value(0, 1), b);
        EXPECT_EQ(written("B2", 100, 0), 1u);
        EXPECT_EQ(written("21"), 0u) << "the device stays online";
        EXPECT_EQ(device_->online_word(), 0);
        EXPECT_NE(m.project.set_project_modified(-1), 0) << "the change is the engineering's too";
        ASSERT_TRUE(shell->online_debug_running());
        EXPECT_EQ(shell->online_state(), 1);
        EXPECT_TRUE(window->sheet_window()->online_timer_running());
        wait_to_show(modbus ? "7.250" : "3.500");
        EXPECT_EQ(shown.back(), modbus ? "7.250" : "3.500");
        run(cmd::kDebug);
        ASSERT_FALSE(shell->online_debug_running());
    }

    // Outside the view the dialog edits the engineering only, the block number with it.
    const auto before = simulator_.requests();
    dialogs.script({{{kB, "4"}}});
    run(cmd::kParameterDialog);
    EXPECT_EQ(simulator_.requests(), before);
    EXPECT_NE(dialogs.shown().back().texts.count(model::param_ids::kBlockNumber), 0u);
    EXPECT_FLOAT_EQ(m.tables.float_value(0, 1), 4.0f);
    EXPECT_FLOAT_EQ(device_->blocks().at(100).param_floats.at(1), 3.5f);
}

// A controller's value slot goes to the device with the parameters: the set point to both
// of its words (31 and 32), then auto/manual (23), over either protocol.
TEST_F(OnlineParameterTest, AControllersValueSlotGoesToBothSetPointWordsOnEitherProtocol) {
    model::Model& m = shell->model();
    for (const bool modbus : {false, true}) {
        SCOPED_TRACE(modbus ? "Modbus" : "ISO 1745");
        m.settings.values().modbus_protocol = modbus ? 1 : 0;
        view_on();
        select(200);
        device_->record_writes(true);
        const float w = modbus ? 61.5f : 55.5f;
        dialogs.script({{{model::param_ids::kFirstText + 1, modbus ? "61,5" : "55,5"}}});
        run(cmd::kParameterDialog);
        EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
        EXPECT_EQ(written("31", 200, 1), 1u);
        EXPECT_EQ(written("32", 200, 1), 1u);
        EXPECT_EQ(written("23", 200, 0), 1u);
        EXPECT_EQ(written("21"), 0u);
        const zm::sim::BlockRecord b = device_->blocks().at(200);
        EXPECT_FLOAT_EQ(b.slot_float, w);
        EXPECT_FLOAT_EQ(b.slot_float_2, w);
        EXPECT_TRUE(shell->online_debug_running());
        run(cmd::kDebug);
        prompt.clear();
    }
}

// The view runs on a device protected at level 2 without a login; the dialog's write asks
// for one (it checks level 1). Cancelled, nothing is written; given, the block is, and the
// login lasts until the view ends.
TEST_F(OnlineParameterTest, AProtectedDeviceAsksForALoginBeforeTheWrite) {
    ASSERT_EQ(device_->handle("B2,0,80=0,0,1,Secret1         ", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(device_->handle("21,0,4=2", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(device_->handle("23,0,4=2", true).kind, zm::sim::Reply::ack);
    ASSERT_EQ(device_->login_state(), 2);
    const std::size_t before = dialogs.shown().size();
    view_on();
    EXPECT_EQ(dialogs.shown().size(), before) << "no login for the view";
    select(100);
    device_->record_writes(true);
    dialogs.script({{{kB, "3"}}});
    dialogs.script({{}, platform::kIdCancel});
    run(cmd::kParameterDialog);
    ASSERT_EQ(dialogs.shown().size(), before + 2);
    EXPECT_EQ(dialogs.shown().back().id, online::password_ids::kLogin);
    EXPECT_TRUE(device_->writes().empty());
    EXPECT_TRUE(prompt.asked().empty());
    EXPECT_TRUE(shell->online_debug_running());

    dialogs.script({{{kB, "3"}}});
    dialogs.script({{{online::password_ids::kPassword, "Secret1"}}});
    run(cmd::kParameterDialog);
    EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    EXPECT_FLOAT_EQ(device_->blocks().at(100).param_floats.at(1), 3.0f);
    EXPECT_EQ(device_->login_state(), 1);
    ASSERT_TRUE(shell->online_debug_running());
    EXPECT_EQ(shell->online_state(), 2);
    run(cmd::kDebug);
    EXPECT_EQ(device_->login_state(), 2) << "logged out with the view";
}

// A block the device does not hold: the box names the failed step and the driver's reason;
// the view goes on reading.
TEST_F(OnlineParameterTest, AFailedWriteSaysSoAndTheViewGoesOn) {
    add(1, 102);
    view_on();
    select(102);
    dialogs.script({{{kB, "4"}}});
    run(cmd::kParameterDialog);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, "Fehler");
    EXPECT_EQ(prompt.asked()[0].text.rfind("update Para=-4\n", 0), 0u) << prompt.asked()[0].text;
    EXPECT_EQ(device_->blocks().count(102), 0u);
    ASSERT_TRUE(shell->online_debug_running());
    const std::size_t before = shown.size();
    wait_for(before + 1);
    EXPECT_GT(shown.size(), before) << "the view reads on";
}

// The dialog library's dialog in the view, driven as a user would: it offers the block's
// parameters only; the value typed goes into the running device.
TEST_F(OnlineParameterTest, TheLibraryDialogWritesTheChangeIntoTheRunningDevice) {
    if (!library_ready_) GTEST_SKIP() << "the dialog library did not start";
    model::Model& m = shell->model();
    m.param_library.set_server_ready(true);
    window->resize(1400, 1000);
    window->show();
    view_on();
    select(100);
    ASSERT_TRUE(m.param_library.serves(100));
    const auto& counts = m.types.kind_counts(m.tables.row(0).type_index);
    const auto values = [&] {
        std::vector<double> v;
        for (int i = 0; i < counts.fp + counts.fc; ++i) v.push_back(m.tables.float_value(0, i));
        for (int i = 0; i < counts.sp + counts.sc; ++i) v.push_back(m.tables.int_value(0, i));
        return v;
    };
    const std::vector<double> before = values();
    const std::size_t dialogs_before = dialogs.shown().size();
    device_->record_writes(true);

    const bool drove = with_library_dialog(cmd::kParameterDialog, [&](QDialog& dialog) {
        auto* view = dialog.findChild<QTableView*>();
        const GridNumber number = pick_grid_number(*view->model());
        ASSERT_GE(number.row, 0) << "a number with a range";
        type_grid_value(*view, number.row, number.typed);
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == "OK") b->click();
        }
    });
    ASSERT_TRUE(drove);
    EXPECT_EQ(dialogs.shown().size(), dialogs_before) << "the tool's own dialog stayed closed";
    EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    const std::vector<double> after = values();
    int changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ(changed, 1);
    // Only the parameters were offered: the configuration is as it was.
    for (int i = counts.fp; i < counts.fp + counts.fc; ++i) EXPECT_EQ(after[static_cast<std::size_t>(i)], before[static_cast<std::size_t>(i)]);
    const zm::sim::BlockRecord b = device_->blocks().at(100);
    for (int i = 0; i < counts.fp; ++i) EXPECT_FLOAT_EQ(b.param_floats.at(static_cast<std::size_t>(i)), m.tables.float_value(0, i)) << i;
    for (int i = 0; i < counts.sp; ++i) EXPECT_EQ(b.param_ints.at(static_cast<std::size_t>(i)), m.tables.int_value(0, i)) << i;
    EXPECT_EQ(written("B2", 100, 0), 1u);
    EXPECT_EQ(written("21"), 0u);
    EXPECT_NE(m.project.set_project_modified(-1), 0);
    EXPECT_TRUE(shell->online_debug_running());
    EXPECT_TRUE(window->sheet_window()->online_timer_running());
}

} // namespace
} // namespace zm::editor::test
