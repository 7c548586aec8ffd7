#pragma once
// The shell with its main window, offscreen, on scripted prompts, file dialogs and
// dialogs, a recording desktop and the tool's engineering file reader and writer;
// settings and files in a temporary folder.
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/print_dialog.h"
#include "platform/ui/prompt.h"
#include "tests/support/kept_environment.h"
#include "tool/app/main_window.h"
#include "tool/shell/shell.h"
#include "tool/shell/tool_io.h"
#include "tests/support/kept_environment.h"

class QAbstractItemModel;
class QDialog;
class QTableView;

namespace zm::editor::test {

std::string slurp(const std::string& path);
// The file without its change date, which every save sets to the day.
std::string without_change_date(const std::string& bytes);

// The tool's own engineering file reader and writer, recording the paths; writes can be
// made to fail as a full disk would.
class RecordingIo final : public ToolEngineeringIo {
public:
    explicit RecordingIo(platform::Prompt& prompt) : ToolEngineeringIo(prompt) {}
    int read(model::Model& model, const std::string& path) override;
    bool write(model::Model& model, const std::string& path) override;
    std::vector<std::string> reads, writes;
    bool fail_writes = false;
};

// A number of the block in the library dialog's grid: the first editable one with a range
// "low...high" (the set point of the signal rows belongs to the value slot, not to the
// block), and a value within the range that differs from it. row -1 when there is none.
struct GridNumber {
    int row = -1;
    QString original, typed;
};
GridNumber pick_grid_number(QAbstractItemModel& grid);
// Types the text into the grid's value column at the row, as a user does, and Return.
void type_grid_value(QTableView& view, int row, const QString& text);

// A short runtime folder of the test's own, for the sockets of the conversations it starts
// (a socket's path is short): named in the environment while it lives; then the environment
// is put back as it was, whatever the tool set meanwhile, and the folder goes.
class ShortRuntimeFolder {
public:
    ShortRuntimeFolder();
    ~ShortRuntimeFolder();
    ShortRuntimeFolder(const ShortRuntimeFolder&) = delete;
    ShortRuntimeFolder& operator=(const ShortRuntimeFolder&) = delete;

private:
    zm::test::KeptEnvironment kept_;
    std::filesystem::path folder_;
};

class ShellTest : public ::testing::Test {
    // Each test finds the environment the one before it found.
    zm::test::KeptEnvironment kept_environment_;

protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Starts the tool with the command line; posted commands have run on return.
    void start(const std::string& command_line = "");
    void events();
    // Ends the running tool as the user would, answering a save question with No.
    void stop();
    Handled run(int command) { return shell->dispatch(command); }
    // Runs the command inside the application's own loop (an earlier test that ended the
    // tool left the application quitting, which would end every modal loop at once) and,
    // once the dialog library's grid dialog is the modal window, `drive` on it; a dialog
    // still open afterwards is rejected, so that the test ends. false when it never came.
    bool with_library_dialog(int command, const std::function<void(QDialog& dialog)>& drive,
                             Handled* handled = nullptr);
    // The tool's trend server armed for one conversation, as before it starts the trend
    // program: the endpoint the program is given, none when it could not listen.
    std::optional<std::filesystem::path> arm_trend_conversation();
    // A change the tool asks about: an engineering counts as changed only with a block in it.
    void modify();
    // A path in the test's folder; create puts a copy of the sample engineering there.
    std::string file(const std::string& name, bool create = true);
    // How many boxes showed a text containing needle.
    int boxes_with(const std::string& needle) const;
    QString item_text(int command) const;

    std::filesystem::path dir;
    std::filesystem::path settings;
    platform::ScriptedPrompt prompt;
    platform::ScriptedFileDialogs files;
    platform::ScriptedDialogs dialogs;
    // Set before start: the dialogs from templates the shell runs in place of `dialogs`.
    platform::Dialogs* dialog_layer = nullptr;
    // No test may open the real print dialog.
    platform::ScriptedPrintDialogs printing;
    platform::RecordingDesktop desktop;
    platform::RecordingCursors cursors;
    RecordingIo io{prompt};
    std::unique_ptr<Shell> shell;
    std::unique_ptr<MainWindow> window;
};

} // namespace zm::editor::test
