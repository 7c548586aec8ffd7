// The shell as a user meets it through the real window: the question at the end after an
// Undo and none after an Undo with nothing to undo, the menu items a save, a line change or
// the survey view leave as a fresh start shows them, and the boxes of a file that cannot be
// opened (a command-line name too long included), of a download that cannot be sent and of
// one broken off after the switch to offline in the tool's language, with no box after the
// user's own Cancel.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os/cp1252.h"
#include "tests/support/build_paths.h"
#include "tests/support/pty_cable.h"
#include "tests/support/shared_folder.h"
#include "tests/support/spawn.h"
#include "tool/model/file_reasons.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;

// A cable between the tool's serial port (`path()`, a pty of the cable's own) and the
// simulator's pty that pulls its plug as the device dies: once the tool sent `after` and
// has read the device's whole answer to it, the cable runs `on_pull` (the simulator is
// killed) and closes the tool's end, which the tool's port then finds gone, as it finds
// the pty of a killed simulator. With `answer_lost` the plug goes as soon as the tool's whole
// telegram (its closing byte and check byte too) has passed to the device, and the tool never
// reads an answer: it cannot tell that from an answer lost on the way, and a device that the
// load makes slower than the tool's time-out cannot answer first and leave the plug in.
class PulledCable {
public:
    PulledCable(const std::string& device_pty, std::string after, std::function<void()> on_pull,
                bool answer_lost = false)
        : after_(std::move(after)), on_pull_(std::move(on_pull)), answer_lost_(answer_lost),
          cable_(device_pty) {
        if (cable_.ok()) pump_ = std::thread([this] { pump(); });
    }
    ~PulledCable() {
        stop_ = true;
        if (pump_.joinable()) pump_.join();
    }
    PulledCable(const PulledCable&) = delete;
    PulledCable& operator=(const PulledCable&) = delete;

    bool ok() const { return pump_.joinable(); }
    // The tool's whole `after` telegram passed to the device.
    bool passed() const { return passed_; }
    bool pulled() const { return pulled_; }
    const std::string& path() const { return cable_.path; }
    // What went through, each piece with its time and way: "> " to the device, "< " to the
    // tool, "x " held back from it.
    std::string transcript() const {
        std::lock_guard<std::mutex> lock(transcript_mutex_);
        return transcript_;
    }

private:
    // One thread for both ways, so the tool's end is closed where no one else uses it.
    void pump() {
        bool sent = false, answered = false;
        std::string seen;
        std::uint8_t buffer[512];
        while (!stop_ && !pulled_) {
            pollfd p[2] = {{cable_.master, POLLIN, 0}, {cable_.device, POLLIN, 0}};
            ::poll(p, 2, answered ? 1 : 20);
            if ((p[0].revents & POLLIN) != 0) {
                const ssize_t got = ::read(cable_.master, buffer, sizeof buffer);
                if (got > 0) {
                    note("> ", buffer, got);
                    seen.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(got));
                    if (const std::size_t at = seen.find(after_); at != std::string::npos) {
                        sent = true;
                        // The closing byte after the text, then the check byte.
                        const std::size_t closing = seen.find('\x03', at + after_.size());
                        if (closing != std::string::npos && closing + 1 < seen.size())
                            passed_ = true;
                    }
                    if (seen.size() > 256) seen.erase(0, seen.size() - 64);
                    write_all(cable_.device, buffer, got);
                }
            }
            if ((p[1].revents & POLLIN) != 0) {
                const ssize_t got = ::read(cable_.device, buffer, sizeof buffer);
                if (got > 0) {
                    const bool held = answer_lost_ && sent;
                    note(held ? "x " : "< ", buffer, got);
                    if (!held)
                        write_all(cable_.master, buffer, got);
                    answered = answered || sent;
                }
            }
            // The answer read by the tool: none of it is left on its end of the cable. A pty
            // hands what its master was given to the other end a moment later, and an input
            // count read in that moment is 0 with the answer still on its way; a poll of the
            // tool's end finishes that hand-over before it answers.
            pollfd tool_end{cable_.slave, POLLIN, 0};
            if (answer_lost_ ? passed_.load() : answered && ::poll(&tool_end, 1, 0) == 0) {
                // Pulled before the tool can find it so: closing its end wakes the tool, which
                // under load may run on to its box and the test's question while this thread
                // waits for the processor.
                pulled_ = true;
                note("- pulled", nullptr, 0);
                on_pull_();
                ::close(cable_.master);
                ::close(cable_.slave);
                cable_.master = cable_.slave = -1;
            }
        }
    }
    void note(const char* what, const std::uint8_t* bytes, ssize_t length) {
        static const char* const names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                            "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                            "DLE", "DC1", "DC2", "DC3", "DC4", "NAK"};
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun_);
        std::string line = std::to_string(ms.count()) + " ms " + what;
        for (ssize_t i = 0; i < length; ++i) {
            const unsigned c = bytes[i];
            if (c < std::size(names))
                line += std::string("<") + names[c] + ">";
            else if (c < 32 || c > 126)
                line += "<" + std::to_string(c) + ">";
            else
                line += static_cast<char>(c);
        }
        std::lock_guard<std::mutex> lock(transcript_mutex_);
        transcript_ += line + "\n";
    }
    void write_all(int fd, const std::uint8_t* bytes, ssize_t length) {
        for (ssize_t done = 0; done < length && !stop_;) {
            const ssize_t n = ::write(fd, bytes + done, static_cast<std::size_t>(length - done));
            if (n > 0) done += n;
            else ::poll(nullptr, 0, 1);
        }
    }

    std::string after_;
    std::function<void()> on_pull_;
    bool answer_lost_;
    zm::test::PtyCable cable_;
    std::atomic<bool> stop_{false}, passed_{false}, pulled_{false};
    const std::chrono::steady_clock::time_point begun_ = std::chrono::steady_clock::now();
    mutable std::mutex transcript_mutex_;
    std::string transcript_;
    std::thread pump_;
};

class ShellRoad : public WindowRoad {
protected:
    // A key where the keyboard is, as a user types it.
    void type_key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* to = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window_.get();
        QTest::keyClick(to, k, mods);
    }

    // What a window manager sends for Alt+F4 or the close box.
    void close_window() {
        QCloseEvent close;
        QApplication::sendEvent(window_->windowHandle(), &close);
    }

    // The download to the simulator on COM 1 (ISO 1745) behind a cable pulled once the switch
    // to offline went out (its answer lost too when asked): the switch reached the device,
    // the plug went, and the box that ends it says every one of `says` and not `not_said`.
    void download_over_pulled_cable(bool answer_lost, std::initializer_list<QString> says,
                                    QString not_said = {}) {
        face_ = Face::pty;
        start(sample_);
        ASSERT_FALSE(HasFatalFailure());
        PulledCable cable(
            sim_.pty, "21,0,0=1", [this] { sim_.kill_now(); }, answer_lost);
        ASSERT_TRUE(cable.ok()) << sim_.pty;
        const platform::test::ScopedEnv port("ZM84_COM1", cable.path());
        choose_line(false, 0);
        ASSERT_FALSE(HasFatalFailure());
        boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
        QString said;
        boxes_.expect("Eng.Tool > ZM84", [&said](QWidget& box) {
            said = shown_text(box);
            click(QMessageBox::Ok)(box);
        });
        choose(cmd::kWriteEngineering);
        boxes_.check_all_answered();
        // A download that ended before the switch to offline went out (a telegram before it
        // failed) may say the same: it is told as such, never taken for the road tested.
        ASSERT_TRUE(cable.passed()) << "the download ended before the switch to offline reached the device: "
                                    << said.toStdString() << "\n"
                                    << cable.transcript();
        EXPECT_TRUE(cable.pulled()) << cable.transcript();
        for (const QString& part : says)
            EXPECT_TRUE(said.contains(part)) << part.toStdString() << " in: " << said.toStdString();
        EXPECT_TRUE(not_said.isEmpty() || !said.contains(not_said)) << said.toStdString();
    }

    // The sample with `from` replaced by `to`, saved under the name in the test's folder.
    std::string sample_changed(const std::string& name, const std::string& from, const std::string& to) {
        std::ifstream in(sample_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// An edit, a save, then Undo: what Undo brought back is in no file, so closing the window
// asks first. Cancel keeps the tool with the block the Undo brought back.
TEST_F(ShellRoad, UndoAfterASaveIsAskedAboutAtTheEnd) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    if (!shell_->edit_mode())
        type_key(Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(shell_->edit_mode());
    click_block(0);
    type_key(Qt::Key_Delete);
    ASSERT_EQ(shell_->model().tables.block_count, 2);
    type_key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(shell_->model().project.set_project_modified(-1), 0) << "not saved";
    type_key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(shell_->model().tables.block_count, 3);

    boxes_.expect("Zuerst sichern", click(QMessageBox::Cancel));
    close_window();
    boxes_.check_all_answered();
    EXPECT_FALSE(shell_->ended());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(shell_->model().tables.block_count, 3);
}

// With no manual for the line and language, Hilfe > "ZM84 Bedienungsanleitung" stays grey
// after Speichern unter and after a change to the device of another line, as at the start.
TEST_F(ShellRoad, TheManualItemStaysGreyWithoutAManual) {
    start_tool("", 0);
    ASSERT_FALSE(HasFatalFailure());
    QAction* manual = window_->menus().action(cmd::kManual);
    ASSERT_NE(manual, nullptr);
    ASSERT_FALSE(manual->isEnabled()) << "no manual beside the program";

    const fs::path saved = dir_ / "saved.edg";
    boxes_.expect("", file_named(saved.string()));
    choose(cmd::kSaveAs);
    boxes_.check_all_answered();
    ASSERT_TRUE(fs::exists(saved));
    activate();
    EXPECT_FALSE(window_->menus().action(cmd::kManual)->isEnabled()) << "after Speichern unter";

    // The X line's device, its last version, chosen by clicks in the device dialog.
    choose_device(0, -1);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().versions.get_device_line(), 0);
    EXPECT_FALSE(window_->menus().action(cmd::kManual)->isEnabled()) << "after the line change";
}

// The survey view switched on and off again through the menu: its item ends unchecked
// and without a check box, as a fresh start shows it.
TEST_F(ShellRoad, TheSurveyItemShowsNoCheckBoxOnceUncheckedAgain) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    QAction* survey = window_->menus().action(cmd::kSurvey);
    ASSERT_NE(survey, nullptr);
    ASSERT_FALSE(survey->isCheckable()) << "a fresh start";
    choose(cmd::kSurvey);
    activate();
    ASSERT_TRUE(survey->isChecked());
    choose(cmd::kSurvey);
    activate();
    EXPECT_FALSE(survey->isChecked());
    EXPECT_FALSE(survey->isCheckable());
}

// Opening files in German: a file whose block numbers jump says where and what in German;
// a file of another operating version asks first, and the user's Cancel there keeps the
// open engineering without any further box.
TEST_F(ShellRoad, OpeningSaysWhyInTheToolsLanguageAndACancelIsNoFault) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    const std::string gap = sample_changed("gap.edg", "> 1=", "> 5=");
    boxes_.expect("", file_named(gap));
    boxes_.expect("Fehler beim Lesen der Datei", [](QWidget& box) {
        const QString text = shown_text(box);
        EXPECT_TRUE(text.contains("Zeile 38: Block 5, wo Block 1 erwartet wurde")) << text.toStdString();
        EXPECT_FALSE(text.contains("line") || text.contains("expected")) << text.toStdString();
        click(QMessageBox::Ok)(box);
    });
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    activate();
    EXPECT_EQ(shell_->file_name(), sample_);

    const std::string other = sample_changed("other.edg", "BVn=1", "BVn=2");
    boxes_.expect("", file_named(other));
    boxes_.expect("Bedienversion", click(QMessageBox::Cancel));
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    activate();
    EXPECT_EQ(shell_->file_name(), sample_);
    EXPECT_EQ(shell_->model().versions.get_operating_version(), 31);
    EXPECT_EQ(shell_->model().tables.block_count, 3);
}

// A download in German whose record would not fit a telegram (floats of the largest
// size): the box that ends it says so in German, against a real simulator.
TEST_F(ShellRoad, ADownloadThatCannotSendARecordSaysWhyInGerman) {
    // The controller's first twelve floats.
    std::string floats;
    for (int i = 0; i < 12; ++i)
        floats += ":-300000000000000000000000000000000000000.000000 ";
    start(sample_changed("huge.edg",
                         " F_para:0.000000 :150.000000 :100.000000 :-32000.000000 :-32000.000000 :-32000.000000 "
                         ":0.000000 :1.000000 :0.200000 :0.300000 :30.000000 :1.000000 ;",
                         " F_para" + floats + ";"));
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    boxes_.expect("Eng.Tool > ZM84", [](QWidget& box) {
        const QString text = shown_text(box);
        EXPECT_TRUE(text.contains("Es wurde nicht gesendet")) << text.toStdString();
        EXPECT_TRUE(text.contains("Das Ger\u00e4t bleibt offline")) << text.toStdString();
        EXPECT_FALSE(text.contains("telegram") || text.contains("not sent")) << text.toStdString();
        click(QMessageBox::Ok)(box);
    });
    // From the menu: the values out of their ranges fill the message window, which takes the
    // toolbar's place.
    choose(cmd::kWriteEngineering);
    boxes_.check_all_answered();
}

// The simulator on COM 1 (ISO 1745) dies once it took the switch to offline, before the
// erase: the box names the port that failed and its line, that no block was written, and
// that the device stays offline.
TEST_F(ShellRoad, ADownloadBrokenOffAfterTheSwitchToOfflineSaysTheDeviceStaysOffline) {
    download_over_pulled_cable(false, {QStringLiteral("Die Schnittstelle ist ausgefallen"),
                                       QStringLiteral("COM 1  "), QStringLiteral("Adr. = 5"),
                                       QStringLiteral("ZLK Fehler = 31"),
                                       QStringLiteral("Noch kein Baustein vollst\u00e4ndig geschrieben"),
                                       QStringLiteral("Das Ger\u00e4t bleibt offline.")});
}

// The same, but the device's acknowledgement of the switch to offline is lost as it dies:
// the tool cannot know whether the device took it, and says it may be offline. The line
// broken off is gone or silent, as the tool meets it first.
TEST_F(ShellRoad, ADownloadWhoseOfflineAnswerWasLostSaysTheDeviceMayBeOffline) {
    download_over_pulled_cable(true,
                               {QStringLiteral("COM 1  "),
                                QStringLiteral("Noch kein Baustein vollst\u00e4ndig geschrieben"),
                                QStringLiteral("Das Ger\u00e4t ist m\u00f6glicherweise offline.")},
                               QStringLiteral("bleibt offline"));
}

// The settings name the download's trace file (IF485_name, as a user writes it in after the
// first start) in a folder open to all (1777, as /tmp), where another user (nobody) put a link
// to root's private file, and later a FIFO that that user reads. Each download from the toolbar
// goes through to "Download beendet", whose box says that the trace was not written, naming
// the file and why: the link, or no plain file. The private file keeps its content, and the
// other user reads nothing.
TEST_F(ShellRoad, ADownloadWritesItsTraceNeitherThroughAnotherUsersLinkNorIntoTheirFifo) {
    const zm::test::SharedFolder s(dir_);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const fs::path trace = s.shared / "trace.txt";
    ASSERT_EQ(s.link_as(zm::test::SharedFolder::kOther, s.secret, trace.filename().string()), "");
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    end_tool(shell_, window_);
    std::ofstream(settings_, std::ios::binary | std::ios::app) << "IF485_name=" << trace.string() << "\r\n";
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shell_->model().settings.get_trace_file_name(), trace.string());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    const int language = shell_->language();
    // The download, its result box saying that the trace was not written, and why.
    const auto download_untraced = [&](const platform::OsError& why) {
        const QString told = platform::from_1252(
            platform::format_string(language, 4966, platform::utf8_to_cp1252(trace.string()).c_str(),
                                    model::file_reason_text(language, why).c_str()));
        boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
        boxes_.expect("Download beendet", [told](QWidget& box) {
            EXPECT_TRUE(shown_text(box).contains(told)) << shown_text(box).toStdString();
            click(QMessageBox::Ok)(box);
        });
        activate();
        click_toolbar(cmd::kWriteEngineering);
        boxes_.check_all_answered();
    };
    platform::OsError link(EACCES, "");
    link.cause = platform::OsError::Cause::strangers_link;
    link.link = trace;
    download_untraced(link);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(s.private_changes(), "");

    ASSERT_EQ(::unlink(trace.c_str()), 0);
    // The other user's end, open before the download: a write there would not wait.
    const int theirs = s.held_fifo_as(zm::test::SharedFolder::kOther, trace.filename().string(), "");
    ASSERT_GE(theirs, 0);
    download_untraced(platform::OsError(EINVAL, ""));
    char got[256];
    const ssize_t read = ::read(theirs, got, sizeof got);
    EXPECT_LE(read, 0) << "the other user read: "
                       << std::string(got, static_cast<std::size_t>(std::max<ssize_t>(read, 0)));
    ::close(theirs);
}

// Another user's program holds the serial port the simulator serves: Verify (F3) and the
// download say the line is in use by another program and name the port, over ISO 1745 and
// Modbus RTU; once that program let go, the download goes through.
TEST_F(ShellRoad, APortHeldByAnotherUsersProgramIsToldAsInUse) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "only root starts a program of another user (with setpriv)";
    for (fs::path p = zm::test::test_dir(); p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << "another user cannot reach " << p;
    }
    face_ = Face::pty;
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    // The port open to others, as the dialout group makes a real one.
    ASSERT_EQ(::chmod(sim_.pty.c_str(), 0666), 0);
    const platform::test::ScopedEnv port("ZM84_COM1", sim_.pty);
    int input = -1;
    zm::test::Child holder = zm::test::spawn_with_input(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
         std::string(zm::test::test_dir()) + "/line_lock_holder", "keep", "0"},
        &input, true);
    ASSERT_GT(holder.pid, 0);
    const std::string opened = zm::test::read_until(holder, "\n");
    if (opened.rfind("open ", 0) != 0) {
        ::close(input);
        zm::test::finish(holder);
        FAIL() << "the other user's program did not open the port: " << opened;
    }
    const auto in_use = [this](QWidget& box) {
        const QString text = shown_text(box);
        for (const QString& part : {QStringLiteral("Leitung anderweitig belegt"),
                                    QStringLiteral("Die Schnittstelle ") + QString::fromStdString(sim_.pty) +
                                        QStringLiteral(" wird von einem anderen Programm benutzt."),
                                    QStringLiteral("COM 1  ")})
            EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in: " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("ZLK"))) << text.toStdString();
        click(QMessageBox::Ok)(box);
    };
    for (const bool modbus : {false, true}) {
        SCOPED_TRACE(modbus ? "Modbus RTU" : "ISO 1745");
        choose_line(modbus, 0);
        ASSERT_FALSE(HasFatalFailure());
        activate();
        boxes_.expect("belegt", in_use);
        QTest::keyClick(window_.get(), Qt::Key_F3);
        boxes_.check_all_answered();
        activate();
        boxes_.expect("belegt", in_use);
        click_toolbar(cmd::kWriteEngineering);
        boxes_.check_all_answered();
        activate();
    }
    ::close(input);
    EXPECT_EQ(zm::test::finish(holder), 0);
    download();
}

// Undo with nothing to undo changes nothing: after opening, after a save, and as the same
// undo once more; from the menu and on Strg+Z. Closing the window then asks nothing.
TEST_F(ShellRoad, UndoWithNothingToUndoLeavesTheEngineeringAsSaved) {
    const struct {
        const char* road;
        bool edit_and_save, twice, from_menu;
    } cases[] = {
        {"just opened, Strg+Z", false, false, false},
        {"just opened, menu", false, false, true},
        {"undone, saved, undone again", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        start_tool(sample_, 3);
        ASSERT_FALSE(HasFatalFailure());
        // Undo is offered in edit mode, which an opened engineering starts without.
        if (!shell_->edit_mode())
            type_key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(shell_->edit_mode());
        ASSERT_TRUE(window_->menus().action(cmd::kUndo)->isEnabled());
        if (c.edit_and_save) {
            click_block(0);
            type_key(Qt::Key_Delete);
            ASSERT_EQ(shell_->model().tables.block_count, 2);
            type_key(Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(shell_->model().tables.block_count, 3);
            type_key(Qt::Key_S, Qt::ControlModifier);
            ASSERT_EQ(shell_->model().project.set_project_modified(-1), 0) << "not saved";
        }
        for (int n = 0; n < (c.twice ? 2 : 1); ++n) {
            if (c.from_menu) {
                choose(cmd::kUndo);
                activate();
            } else {
                type_key(Qt::Key_Z, Qt::ControlModifier);
            }
        }
        EXPECT_EQ(shell_->model().tables.block_count, 3);
        EXPECT_EQ(shell_->model().project.set_project_modified(-1), 0);
        close_window();
        boxes_.check_all_answered();
        EXPECT_TRUE(shell_->ended());
        end_tool(shell_, window_);
    }
}

// A name on the command line too long for a path is told, as a name too long for a file
// is, and the tool starts with a new engineering; the name is kept from the recent files.
TEST_F(ShellRoad, ACommandLineNameTooLongIsToldAndTheToolStartsEmpty) {
    // A file name of 300 characters; whole names of 4096 and 5000 characters in folders of
    // 200, each of which a file system takes.
    for (const std::size_t length : {300u, 4096u, 5000u}) {
        SCOPED_TRACE(length);
        std::string path = (dir_ / "").string();
        if (length < 4096) {
            path += std::string(length - 4, 'n');
        } else {
            while (path.size() < length)
                path += std::string(200, 'n') + "/";
            path.resize(length - 4);
        }
        path += ".edg";
        bool told = false;
        boxes_.expect("Fehler beim Lesen der Datei", [&told](QWidget& box) {
            const QString text = shown_text(box);
            EXPECT_TRUE(text.contains("Datei kann nicht ge\u00f6ffnet werden")) << text.toStdString();
            EXPECT_TRUE(text.contains("der Name ist zu lang")) << text.toStdString();
            told = true;
            click(QMessageBox::Ok)(box);
        });
        start_tool(path, 0);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(wait_until([&] { return told; }));
        boxes_.check_all_answered();
        EXPECT_EQ(shell_->model().tables.block_count, 0);
        if (length >= 4096) {
            EXPECT_NE(shell_->recent_files()[0], path);
        }
        shell_->model().project.set_project_modified(0);
        end_tool(shell_, window_);
    }
}

} // namespace
} // namespace zm::editor::test
