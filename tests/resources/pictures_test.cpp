// The shipped frames and bitmaps and the generated block symbols, read back by our own
// readers and converted by independent ones (emf2svg-conv, LibreOffice).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/draw/dib.h"
#include "platform/draw/metafile.h"
#include "tests/support/build_paths.h"
#include "tests/support/kept_environment.h"
#include "tests/support/shell_word.h"

namespace fs = std::filesystem;
using namespace zm::platform;

namespace {

const fs::path kBin = zm::test::bin_dir();
const fs::path kSymbols = fs::path(zm::test::bin_dir()).parent_path() / "symbols";

std::vector<fs::path> metafiles() {
    std::vector<fs::path> v = {kBin / "FramexG.emf", kBin / "FramexE.emf", kBin / "FramexF.emf"};
    for (const auto& e : fs::directory_iterator(kSymbols)) {
        if (e.path().extension() == ".emf") {
            v.push_back(e.path());
        }
    }
    return v;
}

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A private folder per run, so runs side by side never share one; removed at the end.
struct Scratch {
    explicit Scratch(const char* name) {
        std::string pattern = (fs::path(testing::TempDir()) / (std::string(name) + ".XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a scratch folder for " << name;
        }
        dir = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

// The box of the dark pixels of a picture.
QRect dark_box(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 160) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

} // namespace

TEST(Pictures, ShippedFilesReadBack) {
    const auto all = metafiles();
    EXPECT_GT(all.size(), 100u);
    for (const auto& path : all) {
        std::string error;
        const auto m = EnhancedMetafile::load_file(path, &error);
        ASSERT_TRUE(m) << error;
        EXPECT_GT(m->bounds().right, 0) << path;
        EXPECT_FALSE(m->frame().empty()) << path;
    }
    const auto frame = EnhancedMetafile::load_file(kBin / "FramexE.emf");
    EXPECT_EQ(frame->frame_pixels(), (Rect{0, 0, 1188, 840})); // A4 landscape
    for (const char* name : {"Bild1.bmp", "Bild2.bmp", "BM_GELB.bmp", "BM_BLAU.bmp", "BM_KNOPF.bmp"}) {
        EXPECT_TRUE(open_dib_file(kBin / name)) << name;
    }
    const auto splash = open_dib_file(kBin / "BM_START_NEU.bmp");
    ASSERT_TRUE(splash);
    EXPECT_GE(splash->header.width, 350); // narrower or lower shows no splash
    EXPECT_GE(splash->header.height, 250);
    const auto yellow = dib_to_bitmap(*open_dib_file(kBin / "BM_GELB.bmp"));
    EXPECT_EQ(yellow.at(yellow.width / 2, yellow.height / 2), 0xFFFFFF00u);
}

TEST(Pictures, ConvertWithEmf2svg) {
    if (!have("emf2svg-conv")) {
        GTEST_SKIP() << "emf2svg-conv not installed";
    }
    const Scratch scratch("zm_emf2svg");
    const fs::path& dir = scratch.dir;
    for (const auto& path : metafiles()) {
        const fs::path svg = dir / (path.stem().string() + ".svg");
        const std::string cmd = "emf2svg-conv -i " + zm::test::shell_word(path.string()) + " -o " +
                                zm::test::shell_word(svg.string()) + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << path;
        std::ifstream in(svg);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        EXPECT_NE(s.find("<svg"), std::string::npos) << path;
        EXPECT_NE(s.find("<path"), std::string::npos) << path; // the lines came through
        EXPECT_NE(s.find("font-family=\"Arial\""), std::string::npos) << path;
    }
}

// The connection diagram's page pictures: every one converts, and the page texts are
// text, not outlines.
TEST(Pictures, DiagramPicturesConvertWithEmf2svg) {
    if (!have("emf2svg-conv")) {
        GTEST_SKIP() << "emf2svg-conv not installed";
    }
    const Scratch scratch("zm_emf2svg_diagram");
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(kBin / "diagram")) {
        if (e.path().extension() != ".emf") {
            continue;
        }
        ++pictures;
        const fs::path svg = scratch.dir / (e.path().stem().string() + ".svg");
        const std::string cmd = "emf2svg-conv -i " + zm::test::shell_word(e.path().string()) + " -o " +
                                zm::test::shell_word(svg.string()) + " 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << e.path();
        std::ifstream in(svg);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        EXPECT_TRUE(s.find("<path") != std::string::npos || s.find("<rect") != std::string::npos) << e.path();
        if (e.path().stem() == "Anschl158") {
            EXPECT_NE(s.find("[P1]"), std::string::npos);
            EXPECT_NE(s.find("[supply]"), std::string::npos);
        }
    }
    // 158, the interface and row pictures, and the slot pictures but 188 and 207.
    EXPECT_EQ(pictures, 8 + 60);
}

// The pictures that cover the page say so in their headers: the base page, the interfaces
// and the four extension rows all have the page's bounds; a slot picture only its own.
TEST(Pictures, FullPageDiagramPicturesCarryThePageBounds) {
    for (int number : {153, 154, 155, 156, 157, 158, 174, 176, 160}) {
        char name[32];
        std::snprintf(name, sizeof name, "Anschl%03d.emf", number);
        std::string error;
        const auto m = EnhancedMetafile::load_file(kBin / "diagram" / name, &error);
        ASSERT_TRUE(m) << name << ": " << error;
        if (number == 160) {
            EXPECT_LT(m->bounds().right, 797) << name;
        } else {
            EXPECT_EQ(m->bounds(), (Rect{0, 0, 797, 1124})) << name;
        }
    }
}

// LibreOffice converts one file after another: the pictures go in halves, so that the
// halves run side by side where the suite runs its parts so. Each half starts LibreOffice
// anew, which takes most of the time on a busy machine: more parts would take longer.
constexpr int kHalves = 2;
class RenderThroughLibreOffice : public ::testing::TestWithParam<int> {};

TEST_P(RenderThroughLibreOffice, KeepsEveryPicturesProportions) {
#ifdef __SANITIZE_ADDRESS__
    // The pictures are the build's own and the same in every build; LibreOffice is no code of
    // ours. The sanitizer run gains nothing from a second conversion of the same bytes.
    GTEST_SKIP() << "the default build's run renders the pictures through LibreOffice";
#endif
    if (!have("soffice") || !have("pdftoppm")) {
        GTEST_SKIP() << "soffice or pdftoppm not installed";
    }
    static int argc = 1;
    static char name[] = "test_resources";
    static char* argv[] = {name, nullptr};
    const zm::test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen"); // read when the application is made
    static QGuiApplication app(argc, argv);
    const Scratch scratch("zm_soffice");
    const fs::path& dir = scratch.dir;
    std::vector<fs::path> all;
    const auto every = metafiles();
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < every.size(); i += kHalves) {
        all.push_back(every[i]);
    }
    std::string cmd = "HOME=" + zm::test::shell_word(dir.string()) +
                      " soffice --headless --convert-to pdf --outdir " + zm::test::shell_word(dir.string());
    for (const auto& p : all) {
        cmd += " " + zm::test::shell_word(p.string());
    }
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0);
    for (const auto& path : all) {
        const fs::path pdf = dir / (path.stem().string() + ".pdf");
        ASSERT_TRUE(fs::exists(pdf)) << path;
        const fs::path png = dir / path.stem();
        const std::string render = "pdftoppm -r 100 -png -singlefile " + zm::test::shell_word(pdf.string()) +
                                   " " + zm::test::shell_word(png.string());
        ASSERT_EQ(std::system(render.c_str()), 0) << path;
        const QImage page(QString::fromStdString(png.string() + ".png"));
        ASSERT_FALSE(page.isNull()) << path;
        const QRect box = dark_box(page);
        ASSERT_FALSE(box.isEmpty()) << path << ": nothing drawn";
        // The drawing keeps its proportions: those of the picture's bounds.
        const auto m = EnhancedMetafile::load_file(path);
        const Rect b = m->bounds();
        const double expected = double(b.right - b.left + 1) / (b.bottom - b.top + 1);
        const double seen = double(box.width()) / box.height();
        const bool frame = path.stem().string().starts_with("Framex");
        EXPECT_NEAR(seen / expected, 1.0, frame ? 0.02 : 0.25) << path;
        if (frame) {
            // The drawing area inside the border stays empty.
            EXPECT_EQ(qGray(page.pixel(box.center())), 255) << path;
        }
    }
}
INSTANTIATE_TEST_SUITE_P(Pictures, RenderThroughLibreOffice, ::testing::Range(0, kHalves));
