// The README and the user guide name the menus as the tool shows them: every "A > B > C"
// they print is a path of the menu table of their language.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/editor/doc_menu_paths.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {
namespace {

// A file that cannot be opened gives an empty string, which the caller has to check.
std::string document(const std::string& name) {
    std::ifstream in(std::string(zm::test::source_dir()) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Needs the source tree at run time, since both documents are read from there.
TEST(DocMenuPaths, TheReadmeAndTheGuideNameMenusThatExist) {
    for (const char* name : {"README.md", "docs/USER_GUIDE.md"}) {
        const std::string text = document(name);
        ASSERT_FALSE(text.empty()) << name;
        const auto paths = doc_menu_paths(text);
        // Without a minimum, a scan that found nothing would pass, as the loop below would have
        // nothing to check.
        EXPECT_GE(paths.size(), 3u) << name;
        for (const auto& p : paths) {
            // EXPECT rather than ASSERT, so one run lists each wrong path with its section.
            EXPECT_EQ(p.problem, "") << name << ", " << p.heading << ": " << p.text;
        }
    }
}

// Each case holds exactly one path. When a step fails, the expected path keeps the names matched
// before it: "Device > Communication" leaves {"Device"}, while an unknown first menu leaves it
// empty. The same "Online > Communication" style of text is judged by the German table once the
// marker is set, so the English name fails there.
TEST(DocMenuPaths, APathIsFoundStepByStepInTheLanguageOfItsSection) {
    const struct {
        const char* markdown;
        std::vector<std::string> path;
        bool found;
    } cases[] = {
        {"Online > Project PC -> ZM84 > Engineering writes it.",
         {"Online", "Project PC -> ZM84", "Engineering"},
         true},
        {"(Window > Connecting diagram).", {"Window", "Connecting diagram"}, true},
        {"Online > Verify (F3) says", {"Online", "Verify"}, true},
        {"# Walk\n<!-- menus: German -->\nOnline > Kommunikation: the line",
         {"Online", "Kommunikation"},
         true},
        {"Device > Communication: the line", {"Device"}, false},
        {"(View > Connecting diagram)", {}, false},
        {"# Walk\n<!-- menus: German -->\nOnline > Communication", {"Online"}, false},
        {"Online > Project PC -> ZM84 > Engineering > More",
         {"Online", "Project PC -> ZM84", "Engineering"},
         false},
    };
    for (const auto& c : cases) {
        const auto paths = doc_menu_paths(c.markdown);
        // Must stop the test on a wrong count, because the next lines read paths[0].
        ASSERT_EQ(paths.size(), 1u) << c.markdown;
        EXPECT_EQ(paths[0].path, c.path) << c.markdown;
        // The problem's wording is not compared, only whether there is one.
        EXPECT_EQ(paths[0].problem.empty(), c.found) << c.markdown << ": " << paths[0].problem;
    }
    // Code is no prose: a shell's redirection names no menu.
    EXPECT_TRUE(doc_menu_paths("Run `a > b`.\n\n```\necho x > y\n```\n").empty());
}

} // namespace
} // namespace zm::editor::test
