// The shell with its window, driven through commands, scripted prompts and file dialogs.
#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "platform/ui/qt_prompt.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "tests/editor/shell_fixture.h"
#include "tool/shell/command_hints.h"
#include "tool/shell/version.h"
#include "tool/model/commands.h"
#include "tool/model/block_types.h"
#include "tool/sheet/qt/system_clipboard.h"
#include "platform/os/numbers.h"
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QAbstractButton>
#include <QTimer>
#include <QTest>
#include "tests/support/build_paths.h"

namespace zm::editor::test {
namespace {

using platform::Answer;

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ShellTest, StartWithAQuotedPathOpensIt) {
    const std::string path = file("my plant.edg");
    start("\"" + path + "\"");
    ASSERT_EQ(io.reads, std::vector<std::string>{path});
    EXPECT_EQ(shell->file_name(), path);
    EXPECT_EQ(shell->recent_files()[0], path);
    EXPECT_TRUE(window->windowTitle().endsWith("my plant.edg"));
    EXPECT_EQ(item_text(cmd::kRecent1).toStdString(), path);
}

TEST_F(ShellTest, StartWithoutAFileMakesANewEngineering) {
    start("a.ed");
    EXPECT_TRUE(io.reads.empty());
    EXPECT_EQ(shell->file_name(), "*.edg");
    EXPECT_TRUE(shell->edit_mode());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prompt.asked().empty());
}

// A pipe would hold the start for ever without a window, and "/" or an empty name would
// start empty without a word: each is told as a file that cannot be opened, why in the
// tool's language, and the tool starts with a new engineering.
TEST_F(ShellTest, StartWithWhatIsNoPlainFileSaysWhyAndStartsEmpty) {
    const std::string fifo = file("pipe.edg", false);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string line;
        std::string why;
    } cases[] = {
        {fifo, fifo + ": es ist keine gew\xF6hnliche Datei, sondern ein FIFO, ein Ger\xE4t oder ein Socket"},
        {"/", "/: es ist ein Ordner"},
        {"\"\"", "der Dateiname ist leer"},
    };
    for (const auto& c : cases) {
        prompt.clear();
        start(c.line);
        const int language = shell->model().language;
        ASSERT_EQ(prompt.asked().size(), 1u) << c.line;
        EXPECT_EQ(prompt.asked()[0].caption, platform::load_string(language, 40)) << c.line;
        EXPECT_EQ(prompt.asked()[0].text, std::string(platform::load_string(language, 41)) + "\n" + c.why);
        EXPECT_EQ(shell->file_name(), "*.edg") << c.line;
        EXPECT_EQ(shell->model().tables.block_count, 0) << c.line;
        EXPECT_TRUE(window->isVisible()) << c.line;
        stop();
    }
}

TEST_F(ShellTest, SaveOfANewEngineeringAsksForANameThenSavesThere) {
    start();
    modify();
    const std::string path = file("plant", false);
    files.answer(path);
    run(cmd::kSave);
    EXPECT_EQ(io.writes, std::vector<std::string>{path + ".edg"});
    EXPECT_EQ(shell->file_name(), path + ".edg");
    EXPECT_EQ(shell->recent_files()[0], path + ".edg");
    EXPECT_EQ(shell->model().project.set_project_modified(-1), 0);
    // The next Save writes without asking.
    modify();
    run(cmd::kSave);
    EXPECT_EQ(io.writes.size(), 2u);
    EXPECT_EQ(files.shown().size(), 1u);
}

TEST_F(ShellTest, SaveAsAfterAFailedWriteOffersTheDialogAgain) {
    start();
    io.fail_writes = true;
    files.answer(file("a.edg", false));
    files.answer(std::nullopt);
    modify();
    run(cmd::kSaveAs);
    EXPECT_EQ(files.shown().size(), 2u);
    EXPECT_EQ(shell->file_name(), "*.edg"); // nothing was written: the name stays
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
}

TEST_F(ShellTest, WriteProtectedFileIsNotSaved) {
    const std::string path = file("locked.edg");
    start(path);
    // Refused by its mode whoever runs the tool: root may write any file.
    ::chmod(path.c_str(), 0444);
    modify();
    run(cmd::kSave);
    EXPECT_TRUE(io.writes.empty());
    EXPECT_EQ(boxes_with(std::string(platform::load_string(0, 159))), 1);
    EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
}

// The read-only box of the save-as dialog leaves a write-protected file, which the next
// Save refuses; without it the file stays writable.
TEST_F(ShellTest, SaveAsReadOnlyLeavesAWriteProtectedFile) {
    namespace fs = std::filesystem;
    const auto write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    start();
    for (const bool read_only : {false, true}) {
        const std::string path = file(read_only ? "locked.edg" : "open.edg", false);
        files.answer(path, read_only);
        modify();
        run(cmd::kSaveAs);
        ASSERT_TRUE(files.shown().back().offer_read_only);
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ((fs::status(path).permissions() & write_bits) == fs::perms::none, read_only) << path;
        EXPECT_EQ(shell->file_name(), path);
    }
    const std::size_t writes = io.writes.size();
    modify();
    run(cmd::kSave);
    EXPECT_EQ(io.writes.size(), writes);
    EXPECT_EQ(boxes_with(std::string(platform::load_string(0, 159))), 1);
}

// Another program (another ZMTOOL on the same file) saved since this one read it: Save
// asks first, No leaves that save on disk, Yes writes over it, and the tool's own save is
// no change that asks. A change of the same size whose time reads the same (a file system
// that keeps whole seconds, or a time set back) counts too.
TEST_F(ShellTest, SaveOverAFileChangedOnDiskAsksFirst) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        bool renamed;     // saved as the tool saves: a new file renamed over the name
        bool same_second; // written in place with as many bytes, its time as before
    };
    const timespec whole_second[2] = {{1700000000, 0}, {1700000000, 0}};
    for (const Case c : {Case{"renamed.edg", true, false}, Case{"in_place.edg", false, false},
                         Case{"same_second.edg", false, true}}) {
        const std::string path = file(c.name);
        if (c.same_second) {
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), whole_second, 0), 0);
        }
        if (!shell) {
            start(path);
        } else {
            files.answer(path);
            run(cmd::kOpen);
        }
        const std::size_t dialogs_shown = files.shown().size();
        std::string theirs = slurp(path) + "\r\n";
        if (c.same_second) {
            theirs = slurp(path);
            theirs[theirs.size() / 2] ^= 1;
        }
        const std::string other = c.renamed ? path + ".new" : path;
        std::ofstream(other, std::ios::binary | std::ios::trunc) << theirs;
        if (c.renamed) {
            fs::rename(other, path);
        }
        if (c.same_second) {
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), whole_second, 0), 0);
        }
        const std::string question = platform::format_string(shell->model().language, 4915, path.c_str());
        modify();
        prompt.answer(Answer::no);
        run(cmd::kSave);
        EXPECT_EQ(slurp(path), theirs) << c.name;
        EXPECT_TRUE(io.writes.empty()) << c.name;
        EXPECT_EQ(files.shown().size(), dialogs_shown) << c.name << ": no other name is asked for";
        EXPECT_NE(shell->model().project.set_project_modified(-1), 0) << c.name;
        ASSERT_EQ(prompt.asked().size(), 1u) << c.name;
        EXPECT_EQ(prompt.asked()[0].text, question) << c.name;
        EXPECT_EQ(prompt.asked()[0].buttons, platform::Buttons::yes_no) << c.name;

        prompt.answer(Answer::yes);
        run(cmd::kSave);
        EXPECT_EQ(io.writes, std::vector<std::string>{path}) << c.name;
        EXPECT_NE(slurp(path), theirs) << c.name;
        EXPECT_EQ(shell->model().project.set_project_modified(-1), 0) << c.name;
        modify();
        run(cmd::kSave);
        EXPECT_EQ(io.writes.size(), 2u) << c.name;
        EXPECT_EQ(prompt.asked().size(), 2u) << c.name;
        prompt.clear();
        io.writes.clear();
    }
}

// A drawing larger than the window opens in the survey view only when the settings ask
// for it; opening again starts from the plain view.
TEST_F(ShellTest, StartInSurveySettingTakesEffectOnLoading) {
    start(file("Sample.edg"));
    window->resize(1000, 700);
    window->show();
    auto& m = shell->model();
    m.tables.row(0).x = 6000;
    const std::string wide = file("wide.edg", false);
    ASSERT_TRUE(io.write(m, wide));
    const std::string small = file("Sample.edg");
    auto& view = window->sheet_window()->sheet().view;
    struct Case {
        int setting;
        std::string path;
        int survey;
    };
    const Case cases[] = {{0, wide, 0}, {1, wide, 1}, {1, small, 0}, {1, wide, 1}};
    for (const auto& k : cases) {
        m.settings.set_start_in_survey(k.setting);
        m.project.set_project_modified(0);
        files.answer(k.path);
        run(cmd::kOpen);
        events();
        EXPECT_EQ(shell->file_name(), k.path);
        EXPECT_EQ(view.survey_on, k.survey) << k.setting << " " << k.path;
    }
    // A dropped file too.
    m.settings.set_start_in_survey(1);
    shell->files_dropped({small});
    EXPECT_EQ(view.survey_on, 0);
    shell->files_dropped({wide});
    EXPECT_EQ(view.survey_on, 1);
}

TEST_F(ShellTest, OpenReadsTheChosenFileAndCancelReadsNothing) {
    start();
    const std::string path = file("b.edg");
    files.answer(path);
    run(cmd::kOpen);
    EXPECT_EQ(io.reads, std::vector<std::string>{path});
    EXPECT_EQ(shell->file_name(), path);
    run(cmd::kOpen); // cancelled
    EXPECT_EQ(io.reads.size(), 1u);
    EXPECT_EQ(shell->file_name(), path);
}

TEST_F(ShellTest, SaveFirstQuestionGuardsNewAndOpen) {
    start();
    const std::string path = file("c.edg");
    // Cancel: nothing happens.
    modify();
    prompt.answer(Answer::cancel);
    run(cmd::kOpen);
    EXPECT_TRUE(io.reads.empty());
    EXPECT_EQ(files.shown().size(), 0u);
    // Yes with a save that is cancelled: Open stops too.
    prompt.answer(Answer::yes);
    run(cmd::kOpen);
    EXPECT_TRUE(io.reads.empty());
    // No: the file is opened without saving.
    files.answer(path);
    prompt.answer(Answer::no);
    run(cmd::kOpen);
    EXPECT_EQ(io.reads, std::vector<std::string>{path});
    EXPECT_TRUE(io.writes.empty());
    // New after Yes saves to the current name first.
    modify();
    prompt.answer(Answer::yes);
    run(cmd::kNew);
    EXPECT_EQ(io.writes, std::vector<std::string>{path});
    EXPECT_EQ(shell->file_name(), "*.edg");
}

TEST_F(ShellTest, RecentFilesFollowOpeningAndTheMenu) {
    start();
    std::vector<std::string> paths;
    for (const char* n : {"1.edg", "2.edg", "3.edg", "4.edg", "5.edg"}) {
        paths.push_back(file(n));
        files.answer(paths.back());
        run(cmd::kOpen);
    }
    EXPECT_EQ(shell->recent_files(), (RecentFiles{paths[4], paths[3], paths[2], paths[1]}));
    run(cmd::kRecent3); // paths[2] moves to the top
    EXPECT_EQ(io.reads.back(), paths[2]);
    EXPECT_EQ(shell->recent_files(), (RecentFiles{paths[2], paths[4], paths[3], paths[1]}));
    EXPECT_EQ(item_text(cmd::kRecent1).toStdString(), paths[2]);
    EXPECT_EQ(item_text(cmd::kRecent4).toStdString(), paths[1]);
    // The File popup ends with the four recent files and Exit.
    const auto actions = window->menus().popup(0)->actions();
    ASSERT_GE(actions.size(), 5);
    EXPECT_EQ(actions.back(), window->menus().action(cmd::kExit));
    EXPECT_EQ(actions[actions.size() - 5], window->menus().action(cmd::kRecent1));
}

TEST_F(ShellTest, DroppingSixFilesOpensTheFirstAndKeepsFourInDropOrder) {
    start();
    std::vector<std::string> dropped;
    for (int i = 1; i <= 6; ++i) {
        dropped.push_back(file("drop" + std::to_string(i) + ".edg"));
    }
    // A long name is taken whole.
    dropped[0] = file(std::string(150, 'n') + ".edg");
    shell->files_dropped(dropped);
    EXPECT_EQ(io.reads, std::vector<std::string>{dropped[0]});
    EXPECT_EQ(shell->recent_files(), (RecentFiles{dropped[0], dropped[1], dropped[2], dropped[3]}));
}

struct ExitCase {
    Answer answer;
    bool saved;
    bool ended;
};

class ExitTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, UnsavedChangesAskFirst) {
    const std::string path = file("e.edg");
    start(path);
    modify();
    prompt.answer(GetParam().answer);
    run(cmd::kExit);
    events();
    EXPECT_EQ(io.writes.size(), GetParam().saved ? 1u : 0u);
    EXPECT_EQ(shell->ended(), GetParam().ended);
    EXPECT_EQ(window->program_ended(), GetParam().ended);
    if (!GetParam().ended) {
        // Nothing was torn down: the block server still answers and the change is kept.
        EXPECT_TRUE(window->isVisible());
        EXPECT_GT(shell->model().types.type_count(), 0);
        EXPECT_NE(shell->model().project.set_project_modified(-1), 0);
    }
    EXPECT_EQ(boxes_with(std::string(platform::load_string(0, 173))), 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitTest,
                         ::testing::Values(ExitCase{Answer::yes, true, true}, ExitCase{Answer::no, false, true},
                                           ExitCase{Answer::cancel, false, false}));

TEST_F(ShellTest, ClosingTheWindowAfterAFailedSaveKeepsTheProgram) {
    start();
    modify();
    prompt.answer(Answer::yes); // save first, then the save-as dialog is cancelled
    window->close();
    events();
    EXPECT_FALSE(shell->ended());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ShellTest, SettingsPersistAcrossTwoStarts) {
    const std::string path = file("persist.edg");
    start(path);
    window->apply_placement({0, 50, 800, 750}); // fits the offscreen screen
    shell->set_language_chooser([](int& l) {
        l = 2;
        return 1;
    });
    run(cmd::kLanguage);
    stop();
    EXPECT_NE(read_all(settings).find("language=2"), std::string::npos);

    io.reads.clear();
    start();
    EXPECT_EQ(shell->language(), 2);
    EXPECT_EQ(shell->recent_files()[0], path);
    EXPECT_EQ(shell->stored_rect(), (model::window_rect{0, 50, 800, 750}));
    EXPECT_EQ(window->menus().popup(0)->title(), QString("&Fichier"));
}

// Qt's own buttons speak the tool's language: the save question of a German first start
// on the real message box, then after a switch to French and to English.
TEST_F(ShellTest, TheBoxButtonsSpeakTheToolsLanguage) {
    platform::QtPrompt screen;
    window.reset();
    shell = std::make_unique<Shell>(ShellServices{screen, files, dialogs, desktop, io, &cursors},
                                    ShellOptions{zm::test::bin_dir(), settings});
    window = start_zmtool(*shell, "", false);
    ASSERT_NE(window, nullptr);
    events();
    ASSERT_EQ(shell->language(), 0);
    // The buttons of the question New asks, read once it shows and left with Cancel (the
    // button with the escape role), so that the engineering stays.
    const auto buttons_of_the_question = [&] {
        modify();
        QStringList texts;
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || seen) return;
            seen = true;
            for (QAbstractButton* b : box->buttons()) texts << b->text().remove('&');
            texts.sort();
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        poll.start(20);
        // Inside the application's own loop: a tool an earlier test ended left the
        // application quitting, which would end the box's loop at once.
        QTimer::singleShot(0, [&] {
            run(cmd::kNew);
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        EXPECT_TRUE(seen);
        return texts.join(',');
    };
    EXPECT_EQ(buttons_of_the_question().toStdString(), "Abbrechen,Ja,Nein");
    for (const auto& [language, expected] : {std::pair{2, "Annuler,Non,Oui"}, std::pair{1, "Cancel,No,Yes"}}) {
        shell->set_language_chooser([language](int& l) {
            l = language;
            return 1;
        });
        run(cmd::kLanguage);
        EXPECT_EQ(buttons_of_the_question().toStdString(), expected) << language;
    }
    shell->model().project.set_project_modified(0);
}

// Whatever rectangle the settings file holds, the window with its frame opens on the
// screen, no larger than the screen (here no smaller than the window's least size) and no
// smaller than that.
TEST_F(ShellTest, AStoredWindowRectangleOfAnyNumbersLandsOnTheScreen) {
    const char* const lines[] = {
        "Window=2147483647,2147483647,2147483647,2147483647",
        "Window=-2147483648,-2147483648,2147483647,2147483647", // the widest span there is
        "Window=2147483647,2147483647,-2147483648,-2147483648", // the most negative one
        "Window=0,0,2000000000,2000000000",
        "Window=500,400,100,50",
        "Window=-100000,-100000,-99000,-99000",
    };
    for (const char* line : lines) {
        std::ofstream(settings, std::ios::binary) << "[Settings]\r\n" << line << "\r\n";
        start();
        const QRect screen = window->screen()->availableGeometry();
        const QRect g = window->frameGeometry();
        ASSERT_GE(screen.width(), 800);
        ASSERT_GE(screen.height(), 600);
        EXPECT_TRUE(screen.contains(g.topLeft())) << line;
        EXPECT_LE(g.width(), screen.width()) << line;
        EXPECT_LE(g.height(), screen.height()) << line;
        EXPECT_GE(g.width(), 800) << line;
        EXPECT_GE(g.height(), 600) << line;
        stop();
    }
}

// A settings line the tool cannot take keeps its default, and the user is told which line
// of which file it was, in the language the tool starts in (also one set further down).
TEST_F(ShellTest, SettingsLinesNotTakenAreSaidAtStart) {
    const struct {
        const char* file;
        const char* said; // Windows-1252
    } cases[] = {
        {"[Settings]\r\nlanguage=7\r\nPORT=COM 1 9600 1 0 0\r\n", ":2: language ist nicht 0, 1 oder 2"},
        {"[Settings]\r\nScreenScaling=40\r\nlanguage=1\r\n", ":2: ScreenScaling is not from 50 to 400"},
        {"[Settings]\r\nlanguage=2\r\nScreenScaling=4000\r\n", ":3: ScreenScaling n'est pas entre 50 et 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::ofstream(settings, std::ios::binary) << c.file;
        prompt.clear();
        start();
        EXPECT_EQ(boxes_with(settings.string() + c.said), 1);
        stop();
    }
}

TEST(WindowPlacement, FitsTheRectangleIntoTheScreenItIsOn) {
    struct Case {
        model::window_rect stored;
        QRect screen;
        QRect placed;
    };
    const QRect wide(0, 0, 1920, 1040), right(1920, 0, 1280, 1024), small(0, 0, 640, 480);
    const int max = std::numeric_limits<int>::max(), min = std::numeric_limits<int>::min();
    const Case cases[] = {
        {{100, 100, 900, 700}, wide, {100, 100, 800, 600}}, // as stored
        {{40, 50, 1240, 950}, wide, {40, 50, 1200, 900}},
        {{100, 100, 300, 200}, wide, {100, 100, 800, 600}},     // smaller than the least size
        {{1800, 900, 2800, 1700}, wide, {920, 240, 1000, 800}}, // moved in from the lower right
        {{-5000, -300, -4000, 500}, wide, {0, 0, 1000, 800}},   // and from the upper left
        {{max, max, max, max}, wide, {1120, 440, 800, 600}},
        {{min, min, max, max}, wide, wide},
        {{max, max, min, min}, wide, {1120, 440, 800, 600}},
        {{0, 0, 2000000000, 2000000000}, wide, wide},
        {{100, 100, 900, 700}, right, {1920, 100, 800, 600}}, // onto the second screen
        {{3000, 900, 3500, 1400}, right, {2400, 424, 800, 600}},
        {{100, 100, 900, 700}, small, small}, // a screen smaller than the least size
        {{-50, 20, 300, 200}, small, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placement_on_screen(c.stored, c.screen), c.placed)
            << c.stored.left << "," << c.stored.top << "," << c.stored.right << "," << c.stored.bottom;
    }
}

TEST_F(ShellTest, LanguageSwitchRebuildsMenusToolbarAndStatusBar) {
    start();
    struct Case {
        int language;
        const char* file_popup;
        const char* line;
    } cases[] = {{1, "&File", "COM 1"}, {2, "&Fichier", "COM 1"}, {0, "&Datei", "COM 1"}};
    for (const auto& c : cases) {
        shell->set_language_chooser([&c](int& l) {
            l = c.language;
            return 1;
        });
        run(cmd::kLanguage);
        EXPECT_EQ(shell->language(), c.language);
        EXPECT_EQ(window->menus().popup(0)->title(), QString(c.file_popup));
        EXPECT_EQ(window->status_text(2), QString(c.line));
        EXPECT_EQ(window->toolbar_action(cmd::kNew)->toolTip(),
                  platform::from_1252(platform::load_string(c.language, 160)));
        EXPECT_FALSE(window->toolbar_action(cmd::kDeviceInformation)->toolTip().isEmpty());
        EXPECT_EQ(window->windowTitle(), platform::from_1252(platform::load_string(c.language, 122)));
    }
    // The dialog answering "no change" changes nothing.
    shell->set_language_chooser([](int&) { return 0; });
    run(cmd::kLanguage);
    EXPECT_EQ(shell->language(), 0);
    // The line part names the line from the list of the protocol in use: a line only the
    // other protocol has shows no name.
    struct Line {
        int line;
        bool modbus;
        const char* name;
    };
    for (const Line& c : {Line{9, false, "SIM/ZM84"}, {18, true, "SIM/ZM84"}, {18, false, ""}, {9, true, ""},
                          {41, false, "PROFIBUS 2"}, {60, true, "ETHERNET"}, {60, false, ""}, {61, true, ""}}) {
        shell->model().settings.values().modbus_protocol = c.modbus ? 1 : 0;
        shell->model().link.set_link_parameters(c.line, 9600, 1, "192.168.0.100");
        shell->set_language_chooser([](int& l) {
            l = 0;
            return 1;
        });
        run(cmd::kLanguage); // rebuilds the status bar
        EXPECT_EQ(window->status_text(2), QString(c.name)) << c.line << " " << c.modbus;
    }
}

TEST_F(ShellTest, HoveringAMenuItemShowsItsHintAndSetsItsHelpContext) {
    start();
    for (int c : platform::menu_commands(shell->menu())) {
        if (c == cmd::kPalettePlaceholder) {
            continue;
        }
        if (get_hint_string_id(c) == 0) {
            // Only the block types of the palette have no hint of their own.
            EXPECT_LT(c - cmd::kPaletteFirst, shell->model().types.type_count()) << c;
            continue;
        }
        window->menus().action(c)->hover();
        EXPECT_EQ(window->status_text(0), platform::from_1252(platform::load_string(0, get_hint_string_id(c))))
            << c;
        EXPECT_EQ(shell->menu_help_context(), get_help_context_id(c)) << c;
    }
    // The menu closed: the sheet's own hint, in edit mode the block type to place.
    shell->menu_hover(0);
    const auto& view = window->sheet_window()->sheet().view;
    ASSERT_EQ(view.edit_mode, 1);
    EXPECT_EQ(window->status_text(0), platform::from_1252(shell->model().types.get_type_name(view.insert_type)));
}

TEST_F(ShellTest, EveryCommandReachesItsHandler) {
    start();
    for (int c : Shell::known_commands()) {
        if (c == cmd::kExit || c == cmd::kContextMenu) {
            continue;
        }
        prompt.clear();
        const Handled h = run(c);
        EXPECT_NE(h, Handled::ignored) << c;
        if (h == Handled::not_available) {
            ASSERT_EQ(prompt.asked().size(), 1u) << c;
            const std::string notice(platform::load_string(shell->language(), 4900).substr(2));
            EXPECT_NE(prompt.asked()[0].text.find(notice), std::string::npos) << c;
        }
    }
    prompt.clear();
    EXPECT_EQ(run(4321), Handled::ignored);
    EXPECT_TRUE(prompt.asked().empty());
}

TEST_F(ShellTest, NotAvailableAreTheCommandsNoModuleRegistered) {
    // The commands whose modules are not built yet: none. A command that loses its module
    // would show up here.
    std::vector<int> expected = {};
    std::sort(expected.begin(), expected.end());
    const auto unregistered = [](const Shell& s) {
        auto list = s.not_available_commands();
        std::sort(list.begin(), list.end());
        return list;
    };
    // The same before and after the sheet window registered its commands.
    const Shell bare(ShellServices{prompt, files, dialogs, desktop, io}, ShellOptions{zm::test::bin_dir(), settings});
    EXPECT_EQ(unregistered(bare), expected);
    start();
    EXPECT_EQ(unregistered(*shell), expected);
    for (int c : Shell::known_commands()) {
        if (c == cmd::kExit || c == cmd::kContextMenu) {
            continue;
        }
        prompt.clear();
        const bool listed = std::binary_search(expected.begin(), expected.end(), c);
        EXPECT_EQ(run(c) == Handled::not_available, listed) << c;
    }
}

TEST_F(ShellTest, PaletteMenusComeFromTheBlockServer) {
    start();
    QMenu* functions = window->menus().popup(2);
    QMenu* fixed = window->menus().popup(3);
    ASSERT_NE(functions, nullptr);
    ASSERT_NE(fixed, nullptr);
    EXPECT_GT(functions->actions().size(), 1);
    // The fixed functions end with the Add text item.
    QAction* add = window->menus().action(cmd::kAddText);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), platform::from_1252(platform::load_string(0, 4051)));
    // A toolbar insert shortcut is a palette command of its fixed function.
    prompt.clear();
    EXPECT_EQ(run(2051), Handled::done);
    EXPECT_EQ(window->sheet_window()->sheet().view.insert_type, shell->model().types.get_type_index(130));
    EXPECT_TRUE(window->sheet_window()->editor().placement_pending);
}

// Palette items of the block server's types show their symbols: on white, with the
// yellow marker laid over the type chosen for insertion and the blue one over the
// highlighted item, both with exclusive or (white becomes the inverse colour).
TEST_F(ShellTest, PaletteItemsShowTheSymbolsAndTheMarkers) {
    start();
    auto& types = shell->model().types;
    const int gap = types.get_type_index(20);
    const int other = types.get_type_index(1);
    ASSERT_GE(gap, 0);
    ASSERT_GE(other, 0);
    QAction* item = window->menus().action(cmd::kPaletteFirst + gap);
    ASSERT_NE(item, nullptr);
    QMenu* group = qobject_cast<QMenu*>(item->parent());
    ASSERT_NE(group, nullptr);
    const auto image = [&](QIcon::Mode mode) {
        const QIcon icon = item->icon();
        const QSize size = icon.availableSizes(mode).value(0);
        return icon.pixmap(size, mode).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto xored = [](QRgb a, QRgb b) { return (a ^ b) & 0xFFFFFF; };
    ASSERT_EQ(run(cmd::kPaletteFirst + other), Handled::done);
    emit group->aboutToShow();
    ASSERT_FALSE(item->icon().isNull());
    const QImage plain = image(QIcon::Normal);
    const QImage highlighted = image(QIcon::Active);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.pixel(plain.width() - 1, plain.height() - 1) & 0xFFFFFF, 0xFFFFFFu) << "on white";
    ASSERT_EQ(run(cmd::kPaletteFirst + gap), Handled::done);
    emit group->aboutToShow();
    const QImage current = image(QIcon::Normal);
    const QImage both = image(QIcon::Active);
    ASSERT_EQ(current.size(), plain.size());
    for (const QPoint p : {QPoint(0, 0), QPoint(plain.width() / 2, plain.height() / 2),
                           QPoint(plain.width() - 1, plain.height() - 1)}) {
        EXPECT_EQ(xored(plain.pixel(p), highlighted.pixel(p)), 0x0080FFu) << "BM_BLAU";
        EXPECT_EQ(xored(plain.pixel(p), current.pixel(p)), 0xFFFF00u) << "BM_GELB";
        EXPECT_EQ(xored(current.pixel(p), both.pixel(p)), 0x0080FFu) << "both";
    }
    // The fixed functions keep their names.
    QAction* fixed = window->menus().action(cmd::kPaletteFirst + types.get_type_index(130));
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->icon().isNull());
    EXPECT_FALSE(fixed->text().isEmpty());
}

// A menu item under the pointer ends placement; over a palette item the block commands
// gray and F1 helps with that item's type.
TEST_F(ShellTest, SelectingAMenuItemLeavesPlacementAndAPaletteItemChoosesTheHelp) {
    std::ofstream(dir / "Modul_hilfe.txt") << "20 gap.pdf\n1 ainp.pdf\n";
    start(file("Sample.edg"));
    shell->module_help().read_module_help(dir);
    run(cmd::kEdit);
    auto& types = shell->model().types;
    auto& editor = window->sheet_window()->editor();
    const std::string prefix = (std::filesystem::path(zm::test::bin_dir()) / module_document_prefix(shell->language())).string();
    ASSERT_EQ(run(cmd::kPaletteFirst + types.get_type_index(1)), Handled::done);
    ASSERT_TRUE(editor.placement_pending);
    // Any item: placement ends, a selected block stays selected.
    shell->model().tables.current_block_row = 0;
    editor.block_selected = true;
    editor.block_clicked = true;
    window->menus().action(cmd::kSave)->hover();
    EXPECT_FALSE(editor.placement_pending);
    EXPECT_TRUE(editor.block_selected);
    // A palette item: the block commands gray, F1 helps with its type.
    shell->refresh_menus();
    ASSERT_TRUE(window->menus().action(cmd::kParameterDialog)->isEnabled());
    window->menus().action(cmd::kPaletteFirst + types.get_type_index(20))->hover();
    EXPECT_FALSE(editor.block_selected);
    for (const int c : {cmd::kParameterDialog, cmd::kCopyParameterSet, cmd::kDelete, cmd::kWriteBlock}) {
        const QAction* a = window->menus().action(c);
        EXPECT_TRUE(a == nullptr || !a->isEnabled()) << c;
    }
    EXPECT_EQ(shell->menu_help_context(), 0);
    // The document is tried first (the manual follows, since the test has no document).
    const auto f1_opens = [&] {
        const std::size_t before = desktop.opened.size();
        shell->help_key(-1, 0);
        return before < desktop.opened.size() ? desktop.opened[before] : std::string();
    };
    EXPECT_EQ(f1_opens(), prefix + "gap.pdf");
    window->menus().action(cmd::kPaletteFirst + types.get_type_index(1))->hover();
    EXPECT_EQ(f1_opens(), prefix + "ainp.pdf");
    // A fixed function's item: its help context.
    window->menus().action(cmd::kPaletteFirst + types.get_type_index(130))->hover();
    EXPECT_EQ(shell->menu_help_context(), 1130);

    // The key itself, pressed while the palette menu is open over the window.
    window->show();
    QAction* gap = window->menus().action(cmd::kPaletteFirst + types.get_type_index(20));
    auto* group = qobject_cast<QMenu*>(gap->parent());
    ASSERT_NE(group, nullptr);
    group->popup(window->mapToGlobal(QPoint(20, 20)));
    events();
    group->setActiveAction(gap);
    const std::size_t before = desktop.opened.size();
    QTest::keyClick(group, Qt::Key_F1);
    ASSERT_GT(desktop.opened.size(), before);
    EXPECT_EQ(desktop.opened[before], prefix + "gap.pdf");
    group->close();
}

// Each palette item is as tall as its own block symbol (and a pixel), not as the tallest
// symbol of the block server; items of small symbols keep the height of a text row.
TEST_F(ShellTest, PaletteItemsTakeTheirOwnSymbolsHeight) {
    start();
    window->show();
    QMenu* functions = window->menus().popup(2);
    ASSERT_NE(functions, nullptr);
    const int row = 2 * functions->fontMetrics().height();
    int tallest = 0, measured = 0, fitted = 0;
    std::set<int> heights;
    for (QAction* entry : functions->actions()) {
        QMenu* group = entry->menu();
        if (group == nullptr) continue;
        group->popup(window->mapToGlobal(QPoint(20, 20)));
        events();
        for (QAction* item : group->actions()) {
            if (!item->property("owner_drawn").toBool()) continue;
            ASSERT_FALSE(item->icon().availableSizes().isEmpty()) << item->text().toStdString();
            const QSize symbol = item->icon().availableSizes().first();
            const int height = group->actionGeometry(item).height();
            tallest = std::max(tallest, symbol.height());
            heights.insert(height);
            ++measured;
            EXPECT_GE(height, symbol.height() + 1) << item->text().toStdString();
            // Where the symbol is taller than a text row, the item is exactly its height.
            if (symbol.height() + 1 > row) {
                ++fitted;
                EXPECT_EQ(height, symbol.height() + 1) << item->text().toStdString();
            } else {
                EXPECT_LE(height, row) << item->text().toStdString();
            }
        }
        group->close();
        events();
    }
    ASSERT_GT(measured, 20);
    EXPECT_GT(fitted, 0);
    EXPECT_GT(heights.size(), 3u) << "the items are of one height";
    EXPECT_LT(*heights.begin(), tallest);
}

// The desktop's clipboard may have been filled by another program: Paste follows it when
// the window is activated.
TEST_F(ShellTest, PasteIsEnabledWhenTheWindowIsActivatedWithAPartOnTheClipboard) {
    start(file("Sample.edg"));
    auto& clip = window->sheet_window()->clipboard();
    clip.reset_clipboard_part();
    ASSERT_TRUE(clip.add_block_to_part(0, 0, 0));
    SystemClipboard desktop_clipboard;
    ASSERT_EQ(clip.copy_part_to_clipboard(desktop_clipboard), 0);
    const auto activate = [&] {
        QEvent e(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &e);
    };
    window->enable_item(cmd::kPaste, false);
    activate();
    EXPECT_TRUE(window->menus().action(cmd::kPaste)->isEnabled());
    QGuiApplication::clipboard()->setText("nothing of an engineering");
    window->enable_item(cmd::kPaste, false);
    activate();
    EXPECT_FALSE(window->menus().action(cmd::kPaste)->isEnabled());
}

// The status line names the device type itself.
TEST_F(ShellTest, StatusLineTellsTheDeviceTypesApart) {
    start();
    shell->set_language_chooser([](int& l) {
        l = 0;
        return 1;
    });
    for (const auto& [type, name] : {std::pair{6, "ZM84-2"}, {7, "ZM84-2 Datalogger"}}) {
        auto d = shell->model().device.get_device_fields();
        d.gg = type;
        shell->model().device.set_device(d);
        run(cmd::kLanguage); // rebuilds the status bar
        EXPECT_EQ(window->status_text(3), QString(name)) << type;
    }
    // No device was logged in: closing says nothing of it.
    stop();
    EXPECT_EQ(boxes_with(std::string(platform::load_string(shell->language(), 270))), 0);
}

TEST_F(ShellTest, MessageWindowShowsHidesAndStoresTheToolbar) {
    start();
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::not_created);
    EXPECT_FALSE(window->menus().action(cmd::kError)->isEnabled());
    shell->hide_message_window(); // nothing to hide yet
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::not_created);

    shell->show_messages("Error in connection from 100 to 101");
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::shown);
    EXPECT_TRUE(window->message_pane()->isVisible());
    EXPECT_EQ(window->message_pane()->toPlainText(), QString("Error in connection from 100 to 101"));
    EXPECT_TRUE(window->menus().action(cmd::kError)->isChecked());
    EXPECT_FALSE(window->toolbar_action(cmd::kNew)->isEnabled());

    run(cmd::kError);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::hidden);
    EXPECT_FALSE(window->message_pane()->isVisible());
    EXPECT_TRUE(window->toolbar_action(cmd::kNew)->isEnabled());
    EXPECT_TRUE(window->menus().action(cmd::kError)->isEnabled());
    EXPECT_FALSE(window->menus().action(cmd::kError)->isChecked());

    shell->set_message_window_text("");
    EXPECT_EQ(window->message_pane()->toPlainText(), QString("-----"));
}

TEST_F(ShellTest, InfoBoxShowsTheVersion) {
    start();
    run(100);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].id, 5003);
    EXPECT_EQ(dialogs.shown()[0].texts.at(1024).rfind("Version ", 0), 0u);
    EXPECT_NE(dialogs.shown()[0].texts.at(1024).find(std::to_string(ZM_VERSION_MAJOR_TEST)), std::string::npos);
    EXPECT_EQ(dialogs.shown()[0].result, 1);
}

TEST_F(ShellTest, AManualThatCannotBeOpenedIsReportedOnce) {
    start();
    EXPECT_FALSE(window->menus().action(cmd::kManual)->isEnabled());
    run(cmd::kManual);
    run(cmd::kManual);
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_NE(desktop.opened[0].find("/DOK/ZM84-2bag.pdf"), std::string::npos);
    EXPECT_EQ(boxes_with("ZM84-2bag.pdf"), 1);
}

TEST_F(ShellTest, ManualFromTheSettingsIsUsedUnchanged) {
    const std::string manual = file("handbook.pdf");
    start();
    stop();
    {
        std::ofstream(settings, std::ios::app) << "MANUAL_PATH=" << manual << "\r\n";
    }
    start();
    EXPECT_TRUE(window->menus().action(cmd::kManual)->isEnabled());
    run(cmd::kManual);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{manual});
    EXPECT_TRUE(prompt.asked().empty());
}

// The check after loading: an engineering beyond the device memory is reported under
// the word for memory; an overloaded slice is the download's matter.
TEST_F(ShellTest, LoadCheckReportsMemoryBeyondTheDeviceAndHidesWhenFine) {
    start();
    auto& m = shell->model();
    int costly = 0;
    for (int i = 0; i < m.types.type_count(); ++i) {
        if (m.types.type_cost(i) > m.types.type_cost(costly) && m.types.resource_id(m.types.get_block_type_of_index(i)) == 0) {
            costly = i;
        }
    }
    ASSERT_GT(m.types.type_cost(costly), 0.5f);
    m.types.set_function_run_time(m.types.get_block_type_of_index(costly), 6000, 0); // 60 % of a slice
    for (int number = 100; model::memory_figure(m) <= 100.0 && number < 1000; ++number) {
        const int row = m.project.append_block_row(costly);
        ASSERT_GE(row, 0);
        model::fill_block_defaults(m, row);
        m.tables.row(row).block_number = number;
        m.tables.row(row).sample_code = 11;
        m.tables.row(row).value_slot = -2;
    }
    const double figure = model::memory_figure(m);
    run(cmd::kCheckLoad);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::shown);
    const std::string word(platform::load_string(shell->language(), 70));
    const std::string line = platform::format_c("%s=%.1f%% >100%%", word.c_str(), figure);
    const std::string pane = window->message_pane()->toPlainText().toStdString();
    EXPECT_NE(pane.find(line), std::string::npos) << pane;
    EXPECT_EQ(pane.find(std::string(platform::load_string(shell->language(), 141))), std::string::npos) << pane;
    // Within the memory, and the slices overloaded: nothing to report.
    while (m.tables.block_count > 2) {
        m.tables.block_count -= 1;
    }
    run(cmd::kCheckLoad);
    EXPECT_EQ(shell->message_window_state(), MessageWindowState::hidden);
}

// While a transfer keeps the window busy, the window itself takes no input: Escape is noted
// for the transfer's loops, a menu does not open, the close button is refused. A box shown
// meanwhile takes its click.
TEST_F(ShellTest, ABusyWindowNotesEscapeAndDropsOtherInputButItsBoxesAreAnswered) {
    start();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->set_busy(true);
    EXPECT_FALSE(window->escape_pressed());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->escape_pressed());
    EXPECT_FALSE(window->escape_pressed()); // told once

    QMenuBar* bar = window->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().front()).center());
    events();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    QCloseEvent close;
    QApplication::sendEvent(window->windowHandle(), &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(shell->ended());

    QMessageBox box(QMessageBox::Information, "busy", "a question", QMessageBox::Ok | QMessageBox::Cancel, window.get());
    box.setWindowModality(Qt::WindowModal);
    // Inside the application's own loop: an earlier test that ended the tool left the
    // application quitting, which would end the box's loop at once.
    int answer = -1;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, &box, [&box] { QTest::mouseClick(box.button(QMessageBox::Cancel), Qt::LeftButton); });
        // Should the click be dropped, the box goes by itself, later, with the other answer.
        QTimer::singleShot(30000, &box, [&box] { box.hide(); });
        answer = box.exec();
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    EXPECT_EQ(answer, QMessageBox::Cancel);
    EXPECT_FALSE(window->escape_pressed());
    window->set_busy(false);
}

} // namespace
} // namespace zm::editor::test
