// The shell's tables and small services, without a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/ui/dialog.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/shell/command_hints.h"
#include "tool/shell/drawing_frame.h"
#include "tool/shell/message_list.h"
#include "tool/shell/recent_files.h"
#include "tool/shell/shell.h"
#include "tool/shell/ui_tables.h"
#include "tool/shell/version.h"
#include "tests/support/build_paths.h"

namespace zm::editor {
namespace {

// Four menu commands, 504 and 527 to 529, share the one hint 284. A command in neither table, like
// 4321, or the command 0, answers hint 0 and help context 999, so 0 stands for "no hint" and 999
// for the default help page. The command 999 is an ordinary one with its own hint 39 and help 200.
TEST(CommandHints, TablesAnswerTheirCommandsAndDefaults) {
    struct Case {
        int command, hint, help;
    } cases[] = {
        {103, 160, 201}, {504, 284, 999}, {527, 284, 999}, {528, 284, 999}, {529, 284, 999}, {21, 313, 999},
        {999, 39, 200},  {2109, 4909, 999}, {127, 4054, 999}, {547, 363, 141}, {517, 165, 106}, {4321, 0, 999}, {0, 0, 999},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_hint_string_id(c.command), c.hint) << c.command;
        EXPECT_EQ(get_help_context_id(c.command), c.help) << c.command;
    }
}

// Every menu command of every language has a hint in every language, and no menu text
// is missing; the three menus have one structure.
TEST(MainMenu, EveryLanguageHasEveryTextAndHint) {
    // Language 1, English, is the yardstick: the German (0) and French (2) menus must give an
    // equal command list.
    const auto reference = platform::menu_commands(main_menu_template(1));
    for (int language = 0; language < 3; ++language) {
        const auto menu = main_menu_template(language);
        EXPECT_EQ(platform::menu_commands(menu), reference) << language;
        // The lambda calls itself for nested popups, which needs a name already declared with a
        // full type; with plain auto it could not refer to walk inside its own initializer.
        std::function<void(const std::vector<platform::MenuItem>&)> walk = [&](const auto& items) {
            for (const auto& item : items) {
                if (item.kind == platform::MenuItem::Kind::popup) {
                    EXPECT_FALSE(item.text.empty()) << "popup in language " << language;
                    walk(item.items);
                    continue;
                }
                // The skip comes before both checks, so command 206 is held to neither a text nor
                // a hint.
                if (item.command == 206) {
                    continue; // the palette placeholders are empty by design
                }
                EXPECT_FALSE(item.text.empty()) << item.command << " in language " << language;
                // The hint id does not depend on the language, only the string loaded for it does.
                // Hence two checks: the id must not be the "no hint" value 0, and this language
                // must have a text under it.
                const int hint = get_hint_string_id(item.command);
                EXPECT_NE(hint, 0) << item.command;
                EXPECT_FALSE(platform::load_string(language, hint).empty()) << item.command << " " << language;
            }
        };
        walk(menu);
    }
    // Checked by id, so they are covered whether or not the template lists them.
    const std::set<int> recent = {504, 527, 528, 529};
    for (int c : recent) {
        EXPECT_NE(get_hint_string_id(c), 0);
    }
}

// The size is asserted, not just expected, because en[0] is read right after it.
TEST(MainMenu, TopLevelPopupsAndInitialGrayedItems) {
    const auto en = main_menu_template(1);
    ASSERT_EQ(en.size(), 9u);
    EXPECT_EQ(en[0].text, "&File");
    EXPECT_EQ(main_menu_template(0)[0].text, "&Datei");
    EXPECT_EQ(main_menu_template(2)[0].text, "&Fichier");
    // Delete is grayed in the English and French templates only.
    EXPECT_TRUE(platform::find_command(en, 1)->grayed);
    EXPECT_FALSE(platform::find_command(main_menu_template(0), 1)->grayed);
    EXPECT_TRUE(platform::find_command(main_menu_template(2), 1)->grayed);
    EXPECT_TRUE(platform::find_command(en, 17)->grayed);
    // The text is in a single-byte encoding: 0xD6 is the capital O umlaut in Latin-1, not UTF-8.
    // The ampersand also ends the hex escape; an f directly after \xD6 would be read as another
    // hex digit.
    EXPECT_EQ(platform::find_command(main_menu_template(0), 508)->text, "\xD6&ffnen\tStrg+O");
}

// The newest file stands first. A known path moves to the front, the entries before it shift down
// by one and those behind it stay. A pattern such as "*.edg" leaves the list as it was.
TEST(RecentFiles, OrderAndLimit) {
    struct Case {
        const char* path;
        RecentFiles expected;
    } cases[] = {
        {"e", {"e", "a", "b", "c"}}, // new: the last drops out
        {"c", {"c", "a", "b", "d"}}, // third moves up, fourth stays
        {"b", {"b", "a", "c", "d"}},
        {"d", {"d", "a", "b", "c"}},
        {"a", {"a", "b", "c", "d"}}, // already first
        {"*.edg", {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        // A fresh list for each case, since the update changes it in place.
        RecentFiles r{"a", "b", "c", "d"};
        update_recent_files(r, c.path);
        EXPECT_EQ(r, c.expected) << c.path;
    }
}

// The four characters of "a.ed" are too few and the five of "a.edg" are enough. Quotes go even
// when the closing one is missing, and blanks inside them stay.
TEST(CommandLine, ShortLinesAreNoFileAndQuotesGo) {
    EXPECT_FALSE(command_line_file(""));
    EXPECT_FALSE(command_line_file("a.ed"));
    EXPECT_EQ(command_line_file("a.edg"), "a.edg");
    EXPECT_EQ(command_line_file("\"/tmp/my plant.edg\""), "/tmp/my plant.edg");
    EXPECT_EQ(command_line_file("\"/tmp/x.edg"), "/tmp/x.edg");
    // There is an upper limit as well: an overlong line yields no file instead of a shortened
    // path.
    EXPECT_FALSE(command_line_file(std::string(5000, 'a')));
}

// The flag picks the three-part number over the short service release form. With a last number of
// 0 the short form is not used: the text is the three-part number marked Beta.
TEST(Version, TextForms) {
    EXPECT_EQ(program_version_text({7, 1, 107, 1}, false), "7.1 SR1");
    EXPECT_EQ(program_version_text({7, 1, 107, 1}, true), "7.1.107");
    EXPECT_EQ(program_version_text({7, 1, 107, 0}, false), "7.1.107 Beta");
}

TEST(Manual, PathByLineAndLanguageOrTheSetting) {
    EXPECT_EQ(manual_path("", "/opt/zm", 1, 2), std::filesystem::path("/opt/zm/DOK/ZM84-1baf.pdf"));
    EXPECT_EQ(manual_path("", "/opt/zm", 2, 0), std::filesystem::path("/opt/zm/DOK/ZM84-2bag.pdf"));
    EXPECT_EQ(manual_path("", "/opt/zm", 7, 1), std::filesystem::path("/opt/zm/DOK/ZM84bae.pdf"));
    EXPECT_EQ(manual_path("/srv/manual.pdf", "/opt/zm", 1, 2), std::filesystem::path("/srv/manual.pdf"));
    EXPECT_EQ(help_file_name(2), "ZMTOOLF.html");
    EXPECT_STREQ(module_document_prefix(1), "e_");
}

// Fifty pairs go in and 98 entries remain. The first is still 100 and the last is 200 + 48 = 248,
// so a full list drops the newcomer, not its oldest pair.
TEST(MessageList, KeepsFortyNinePairs) {
    MessageList list;
    for (int i = 0; i < 50; ++i) {
        list.add_pair(100 + i, 200 + i);
    }
    EXPECT_EQ(list.count(), 98);
    EXPECT_EQ(list.at(0), 100);
    EXPECT_EQ(list.at(97), 248);
    list.clear();
    EXPECT_EQ(list.count(), 0);
}

// Blanks around a number are accepted. Trailing letters, an empty text and a number too large for
// an int all give 0 with ok false, so only ok tells them from a real 0.
TEST(DialogControls, ValuesAreWholeNumbersOnly) {
    platform::DialogTemplate t{1, "t", 10, 10, {{platform::ControlKind::edit, 1000, "", 0, 0, 1, 1}}};
    platform::FakeDialogControls c(t);
    bool ok = false;
    for (const auto& [text, value, good] : std::vector<std::tuple<std::string, int, bool>>{
             {" 42 ", 42, true}, {"-7", -7, true}, {"4x", 0, false}, {"", 0, false}, {"99999999999", 0, false}}) {
        c.set_text(1000, text);
        EXPECT_EQ(c.value(1000, &ok), value) << text;
        EXPECT_EQ(ok, good) << text;
    }
}

TEST(Accelerators, EveryKeyOnce) {
    std::set<std::pair<int, bool>> keys;
    for (const auto& a : kMainAccelerators) {
        // Letters keep their character code, 79 for O, and named keys start at 1000, so the two
        // kinds do not collide in one set. Ctrl is part of the entry: a key with and without it
        // counts as two.
        const int key = a.key == AccelKey::letter ? a.letter : 1000 + static_cast<int>(a.key);
        EXPECT_TRUE(keys.insert({key, a.ctrl}).second) << key;
    }
}

} // namespace
} // namespace zm::editor

TEST(EditMenu, StatesFollowTheSelection) {
    using zm::editor::edit_menu_states;
    using zm::editor::SheetSelection;
    // Items: Undo Cut Copy CopySet Paste PasteSet Delete Rename Parameters Number Timing Standard.
    const auto states = [](std::string_view bits) {
        // Each string needs all twelve characters, one per item in the order above, as the loop
        // reads them without a length check.
        std::array<bool, 12> on{};
        for (std::size_t i = 0; i < 12; ++i) {
            on[i] = bits[i] == '1';
        }
        return on;
    };
    // The plain block the cases start from. Each lambda changes its own copy, so this one stays
    // locked and offline.
    SheetSelection block;
    block.block_clicked = true;
    block.block_number = 150;
    block.insert_block_type = 90;
    struct Case {
        const char* what;
        SheetSelection sel;
        const char* expected;
    } cases[] = {
        {"nothing, locked", {}, "000000000000"},
        {"nothing, editing", {.edit_mode = true}, "100010000000"},
        {"a block, locked", block, "000101001010"},
        {"a block, editing",
         [&] {
             auto s = block;
             s.edit_mode = true;
             return s;
         }(),
         "111111111110"},
        {"a block, online",
         [&] {
             // Online outweighs edit mode: the result equals the locked block's, leaving CopySet,
             // PasteSet, Parameters and Timing.
             auto s = block;
             s.edit_mode = s.online = true;
             return s;
         }(),
         "000101001010"},
        {"a connection", {.edit_mode = true, .connection_selected = true}, "100000100001"},
        // The survey view copies the marked part, and deletes the marked blocks only where
        // the sheet would delete: in edit mode, the debug view off.
        {"survey, locked", {.survey = true}, "001000000000"},
        {"survey, editing", {.survey = true, .edit_mode = true}, "101010100000"},
        {"survey, a block, online",
         [&] {
             auto s = block;
             s.survey = s.edit_mode = s.online = true;
             return s;
         }(),
         "001101001010"},
        {"a text, editing", {.edit_mode = true, .text_selected = true}, "100000110000"},
        {"a text, locked", {.text_selected = true}, "100000010000"},
        {"device block 97",
         [&] {
             // Compared with the plain block in edit mode, Rename, Number and Timing are gone.
             auto s = block;
             s.edit_mode = true;
             s.block_number = 97;
             return s;
         }(),
         "111111101000"},
        {"I/O block 61",
         [&] {
             auto s = block;
             s.edit_mode = true;
             s.block_number = 61;
             return s;
         }(),
         "111111111100"},
        {"a variable",
         [&] {
             auto s = block;
             s.edit_mode = true;
             s.block_number = 2300;
             s.insert_block_type = 132;
             return s;
         }(),
         "111111111000"},
        {"a display",
         [&] {
             // Same number as the variable above; only the type, 130 instead of 132, takes Rename
             // away as well.
             auto s = block;
             s.edit_mode = true;
             s.block_number = 2300;
             s.insert_block_type = 130;
             return s;
         }(),
         "111111101000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(edit_menu_states(c.sel), states(c.expected)) << c.what;
    }
}

TEST(DrawingFrame, EachLanguageHasItsFileAndAMissingOneIsSaid) {
    namespace fs = std::filesystem;
    using zm::editor::drawing_frame_path;
    using zm::editor::load_drawing_frame;
    EXPECT_EQ(drawing_frame_path("/p", 1).filename(), "FramexE.emf");
    EXPECT_EQ(drawing_frame_path("/p", 2).filename(), "FramexF.emf");
    EXPECT_EQ(drawing_frame_path("/p", 0).filename(), "FramexG.emf");
    // An unknown language falls back to the German frame.
    EXPECT_EQ(drawing_frame_path("/p", 7).filename(), "FramexG.emf");

    zm::platform::ScriptedPrompt prompt;
    // Loads the real French frame from the build's program directory, so the file must be there.
    // Success asks nothing.
    EXPECT_TRUE(load_drawing_frame(zm::test::bin_dir(), 2, prompt));
    EXPECT_TRUE(prompt.asked().empty());

    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("zm_frame_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    EXPECT_FALSE(load_drawing_frame(dir, 1, prompt));
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].caption, "Frame ERROR");
    EXPECT_EQ(prompt.asked()[0].text, (dir / "FramexE.emf").string());
    // A file that is no metafile: the format box, then the same box.
    std::ofstream(dir / "FramexG.emf") << "not a metafile";
    // The stream above was a temporary, so the file is already written and closed here. Clearing
    // forgets the first box, and the count below covers this load alone.
    prompt.clear();
    EXPECT_FALSE(load_drawing_frame(dir, 0, prompt));
    ASSERT_EQ(prompt.asked().size(), 2u);
    EXPECT_EQ(prompt.asked()[0].caption, "EMF_Format-Error");
    fs::remove_all(dir);
}
