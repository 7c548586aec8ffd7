#pragma once
// The shell with its main window, offscreen, on scripted prompts, file dialogs and
// dialogs, a recording desktop and an engineering file stand-in; settings in a
// temporary folder.
#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/desktop.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/prompt.h"
#include "tool/editor/main_window.h"
#include "tool/editor/shell.h"

namespace zm::editor::test {

// Reads succeed for existing files; writes put a small file there unless told to fail.
class FakeIo final : public EngineeringIo {
public:
    int read(model::Model& model, const std::string& path) override;
    bool write(model::Model& model, const std::string& path) override;
    std::vector<std::string> reads, writes;
    bool fail_writes = false;
};

class ShellTest : public ::testing::Test {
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
    // A change the tool asks about: an engineering counts as changed only with a block in it.
    void modify();
    std::string file(const std::string& name, bool create = true);
    // How many boxes showed a text containing needle.
    int boxes_with(const std::string& needle) const;
    QString item_text(int command) const;

    std::filesystem::path dir;
    std::filesystem::path settings;
    platform::ScriptedPrompt prompt;
    platform::ScriptedFileDialogs files;
    platform::ScriptedDialogs dialogs;
    platform::RecordingDesktop desktop;
    FakeIo io;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<MainWindow> window;
};

} // namespace zm::editor::test
