// The engineering password: the comparison of the password dialog, and the password,
// login, logout and overwrite flows against a simulated device with the device's own
// password rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/os/path_mapper.h"
#include "simulator/simulator.h"
#include "tests/model/model_fixture.h"
#include "tests/tool/online/simulated_device.h"
#include "tool/online/device_link.h"
#include "tool/online/device_session.h"
#include "tool/online/download.h"
#include "tool/online/password.h"
#include "tests/support/build_paths.h"

using namespace zm::online;
using zm::model::test::ModelOn;
using zm::platform::ScriptedDialogs;
namespace ids = zm::online::password_ids;

namespace {

TEST(ComparePassword, TheDialogsRules) {
    struct Case {
        const char* password;
        const char* confirmation;
        bool new_password;
        int result;
    };
    const Case cases[] = {
        {"Secret", "Secret", false, kPasswordsEqual},
        {"Secret", "SecreT", false, kPasswordsDiffer},
        {"Sec ret", "Sec ret", false, kPasswordHasBlank},
        {"", "", false, kPasswordsEqual},     // clears the protection
        {"", "", true, kPasswordEmptyRefused}, // a new password must be one
        {"abcdefghijklmnopXY", "abcdefghijklmnopZZ", false, kPasswordsEqual},
        // The device compares seven bits: the eighth makes no difference.
        {"S\xE9" "cret", "S\xE9" "cret", false, kPasswordsEqual},
        {"S\xE9" "cret", "Sicret", false, kPasswordsEqual},
        {"Secret", "S\xE5" "cret", false, kPasswordsEqual},
        // Characters whose seven bits are a control character are refused: the euro sign
        // would end the password, the others put a control byte into the telegram.
        {"\x80" "uro", "\x80" "uro", false, kPasswordRefusedCharacter},
        {"ab\x84" "c", "ab\x84" "c", false, kPasswordRefusedCharacter},
        {"ab\xFF", "ab\xFF", false, kPasswordRefusedCharacter},
        {"a\tb", "a\tb", false, kPasswordRefusedCharacter},
        // Only the 16 characters sent count.
        {"abcdefghijklmnop\x80", "abcdefghijklmnop", false, kPasswordsEqual},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_password(c.password, c.confirmation, c.new_password), c.result) << c.password;
    }
    EXPECT_EQ(device_password("S\xE5" "cret"), "Secret");
    EXPECT_EQ(refused_password_character("Gr\xFC" "n\x80" "x"), '\x80');
    EXPECT_EQ(refused_password_character("Gr\xFC" "n"), std::nullopt);
}

class PasswordOnSimulator : public zm::online::test::SimulatedDevice {
protected:
    void SetUp() override { start(); }
    // The password command with the dialogs' answers: Secret1, level 2, three failures.
    void set_password(const std::string& password = "Secret1", int failures = 3) {
        dialogs_.script({{{ids::kPassword, password}, {ids::kConfirmation, password}, {ids::kFailures, std::to_string(failures)}},
                         zm::platform::kIdOk,
                         {{ids::kLevel, 2}}});
        ui_.password_command();
        ASSERT_EQ(device_->login_state(), 1);
    }
    void arm() {
        // The state dialog's logout arms the lock.
        dialogs_.script({{}, ids::kLogout});
        ui_.password_command();
        ASSERT_EQ(device_->login_state(), 2);
    }

    ModelOn on_{33, zm::test::bin_dir()};
    ScriptedDialogs dialogs_;
    PasswordUi ui_{on_.m(), session_, dialogs_};
};

TEST_F(PasswordOnSimulator, SetLogOutAndLogInAgain) {
    set_password();
    EXPECT_EQ(read_protection_level(session_), 2);
    EXPECT_EQ(read_protection_number(session_), 3);
    arm();
    // Login: a wrong password leaves the dialog open with the warning, the right one ends it.
    dialogs_.script({{{ids::kPassword, "Wrong"}}});
    dialogs_.script({{{ids::kPassword, "Secret1"}}});
    ui_.password_command();
    EXPECT_EQ(device_->login_state(), 1);
    ASSERT_EQ(on_.prompt.asked().size(), 1u);
    EXPECT_NE(on_.prompt.asked()[0].text.find("Wrong password"), std::string::npos);
    EXPECT_EQ(dialogs_.shown().back().id, ids::kLogin);
    EXPECT_EQ(dialogs_.shown().back().result, 1);
    // The typed password goes out with seven bits, as the password dialog compared it.
    arm();
    dialogs_.script({{{ids::kPassword, "S\xE5" "cret1"}}});
    ui_.password_command();
    EXPECT_EQ(device_->login_state(), 1);
}

// A password with a character beyond ASCII is set on its seven bits and opens the device
// typed again; a character whose seven bits are a control character is refused by name,
// in the password dialog and at the login, and nothing of it is sent.
TEST_F(PasswordOnSimulator, EighthBitsAreDroppedControlCharactersRefused) {
    dialogs_.script({{{ids::kPassword, "Gr\x80" "n"}, {ids::kConfirmation, "Gr\x80" "n"}}});
    dialogs_.script({{}, zm::platform::kIdCancel});
    ui_.password_command();
    EXPECT_EQ(device_->login_state(), 0);
    ASSERT_EQ(on_.prompt.asked().size(), 1u);
    EXPECT_EQ(on_.prompt.asked()[0].text, "The character \"\x80\" cannot be part of a password !");

    set_password("Gr\xFC" "n");
    arm();
    dialogs_.script({{{ids::kPassword, "Gr\x9C" "n"}}});
    dialogs_.script({{}, zm::platform::kIdCancel});
    ui_.password_command();
    ASSERT_EQ(on_.prompt.asked().size(), 2u);
    EXPECT_EQ(on_.prompt.asked()[1].text, "The character \"\x9C\" cannot be part of a password !");
    EXPECT_EQ(device_->login_state(), 2);
    EXPECT_EQ(device_->failure_count(), 0) << "the refused login reached the device";
    // The character's twin without the eighth bit ("|" for "\xFC") is the same password.
    dialogs_.script({{{ids::kPassword, "Gr|n"}}});
    ui_.password_command();
    EXPECT_EQ(device_->login_state(), 1);
    arm();
    dialogs_.script({{{ids::kPassword, "Gr\xFC" "n"}}});
    ui_.password_command();
    EXPECT_EQ(device_->login_state(), 1);
}

TEST_F(PasswordOnSimulator, TooManyWrongLoginsEraseTheDevicesEngineering) {
    ModelOn engineering(33, zm::test::bin_dir());
    engineering.add_block(1, 100);
    engineering.t().row(0).value_slot = -1;
    engineering.t().row(0).sample_code = 11; // a time slot the device's check accepts
    ASSERT_EQ(download_engineering(engineering.m(), session_, DownloadMode::send, false), kDownloadDone);
    ASSERT_EQ(device_->blocks().size(), 1u);
    set_password("Secret1", 1);
    arm();
    for (int i = 0; i < 5; ++i) dialogs_.script({{{ids::kPassword, "Wrong"}}});
    dialogs_.script({{}, zm::platform::kIdCancel});
    EXPECT_EQ(ui_.login_dialog(), 0);
    EXPECT_EQ(device_->login_state(), 0);
    EXPECT_TRUE(device_->blocks().empty());
    ASSERT_FALSE(on_.prompt.asked().empty());
    EXPECT_EQ(on_.prompt.asked().back().text, "That was one too many");
    EXPECT_EQ(on_.prompt.asked().back().caption, "ERROR");
}

TEST_F(PasswordOnSimulator, TheOverwriteQuestionRemovesThePasswordOrSetsANewOne) {
    set_password("Secret1", 2);
    arm();
    session_.query_device_state();
    dialogs_.script({{}, zm::platform::kIdOk});
    EXPECT_EQ(ui_.overwrite_query(), 1);
    EXPECT_EQ(dialogs_.shown().back().texts.at(ids::kText).find("password protection") != std::string::npos, true);
    EXPECT_EQ(device_->login_state(), 0);
    EXPECT_FALSE(ui_.settings().new_password);

    // "new Password": an empty one is refused, then the new one is kept for after the download.
    set_password("Secret1", 2);
    arm();
    session_.query_device_state();
    dialogs_.script({{}, ids::kNewPassword});
    dialogs_.script({{{ids::kPassword, ""}, {ids::kConfirmation, ""}}});
    dialogs_.script({{{ids::kPassword, "Other"}, {ids::kConfirmation, "Other"}, {ids::kFailures, "4"}}});
    EXPECT_EQ(ui_.overwrite_query(), 1);
    EXPECT_NE(on_.prompt.asked().back().text.find("Invalid password"), std::string::npos);
    EXPECT_TRUE(ui_.settings().new_password);
    EXPECT_EQ(device_->login_state(), 0);
    ui_.send_password_if_changed();
    EXPECT_EQ(device_->login_state(), 1);
    EXPECT_EQ(read_protection_number(session_), 4);
}

// The password stays out of the driver's log as it does out of the trace and the messages.
TEST_F(PasswordOnSimulator, ThePasswordIsNotInTheLineLog) {
    const std::filesystem::path log = *zm::platform::map_windows_path("C:\\QXS-DEBUG\\ZlkDebug.Log");
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log).close();
    session_.close();
    set_password("Topsecret9");
    arm();
    dialogs_.script({{{ids::kPassword, "Topsecret9"}}});
    ui_.login_dialog();
    session_.close();
    std::ifstream in(log);
    std::ostringstream text;
    text << in.rdbuf();
    std::filesystem::remove(log);
    EXPECT_NE(text.str().find("B2,0,81"), std::string::npos) << "the log was not written";
    EXPECT_EQ(text.str().find("Topsecret9"), std::string::npos);
}

} // namespace
