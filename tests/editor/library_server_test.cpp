// The dialog library's parameter dialog after its device-library server died: the next
// opening starts a new server and lists the block's values as before, never the two signal
// rows alone.
#include <QAbstractItemModel>
#include <QDialog>
#include <QTableView>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "include/zb84_devlib.h"
#include "tests/editor/shell_fixture.h"
#include "tests/support/processes.h"
#include "tool/model/commands.h"

namespace zm::editor::test {
namespace {

std::vector<pid_t> servers() {
    return zm::test::running_children(DEVLIB_PROGRAM);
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
};

TEST_F(LibraryServerTest, AKilledServerIsStartedAgainForTheNextDialog) {
    start(file("sample.edg"));
    window->resize(1400, 1000);
    window->show();
    model::Model& m = shell->model();
    ASSERT_TRUE(m.param_library.server_ready()) << "the dialog library did not start";
    int row = 0;
    while (row < m.tables.block_count && !m.param_library.serves(m.tables.row(row).block_number))
        ++row;
    ASSERT_LT(row, m.tables.block_count);
    window->sheet_window()->editor().block_selected = true;
    m.tables.current_block_row = row;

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

} // namespace
} // namespace zm::editor::test
