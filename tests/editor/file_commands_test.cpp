// The file commands on real engineering files: the sample the tool ships, save as and
// open again, import and its refusals, failed saves, statistics.
#include <QPlainTextEdit>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/ui/strings.h"
#include "platform/os/numbers.h"
#include "tests/editor/shell_fixture.h"
#include "tool/model/commands.h"
#include "tool/shell/engineering_data.h"
#include "tool/shell/version.h"
#include "tests/support/shared_folder.h"
#include "tests/support/spawn.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {
namespace {

using platform::Answer;

// Lines of the file that start with the prefix.
int count_lines(const std::string& bytes, const std::string& prefix) {
    int n = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\n', at);
        n += bytes.compare(at, prefix.size(), prefix) == 0 ? 1 : 0;
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return n;
}

std::string text(int n) { return std::string(platform::load_string(0, n)); }

std::string replace_first(std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

TEST_F(ShellTest, StartWithTheSampleOpensIt) {
    const std::string path = file("Sample.edg");
    const std::string bytes = slurp(path);
    start(path);
    EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    const auto& t = shell->model().tables;
    EXPECT_EQ(t.block_count, count_lines(bytes, ">"));
    EXPECT_EQ(t.connection_count, count_lines(bytes, "V"));
    EXPECT_EQ(t.block_count, 3);
    EXPECT_EQ(t.connection_count, 2);
    EXPECT_EQ(shell->file_name(), path);
    EXPECT_EQ(shell->model().project.set_project_modified(-1), 0);
    EXPECT_FALSE(shell->edit_mode());
}

TEST_F(ShellTest, OpeningChecksEveryBlockAndListsWhatIsOutOfRange) {
    const std::string path = file("Sample.edg");
    start(path);
    EXPECT_NE(shell->message_window_state(), MessageWindowState::shown) << "the sample passes";
    // The controller's internal set point above its W100 of 150.
    const std::string bad = file("bad.edg", false);
    std::ofstream(bad, std::ios::binary) << replace_first(slurp(path), " R_para: 0 60.000000", " R_para: 0 500.000000");
    files.answer(bad);
    run(cmd::kOpen);
    EXPECT_EQ(shell->model().tables.block_count, 3);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::shown);
    const std::string shown = window->message_pane()->toPlainText().toStdString();
    EXPECT_NE(shown.find("Block 100: "), std::string::npos) << shown;
}

TEST_F(ShellTest, SaveAsThenOpenRoundTrips) {
    const std::string original = file("Sample.edg");
    start(original);
    const std::string copy = file("copy", false);
    files.answer(copy);
    run(cmd::kSaveAs);
    ASSERT_EQ(io.writes, std::vector<std::string>{copy + ".edg"});
    EXPECT_EQ(without_change_date(slurp(copy + ".edg")), without_change_date(slurp(original)));
    EXPECT_EQ(shell->recent_files()[0], copy + ".edg");

    run(cmd::kNew);
    EXPECT_EQ(shell->model().tables.block_count, 0);
    files.answer(copy + ".edg");
    run(cmd::kOpen);
    EXPECT_EQ(shell->model().tables.block_count, 3);
    EXPECT_EQ(shell->model().tables.connection_count, 2);
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(ShellTest, FailedSaveSaysWhyAndKeepsTheOldFile) {
    const std::string path = file("keep.edg");
    const std::string before = slurp(path);
    start(path);
    modify();
    io.fail_writes = true;
    files.answer(std::nullopt); // the save-as dialog that follows is cancelled
    run(cmd::kSave);
    // Why, in the tool's language.
    EXPECT_EQ(boxes_with("kann nicht geschrieben werden: der Datentr\xE4ger ist voll."), 1);
    EXPECT_EQ(files.shown().size(), 1u);
    EXPECT_EQ(slurp(path), before);
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
    EXPECT_EQ(shell->file_name(), path);
}

// The box gives the reader's result as the string table has it, then the file, the line
// and what was wrong, all in the tool's language.
TEST_F(ShellTest, AFileThatCannotBeOpenedShowsTheReaderResult) {
    const std::string good = file("good.edg");
    start(good);
    const std::string broken = file("broken.edg", false);
    std::ofstream(broken, std::ios::binary) << replace_first(slurp(good), "> 1=", "> 5=");
    const std::string folder = file("folder.edg", false);
    std::filesystem::create_directory(folder);
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {file("gone.edg", false), text(41) + "\n" + file("gone.edg", false) + ": sie existiert nicht"},
        {folder, text(41) + "\n" + folder + ": es ist ein Ordner"},
        {broken, text(42) + "\n" + broken + ": Zeile 38: Block 5, wo Block 1 erwartet wurde"},
    };
    for (const auto& c : cases) {
        prompt.clear();
        files.answer(c.path);
        run(cmd::kOpen);
        ASSERT_EQ(prompt.asked().size(), 1u) << c.path;
        EXPECT_EQ(prompt.asked()[0].caption, text(40));
        EXPECT_EQ(prompt.asked()[0].text, c.text);
        EXPECT_EQ(shell->file_name(), good);
        EXPECT_EQ(shell->recent_files()[0], good);
        EXPECT_EQ(shell->model().tables.block_count, 3);
    }
}

// Without a screen the boxes go to the console, in UTF-8 for the terminal.
TEST(ConsolePrompt, WritesTheBoxInUtf8AndTakesTheFirstAnswer) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    ConsolePrompt console(out);
    EXPECT_EQ(
        console.ask({text(40), text(41) + "\n\x80 5", platform::Buttons::ok_cancel, platform::Icon::warning}),
        Answer::ok);
    EXPECT_EQ(console.ask({"?", "", platform::Buttons::yes_no, platform::Icon::question}), Answer::yes);
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "ZMTOOL: Fehler beim Lesen der Datei: Datei kann nicht "
                                         "ge\u00f6ffnet werden\n\u20ac 5\nZMTOOL: ?: \n");
    std::free(buffer);
}

TEST_F(ShellTest, StatisticsShowTheFileVersionCountsAndMemory) {
    start(file("Sample.edg"));
    run(cmd::kStatistic);
    ASSERT_EQ(prompt.asked().size(), 1u);
    const auto& box = prompt.asked()[0];
    EXPECT_EQ(box.caption, text(119));
    EXPECT_EQ(box.text.rfind("version_a:", 0), 0u) << box.text;
    // Three blocks, one of them numbered 100 to 1999; two connections.
    EXPECT_NE(box.text.find("Funktionen = 3; 1; 0\nVerbindungen = 2,"), std::string::npos) << box.text;
    const double memory = memory_figure(shell->model());
    EXPECT_GT(memory, 1.0); // every library block takes a share
    char figure[32];
    platform::snprintf_c(figure, sizeof figure, "Speicher=%.1f%%", memory);
    EXPECT_NE(box.text.find(figure), std::string::npos) << box.text;

    run(cmd::kNew);
    EXPECT_DOUBLE_EQ(memory_figure(shell->model()), 1.0);
}

// The sample imported into itself: the controller gets the next free number; the input
// and output have one number each, so each asks whether to drop it.
TEST_F(ShellTest, ImportAddsTheFileBelowTheDrawing) {
    start(file("Sample.edg"));
    auto& t = shell->model().tables;
    const int lowest = std::max({t.row(0).y, t.row(1).y, t.row(2).y});
    files.answer(file("part.edg"));
    prompt.answer(Answer::ok);
    prompt.answer(Answer::ok);
    run(cmd::kImport);
    ASSERT_EQ(prompt.asked().size(), 2u);
    EXPECT_EQ(prompt.asked()[0].caption, text(40));
    EXPECT_NE(prompt.asked()[0].text.find("61 bis 61"), std::string::npos) << prompt.asked()[0].text;
    ASSERT_EQ(t.block_count, 4);
    EXPECT_EQ(t.row(3).block_number, 101);
    EXPECT_GT(t.row(3).y, lowest);
    EXPECT_EQ(t.connection_count, 2); // the dropped blocks took their connections along
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
}

struct RefusedImport {
    const char* name;
    // Changes the sample's bytes into the file to import.
    std::string (*edit)(std::string);
    int caption;
    std::string expected_text;
    // Questions answered with OK before the next one is cancelled.
    int oks = 0;
    // What the reader says, after the file's name on the box's second line.
    const char* detail = nullptr;
};

class ImportRefusal : public ShellTest, public ::testing::WithParamInterface<RefusedImport> {};

TEST_P(ImportRefusal, LeavesTheEngineeringAsItWas) {
    const std::string path = file("Sample.edg");
    start(path);
    const auto& t = shell->model().tables;
    const std::string part = file("part.edg", false);
    std::ofstream(part, std::ios::binary) << GetParam().edit(slurp(path));
    files.answer(part);
    for (int i = 0; i < GetParam().oks; ++i) {
        prompt.answer(Answer::ok);
    }
    prompt.answer(Answer::cancel); // a question on the way cancels the import
    const auto before = std::make_unique<model::EngineeringTables>(t);
    const int texts = shell->model().records.texts.text_count();
    run(cmd::kImport);
    ASSERT_FALSE(prompt.asked().empty());
    const auto& box = prompt.asked().back();
    EXPECT_EQ(box.caption, text(GetParam().caption));
    const char* detail = GetParam().detail;
    EXPECT_EQ(box.text, GetParam().expected_text + (detail != nullptr ? "\n" + part + ": " + detail : ""));
    EXPECT_EQ(t.block_count, before->block_count);
    EXPECT_EQ(t.connection_count, before->connection_count);
    EXPECT_EQ(t.block_table, before->block_table);
    EXPECT_EQ(shell->model().records.texts.text_count(), texts);
    EXPECT_EQ(shell->model().project.set_project_modified(-1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportRefusal,
    ::testing::Values(
        RefusedImport{"SequenceGap", [](std::string s) { return replace_first(s, "> 2=", "> 3="); }, 40,
                      text(42), 0, "Zeile 42: Block 3, wo Block 2 erwartet wurde"},
        RefusedImport{"ConnectionOutOfSequence",
                      [](std::string s) { return replace_first(s, "V 1=", "V 5="); }, 40, text(43), 0,
                      "Zeile 52: Verbindung 5, wo 1 erwartet wurde"},
        // A file of the X line does not go into an engineering of the ZM84-2 line.
        RefusedImport{"OtherLine",
                      [](std::string s) { return std::regex_replace(s, std::regex("BVn=[0-9]+"), "BV=7"); },
                      40, text(40), 0, "Zeile 1: die Version 7 von ZM84 weicht vom ge\xF6" "ffneten Engineering ab"},
        // The controller would end beyond the sheet (after the input and output were dropped).
        RefusedImport{"BeyondTheSheet",
                      [](std::string s) {
                          return std::regex_replace(s, std::regex("> 2= ( *[0-9]+) +[0-9]+"), "> 2= $1 14990");
                      },
                      63, text(4053), 2},
        // Cancel in the question about a block without a free number drops the whole part.
        RefusedImport{"NoFreeNumberCancelled", [](std::string s) { return s; }, 40,
                      platform::format_string(0, 60, "AINP1 : Analogeingang 1", 61, 61)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, ImportOfAMissingFileSaysSoAndTooManyControllersAreRefused) {
    start(file("Sample.edg"));
    files.answer(file("none.edg", false));
    run(cmd::kImport);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text,
              text(41) + "\n" + file("none.edg", false) + ": sie existiert nicht");

    // Every import brings one more controller; the 30 value slots end at the 30th.
    const std::string part = file("part.edg");
    int imported = 1;
    for (; imported < 40; ++imported) {
        prompt.clear();
        files.answer(part);
        prompt.answer(Answer::ok);
        prompt.answer(Answer::ok);
        run(cmd::kImport);
        if (prompt.asked().size() != 2u) {
            break;
        }
    }
    EXPECT_EQ(imported, 30);
    EXPECT_EQ(prompt.asked().back().text,
              platform::format_string(0, 49, 30) + "\n" + part + ": Zeile 42: kein freier Reglerplatz");
    EXPECT_EQ(shell->model().tables.block_count, 2 + 30);
}

// Command 549 on the control loop with its analog net fed by the input block: the list
// equals its golden file and is written under the wait cursor; a cancelled file dialog
// writes nothing and leaves the cursor alone.
TEST_F(ShellTest, VariableListOfTheControlLoop) {
    const std::string loop = (dir / "loop.edg").string();
    std::filesystem::copy_file(std::string(ZM_EDITOR_DATA) + "/control_loop.edg", loop);
    start(loop);
    auto& m = shell->model();
    ASSERT_EQ(m.types.get_block_type_of_index(m.tables.row(4).type_index), 132);
    m.project.append_connection(model::connection_row{0, 7, 4, 7, 0}, model::route_row{});
    run(cmd::kVariablesList);
    const std::string path = (dir / "loop.txt").string();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(cursors.changes.empty());
    std::vector<bool> written_at_change;
    cursors.changed = [&](bool) { written_at_change.push_back(std::filesystem::exists(path)); };
    files.answer(dir / "loop");
    run(cmd::kVariablesList);
    ASSERT_EQ(files.shown().back().default_extension, "txt");
    EXPECT_EQ(cursors.changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(written_at_change, (std::vector<bool>{false, true}));
    EXPECT_EQ(slurp(path), slurp(std::string(ZM_EDITOR_DATA) + "/control_loop.variables.txt"));
}

// ---- exports and help ----

TEST_F(ShellTest, ExportsWriteWhatEdgtoolWritesForTheSameFile) {
    struct Case {
        int command;
        std::vector<std::string> edgtool; // the subcommand and its arguments after the files
        const char* extension;
    };
    const Case cases[] = {
        {cmd::kTxt, {"listing"}, ".txt"},
        {cmd::kXml, {"xml"}, ".xml"},
        {cmd::kWmf, {"wmf"}, ".wmf"},
    };
    const std::string sample = file("Sample.edg");
    start(sample);
    // edgtool writes in English.
    shell->set_language_chooser([](int& language) {
        language = 1;
        return 1;
    });
    run(cmd::kLanguage);
    for (const auto& c : cases) {
        const std::string ours = file(std::string("ours") + c.extension, false);
        const std::string theirs = file(std::string("edgtool") + c.extension, false);
        files.answer(ours);
        prompt.clear();
        EXPECT_EQ(run(c.command), Handled::done);
        std::vector<std::string> argv{std::string(zm::test::bin_dir()) + "/edgtool", c.edgtool[0], sample, theirs};
        if (c.command == cmd::kXml) {
            static const char* const kLang[] = {"de", "en", "fr"};
            argv.push_back(kLang[shell->language()]);
        }
        auto child = zm::test::spawn_reading(argv);
        ASSERT_EQ(zm::test::finish(child), 0) << c.edgtool[0];
        const std::string written = slurp(ours);
        EXPECT_FALSE(written.empty()) << c.edgtool[0];
        EXPECT_EQ(written, slurp(theirs)) << c.edgtool[0];
        // The metafile's size is told in a box; the other exports say nothing.
        EXPECT_EQ(prompt.asked().size(), c.command == cmd::kWmf ? 1u : 0u) << c.edgtool[0];
    }
    // Cancel in the file dialog writes nothing.
    files.answer(std::nullopt);
    run(cmd::kTxt);
    EXPECT_EQ(files.shown().back().default_extension, "txt");
}

// Every file the tool writes takes a name of the longest length a folder entry has (255
// bytes): Save as, Save, the engineering opened again and saved, the exports and the
// settings, with nothing said and every file whole.
TEST_F(ShellTest, FilesWithNamesOfTheLongestLengthSave) {
    namespace fs = std::filesystem;
    const std::string sample = file("Sample.edg");
    start(sample);
    const auto longest = [&](const std::string& extension) {
        return (dir / (std::string(255 - extension.size(), 'n') + extension)).string();
    };
    const std::string engineering = longest(".edg");
    files.answer(engineering);
    modify();
    run(cmd::kSaveAs);
    EXPECT_EQ(shell->file_name(), engineering);
    EXPECT_EQ(without_change_date(slurp(engineering)), without_change_date(slurp(sample)));
    modify();
    run(cmd::kSave);
    run(cmd::kNew);
    files.answer(engineering);
    run(cmd::kOpen);
    EXPECT_EQ(shell->model().tables.block_count, 3);
    modify();
    run(cmd::kSave);
    EXPECT_EQ(io.writes.size(), 3u);
    EXPECT_EQ(shell->model().project.set_project_modified(-1), 0);
    EXPECT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;

    struct Export {
        int command;
        const char* extension;
        std::size_t boxes; // the metafile's size is told
    };
    for (const Export& e : {Export{cmd::kTxt, ".txt", 0}, Export{cmd::kXml, ".xml", 0},
                            Export{cmd::kWmf, ".wmf", 1}, Export{cmd::kVariablesList, ".txt", 0}}) {
        SCOPED_TRACE(e.command);
        const std::string path = longest(e.extension);
        fs::remove(path);
        files.answer(path);
        prompt.clear();
        EXPECT_EQ(run(e.command), Handled::done);
        EXPECT_GT(fs::file_size(path), 0u);
        ASSERT_EQ(prompt.asked().size(), e.boxes) << prompt.asked()[0].text;
    }

    auto& settings_file = shell->model().settings;
    const fs::path kept_path = settings_file.path();
    settings_file.set_path(longest(".ini"));
    EXPECT_TRUE(settings_file.write_settings()) << settings_file.last_error();
    settings_file.set_path(kept_path);
    EXPECT_EQ(slurp(longest(".ini")).rfind("[Settings]", 0), 0u);
    // Only the files themselves: no temporary file is left beside them.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string().rfind(".nnn", 0), 0u) << entry.path();
    }
}

// The TXT and XML exports and the variable list leave a write-protected file as it is, as Save
// does, with Save's box; edgtool's listing, XML, metafile and round trip with the reason and a
// failure.
TEST_F(ShellTest, ExportsLeaveAWriteProtectedFileAsSaveDoes) {
    namespace fs = std::filesystem;
    const std::string sample = file("Sample.edg");
    start(sample);
    const std::string locked = (dir / "locked.txt").string();
    for (const int command : {cmd::kTxt, cmd::kXml, cmd::kVariablesList}) {
        SCOPED_TRACE(command);
        std::ofstream(locked, std::ios::binary) << "kept";
        // Refused by its mode whoever runs the tool: root may write any file.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read);
        files.answer(locked);
        prompt.clear();
        EXPECT_EQ(run(command), Handled::done);
        EXPECT_EQ(slurp(locked), "kept");
        EXPECT_EQ(boxes_with(text(159)), 1);
        EXPECT_EQ(prompt.asked().size(), 1u);
        fs::remove(locked);
    }
    std::ofstream(locked, std::ios::binary) << "kept";
    fs::permissions(locked, fs::perms::owner_read);
    std::string said;
    for (const char* command : {"listing", "xml", "wmf", "roundtrip"}) {
        SCOPED_TRACE(command);
        auto child = zm::test::spawn_reading(
            {std::string(zm::test::bin_dir()) + "/edgtool", command, sample, locked}, true);
        EXPECT_EQ(zm::test::finish(child, &said), 1);
        EXPECT_NE(said.find(locked + ": it is write-protected"), std::string::npos) << said;
        EXPECT_EQ(slurp(locked), "kept");
    }
    // A file that may be written is written.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
    auto child = zm::test::spawn_reading(
        {std::string(zm::test::bin_dir()) + "/edgtool", "listing", sample, locked}, true);
    EXPECT_EQ(zm::test::finish(child, &said), 0) << said;
    EXPECT_NE(slurp(locked), "kept");
}

// edgtool, as root, writes through no link another user made in a folder open to all (1777,
// as /tmp): not to a private file of root's it leads to, and not to a file it would make in a
// private folder. Each command fails with the link's name; root's own link is followed.
TEST_F(ShellTest, EdgtoolFollowsNoLinkOfAnotherUserInAFolderOpenToAll) {
    namespace fs = std::filesystem;
    zm::test::SharedFolder s(dir);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    ASSERT_EQ(s.plant("plan.edg", "list.txt"), "");
    const std::string sample = file("Sample.edg");
    const std::string edgtool = std::string(zm::test::bin_dir()) + "/edgtool";
    for (const char* command : {"roundtrip", "listing", "xml", "wmf"}) {
        for (const char* link : {"plan.edg", "list.txt"}) {
            SCOPED_TRACE(std::string(command) + " " + link);
            const std::string target = (s.shared / link).string();
            auto child = zm::test::spawn_reading({edgtool, command, sample, target}, true);
            std::string said;
            EXPECT_EQ(zm::test::finish(child, &said), 1) << said;
            EXPECT_NE(said.find("cannot follow the link " + target + ": it is another user's"),
                      std::string::npos)
                << said;
            EXPECT_EQ(s.private_changes(), "");
        }
    }
    fs::create_symlink(s.made, s.shared / "own.edg");
    auto child =
        zm::test::spawn_reading({edgtool, "roundtrip", sample, (s.shared / "own.edg").string()}, true);
    std::string said;
    EXPECT_EQ(zm::test::finish(child, &said), 0) << said;
    EXPECT_EQ(without_change_date(slurp(s.made.string())), without_change_date(slurp(sample)));
}

TEST_F(ShellTest, XmlExportTakesTheLanguageChosenForIt) {
    const std::string sample = file("Sample.edg");
    start(sample);
    shell->set_language_chooser([](int& language) {
        language = 2;
        return 1;
    });
    const std::string out = file("fr.xml", false);
    files.answer(out);
    run(cmd::kXml);
    EXPECT_NE(slurp(out).find("<Language>fra</Language>"), std::string::npos);
    EXPECT_NE(shell->language(), 2) << "the user interface keeps its language";
}

TEST_F(ShellTest, HelpOpensOurPageAtTheCommandsSection) {
    start();
    const std::string page = (std::filesystem::path(zm::test::bin_dir()) / help_file_name(shell->language())).string();
    run(cmd::kHelpContents);
    ASSERT_EQ(desktop.opened, std::vector<std::string>{page});
    // F1 over a menu item: its help context; the page has a section of that name.
    shell->menu_hover(cmd::kTxt);
    shell->help_key(-1, 0);
    EXPECT_EQ(desktop.opened.back(), page + "#ctx121");
    EXPECT_NE(slurp(page).find("id=\"ctx121\""), std::string::npos);
    // The parameter dialog's own context wins.
    shell->help_key(120, 0);
    EXPECT_EQ(desktop.opened.back(), page + "#ctx120");
    EXPECT_TRUE(prompt.asked().empty());

    // Without the page the box names it.
    Shell bare(ShellServices{prompt, files, dialogs, desktop, io}, ShellOptions{dir, settings});
    EXPECT_FALSE(bare.open_help(0));
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, (dir / help_file_name(bare.language())).string());
}

TEST_F(ShellTest, F1OnABlockOpensItsModuleDocumentElseTheManual) {
    Shell tool(ShellServices{prompt, files, dialogs, desktop, io}, ShellOptions{dir, settings});
    const std::string doc = (dir / (std::string(module_document_prefix(tool.language())) + "gap.pdf")).string();
    std::ofstream(dir / "Modul_hilfe.txt") << "20 gap.pdf\n";
    std::ofstream(doc) << "doc";
    tool.module_help().read_module_help(dir);
    tool.help_key(0, 20);
    ASSERT_FALSE(desktop.opened.empty());
    EXPECT_EQ(desktop.opened.back(), doc);
    // A type without a document: the manual.
    tool.help_key(0, 21);
    EXPECT_EQ(desktop.opened.back().rfind((dir / "DOK").string(), 0), 0u) << desktop.opened.back();
}

} // namespace
} // namespace zm::editor::test
