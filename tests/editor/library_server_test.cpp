// The dialog library's parameter dialog after its device-library server died: the next
// opening starts a new server and lists the block's values as before, never the two signal
// rows alone.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "devlibserver/channel_objects.h"
#include "include/zb84_devlib.h"
#include "platform/dde/client.h"
#include "platform/ipc/shared_memory.h"
#include "tests/editor/shell_fixture.h"
#include "tests/support/processes.h"
#include "tool/model/commands.h"

namespace zm::editor::test {
namespace {

std::vector<pid_t> servers() {
    return zm::test::running_children(DEVLIB_PROGRAM);
}

// The states of a process's threads, one letter each, from /proc ("" when it is gone).
std::string thread_states(pid_t pid) {
    std::string states;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size()) states += line[close + 2];
    }
    return states;
}

// Waits until every thread of the process is stopped, or none is: a minute at most, an
// assertion on what happens, not on its speed.
bool stopped_is(pid_t pid, bool stopped) {
    for (int i = 0; i < 60000; ++i) {
        const std::string s = thread_states(pid);
        if (!s.empty() && (s.find_first_not_of("Tt") == std::string::npos) == stopped &&
            (stopped || s.find_first_of("Tt") == std::string::npos))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class LibraryServerTest : public ShellTest {
protected:
    // The grid's rows and their first-column texts in one opening of the library dialog.
    std::vector<QString> open_dialog() {
        std::vector<QString> names;
        const bool drove = with_library_dialog(cmd::kParameterDialog, [&](QDialog& dialog) {
            auto* view = dialog.findChild<QTableView*>();
            ASSERT_NE(view, nullptr);
            for (int r = 0; r < view->model()->rowCount(); ++r) {
                names.push_back(view->model()->data(view->model()->index(r, 0)).toString());
            }
        });
        EXPECT_TRUE(drove) << "the library dialog did not open";
        return names;
    }
    // The sample engineering in the tool's window with its first block that the library's
    // dialog serves selected; that block's row, -1 when there is none.
    int select_a_library_block() {
        start(file("sample.edg"));
        window->resize(1400, 1000);
        window->show();
        model::Model& m = shell->model();
        EXPECT_TRUE(m.param_library.server_ready()) << "the dialog library did not start";
        int row = 0;
        while (row < m.tables.block_count && !m.param_library.serves(m.tables.row(row).block_number))
            ++row;
        if (row >= m.tables.block_count) return -1;
        window->sheet_window()->editor().block_selected = true;
        m.tables.current_block_row = row;
        return row;
    }
};

TEST_F(LibraryServerTest, AKilledServerIsStartedAgainForTheNextDialog) {
    ASSERT_GE(select_a_library_block(), 0);
    const std::vector<QString> before = open_dialog();
    ASSERT_GT(before.size(), 3u);
    const std::vector<pid_t> first = servers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(kill(first[0], SIGKILL), 0);

    EXPECT_EQ(open_dialog(), before) << "the dialog lists what it listed before the server died";
    EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    const std::vector<pid_t> second = servers();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    // The dead one was reaped: no zombie of it is left.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first[0])));
}

// A value typed into the library's dialog, then the server stopped (SIGSTOP), then Return:
// the server does not answer within the dialog's time-out, so the edit never reaches it.
// The server goes on (SIGCONT) and OK is clicked: the box says that the values could not
// be taken, the dialog ends as Cancel, the block keeps its values and the engineering its
// modified flag. The same edit with the server going on while the dialog still waits for
// its answer is taken. (The time-out is the dialog's own, 5 s: waited for once.)
TEST_F(LibraryServerTest, AnEditAStoppedServerMissedGivesNoOK) {
    const int row = select_a_library_block();
    ASSERT_GE(row, 0);
    model::Model& m = shell->model();
    const std::vector<pid_t> served = servers();
    ASSERT_EQ(served.size(), 1u);
    const pid_t server = served[0];
    const auto& d = m.tables.descriptor_of_row(row);
    const auto values = [&] {
        std::vector<double> v;
        for (int i = 0; i < d.n_float; ++i) v.push_back(m.tables.float_value(row, i));
        for (int i = 0; i < d.n_int; ++i) v.push_back(m.tables.int_value(row, i));
        return v;
    };
    // A request of the library that its server has not acknowledged yet.
    const auto channel = devlib::channel_base(static_cast<std::uint32_t>(server));
    auto request = platform::SharedMemory::open_existing(devlib::request_name(channel), sizeof(devlib::ChannelEvent));
    auto ack = platform::SharedMemory::open_existing(devlib::ack_name(channel), sizeof(devlib::ChannelEvent));
    ASSERT_TRUE(request && ack);
    const auto waiting = [&] {
        return static_cast<devlib::ChannelEvent*>(request->data())->sequence.load() !=
               static_cast<devlib::ChannelEvent*>(ack->data())->sequence.load();
    };

    struct Case {
        int language;
        bool in_time; // the server goes on while the dialog still waits
        const char* says;
    };
    for (const Case& c : {Case{0, false, "Die Werte konnten nicht \u00fcbernommen werden"}, Case{1, true, ""}}) {
        SCOPED_TRACE(std::string(c.in_time ? "in time" : "past the time-out") + ", language " +
                     std::to_string(c.language));
        shell->set_language_chooser([&c](int& chosen) {
            chosen = c.language;
            return 1;
        });
        run(cmd::kLanguage);
        ASSERT_EQ(shell->language(), c.language);
        const std::vector<double> before = values();
        const int modified = m.project.set_project_modified(-1);
        QString box, typed;
        // Answers the library's box whenever one shows.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box = b->text();
                // A box without OK is closed all the same, and its text fails the check below.
                if (QAbstractButton* ok = b->button(QMessageBox::Ok))
                    ok->click();
                else
                    b->reject();
            }
        });
        answer.start(0);
        const bool drove = with_library_dialog(cmd::kParameterDialog, [&](QDialog& dialog) {
            auto* view = dialog.findChild<QTableView*>();
            ASSERT_NE(view, nullptr);
            const GridNumber number = pick_grid_number(*view->model());
            ASSERT_GE(number.row, 0) << "a number with a range";
            typed = number.typed;
            view->setCurrentIndex(view->model()->index(number.row, 2));
            QLineEdit* edit = nullptr;
            for (auto* e : view->findChildren<QLineEdit*>()) {
                if (e->isVisible()) edit = e;
            }
            ASSERT_NE(edit, nullptr);
            edit->setText(typed);
            ASSERT_EQ(kill(server, SIGSTOP), 0);
            ASSERT_TRUE(stopped_is(server, true));
            // In time: the server goes on once the dialog's request waits for it.
            std::thread go_on;
            if (c.in_time) {
                go_on = std::thread([&] {
                    for (int i = 0; i < 60000 && !waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    kill(server, SIGCONT);
                });
            }
            QTest::keyClick(edit, Qt::Key_Return);
            // The editor hands its text over once the events of the key are through.
            QCoreApplication::processEvents();
            if (go_on.joinable()) go_on.join();
            kill(server, SIGCONT);
            ASSERT_TRUE(stopped_is(server, false));
            for (auto* b : dialog.findChildren<QPushButton*>()) {
                if (b->text() == "OK") b->click();
            }
            EXPECT_FALSE(dialog.isVisible());
        });
        answer.stop();
        kill(server, SIGCONT);
        ASSERT_TRUE(drove) << "the library dialog did not open";
        const std::vector<double> after = values();
        if (c.in_time) {
            EXPECT_TRUE(box.isEmpty()) << box.toStdString();
            EXPECT_NE(after, before) << "the edit was not taken";
            EXPECT_NE(std::find(after.begin(), after.end(), typed.toDouble()), after.end());
            EXPECT_EQ(m.project.set_project_modified(-1), 1);
        } else {
            EXPECT_TRUE(box.contains(QString::fromUtf8(c.says))) << box.toStdString();
            EXPECT_EQ(after, before) << "the block took values the server never had";
            EXPECT_EQ(m.project.set_project_modified(-1), modified);
        }
        EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
        EXPECT_EQ(servers(), served) << "the stopped server was not kept";
    }
}

// The trend program's EXIT comes over its conversation while the library's parameter dialog
// runs: the dialog ends as its Cancel does, and the tool goes once the dialog's loop has
// returned, not under it: until then the block server, which the dialog's command uses, is
// there.
TEST_F(LibraryServerTest, TheTrendProgramsExitWaitsForTheDialogsLoop) {
    const ShortRuntimeFolder runtime;
    ASSERT_GE(select_a_library_block(), 0);
    const auto path = arm_trend_conversation();
    ASSERT_TRUE(path.has_value());

    bool exited = false, ended_under_it = true, server_under_it = false;
    const bool drove = with_library_dialog(cmd::kParameterDialog, [&](QDialog& dialog) {
        std::thread trend_program([&] {
            platform::dde::Client c;
            exited = c.connect(*path, "ZQ84_32", "", 10000) && c.execute("[EXIT]");
        });
        // Until the EXIT has been taken: the dialog goes, or (as it was) the tool.
        const bool taken = QTest::qWaitFor([&] { return !dialog.isVisible() || window->program_ended(); }, 20000);
        trend_program.join();
        EXPECT_TRUE(taken) << "the EXIT was never taken";
        ended_under_it = window->program_ended();
        server_under_it = !shell->model().server.path().empty();
    });
    EXPECT_TRUE(drove) << "the library dialog did not open";
    EXPECT_TRUE(exited);
    EXPECT_FALSE(ended_under_it) << "the tool ended under the dialog's loop";
    EXPECT_TRUE(server_under_it) << "the block server went under the dialog's loop";
    events();
    EXPECT_TRUE(window->program_ended()) << "the EXIT was lost";
    EXPECT_TRUE(shell->model().server.path().empty());
}

} // namespace
} // namespace zm::editor::test
