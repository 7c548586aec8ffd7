// The tool at 200 % on a small screen of a real desktop: an Xvfb server whose window manager
// (openbox) frames every window with its title bar as a user's desktop does. The screen
// comes from ZM_TEST_SCREEN, the scale from QT_SCALE_FACTOR=2 (the test's entries set both).
// Qt's own print dialog with its properties and its options, the file dialogs, the dialog
// library's grid dialog and the boxes of the start each lie whole on the screen, frame and
// all, as the X server has them, with every control at a size it can be used at; buttons are
// clicked through the X server, which reaches them only where they lie on the screen. So do
// the windows of the trend program the tool starts.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QPageSize>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "print_road.h"
#include "platform/os/numbers.h"
#include "tests/editor/pdf_text.h"
#include "tests/support/screen_check.h"
#include "tests/support/shell_word.h"
#include "tests/support/x_desktop.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;
using zm::test::XRect;

zm::test::XDesktop* desktop = nullptr;

// The desktop before the application that runs on it, and the application gone before it.
class ScaledDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        desktop =
            new zm::test::XDesktop({zm::test::screen_from_environment()}, zm::test::WindowManager::openbox);
        ASSERT_TRUE(desktop->ok()) << desktop->error();
    }
    void TearDown() override {
        delete QApplication::instance();
        delete desktop;
        desktop = nullptr;
    }
};

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("editor_scaled_desktop"));
const auto* scaled = ::testing::AddGlobalTestEnvironment(new ScaledDesktop);

using zm::test::on_x;

class ScaledDesktopRoad : public WindowRoad {
protected:
    void SetUp() override {
        WindowRoad::SetUp();
        // Its entries set the scale and the screen; run by hand without them it has neither.
        if (!at_200_percent())
            GTEST_SKIP() << "not at 200 % (QT_SCALE_FACTOR=2)";
        screen_ = zm::test::screen_from_environment();
        check_.emplace(*desktop, screen_);
    }

    bool on_screen(const XRect& r) const { return check_->on_screen(r); }
    std::optional<XRect> frame(const QWidget& w) const { return check_->frame(w.winId()); }
    void expect_on_screen(const QWidget& w) { check_->expect_on_screen(w); }
    void click_on_screen(QWidget* control) { check_->click_on_screen(control); }
    static std::string hidden_by(const QWidget& c, const QRect& part) {
        return zm::test::ScreenCheck::hidden_by(c, part);
    }
    static void scroll_to(QWidget& dialog, QWidget* control) { zm::test::ScreenCheck::scroll_to(dialog, control); }
    void expect_usable(QWidget& dialog) { check_->expect_usable(dialog); }
    // A spin box's value typed as a user types it, once it is scrolled to.
    void type_value(QWidget& dialog, const char* name, const QString& value) {
        auto* box = dialog.findChild<QAbstractSpinBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        scroll_to(dialog, box);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, value);
        QTest::keyClick(box, Qt::Key_Tab);
    }

    // The tool with its print dialog as a user's desktop without a printer shows it.
    void start_printing() {
        start_tool(sample_, 3);
        ASSERT_FALSE(HasFatalFailure());
        window_->use_qt_print_dialogs();
        expect_on_screen(*window_);
    }

    // Qt's print dialog on the screen, its PDF printer picked and the file named; none (the
    // dialog cancelled, the test failed) where it is another or offers no PDF printer.
    QPrintDialog* pdf_print_dialog(QWidget& w, const fs::path& file) {
        auto* dialog = qobject_cast<QPrintDialog*>(&w);
        EXPECT_NE(dialog, nullptr) << shown_text(w).toStdString();
        if (dialog == nullptr)
            return nullptr;
        expect_on_screen(*dialog);
        if (pick_pdf_printer(*dialog, file))
            return dialog;
        click_button_later(dialog_button(*dialog, QDialogButtonBox::RejectRole));
        return nullptr;
    }

    std::pair<int, int> screen_;
    std::optional<zm::test::ScreenCheck> check_;
};

// Where the first word of a PDF's first page lies from the page's top, in points.
double first_word_top(const std::string& pdf) {
    const std::string html = run_tool("pdftotext -bbox -f 1 -l 1 " + zm::test::shell_word(pdf) + " - 2>/dev/null");
    const std::size_t at = html.find("yMin=\"");
    return at == std::string::npos ? -1 : zm::platform::strtod_c(html.c_str() + at + 6, nullptr);
}

// Drucken > Textausgabe > Eigenschaften: the page's size, orientation and margins, each at a
// size it can be used at, the dialog and its OK on the screen. A5 and a top margin of 40 mm
// chosen there make the printout.
TEST_F(ScaledDesktopRoad, ThePrintPropertiesKeepTheirControlsUsable) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_printing();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path file = dir_ / "listing.pdf";
    boxes_.expect("", [&](QWidget& w) {
        if (QPrintDialog* dialog = pdf_print_dialog(w, file))
            click_on_screen(dialog->findChild<QPushButton*>(QStringLiteral("properties")));
    });
    boxes_.expect("", [&](QWidget& dialog) {
        expect_on_screen(dialog);
        expect_usable(dialog);
        auto* size = dialog.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        ASSERT_NE(size, nullptr);
        scroll_to(dialog, size);
        int a5 = 0;
        while (a5 < size->count() && size->itemData(a5).value<QPageSize>().id() != QPageSize::A5)
            ++a5;
        pick(size, a5);
        ASSERT_FALSE(HasFatalFailure());
        type_value(dialog, "topMargin", QStringLiteral("40"));
        click_on_screen(dialog_button(*qobject_cast<QDialog*>(&dialog), QDialogButtonBox::AcceptRole));
    });
    boxes_.expect("", [&](QWidget& dialog) {
        EXPECT_NE(qobject_cast<QPrintDialog*>(&dialog), nullptr) << shown_text(dialog).toStdString();
        click_on_screen(dialog_button(*qobject_cast<QDialog*>(&dialog), QDialogButtonBox::AcceptRole));
    });
    choose(cmd::kPrintText);
    boxes_.check_all_answered();
    ASSERT_FALSE(pdf_pages(file.string()).empty()) << "nothing printed";
    EXPECT_NE(run_tool("pdfinfo " + zm::test::shell_word(file.string())).find("(A5)"), std::string::npos)
        << run_tool("pdfinfo " + zm::test::shell_word(file.string()));
    // 40 mm are 113 points; the header lies a little below the margin.
    const double top = first_word_top(file.string());
    EXPECT_TRUE(top >= 113 && top < 140) << "the first line lies " << top << " points from the top";
}

// Drucken > Textausgabe > Eigenschaften, its controls scrolled: the wheel turned over the paper
// size, which has no focus, scrolls them and leaves the size chosen; over a margin clicked
// into, it steps the margin, and the controls stay. Cancelled both.
TEST_F(ScaledDesktopRoad, TheWheelScrollsThePrintPropertiesPastTheirControls) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_printing();
    ASSERT_FALSE(HasFatalFailure());
    boxes_.expect("", [&](QWidget& w) {
        if (QPrintDialog* dialog = pdf_print_dialog(w, dir_ / "listing.pdf"))
            click_on_screen(dialog->findChild<QPushButton*>(QStringLiteral("properties")));
    });
    boxes_.expect("", [&](QWidget& dialog) {
        expect_on_screen(dialog);
        const auto cancel = [&] {
            click_on_screen(dialog_button(*qobject_cast<QDialog*>(&dialog), QDialogButtonBox::RejectRole));
        };
        auto* area = dialog.findChild<QScrollArea*>();
        auto* size = dialog.findChild<QComboBox*>(QStringLiteral("pageSizeCombo"));
        auto* margin = dialog.findChild<QDoubleSpinBox*>(QStringLiteral("topMargin"));
        if (area == nullptr || area->verticalScrollBar()->maximum() == 0 || size == nullptr ||
            margin == nullptr) {
            ADD_FAILURE() << "the properties do not scroll, or have no paper size or margin";
            return cancel();
        }
        QScrollBar* bar = area->verticalScrollBar();
        const auto turn_over = [&](QWidget* control) {
            scroll_to(dialog, control);
            const int at = bar->value();
            // Towards the end the bar can go.
            const int notches = at < bar->maximum() ? 1 : -1;
            const XRect r = on_x(*control, control->rect());
            // The pointer on the control first: the toolkit reads the wheel's position as the
            // pointer enters, which would take in a turn made meanwhile.
            desktop->point(r.x + r.width / 2, r.y + r.height / 2);
            EXPECT_TRUE(wait_until([&] { return control->underMouse(); }, zm::test::kDesktopWaitMs))
                << "the pointer did not reach the control";
            desktop->wheel(r.x + r.width / 2, r.y + r.height / 2, notches);
            return at;
        };
        const QString paper = size->currentText();
        ASSERT_FALSE(size->hasFocus());
        const int before = turn_over(size);
        EXPECT_TRUE(wait_until([&] { return bar->value() != before; }, zm::test::kDesktopWaitMs))
            << "the controls did not scroll";
        EXPECT_EQ(size->currentText(), paper) << "the wheel chose another paper size";
        EXPECT_FALSE(size->hasFocus());
        scroll_to(dialog, margin);
        click_on_screen(margin);
        EXPECT_TRUE(wait_until([&] { return margin->hasFocus(); }, zm::test::kDesktopWaitMs));
        const double value = margin->value();
        const int kept = turn_over(margin);
        EXPECT_TRUE(wait_until([&] { return margin->value() != value; }, zm::test::kDesktopWaitMs))
            << "the margin with the focus did not take the wheel";
        EXPECT_EQ(bar->value(), kept);
        cancel();
    });
    boxes_.expect("", [&](QWidget& dialog) {
        EXPECT_NE(qobject_cast<QPrintDialog*>(&dialog), nullptr) << shown_text(dialog).toStdString();
        click_on_screen(dialog_button(*qobject_cast<QDialog*>(&dialog), QDialogButtonBox::RejectRole));
    });
    choose(cmd::kPrintText);
    boxes_.check_all_answered();
}

// Einstellungen >> grows the print dialog by its options: it stays on the screen, and its
// Drucken is clicked there.
TEST_F(ScaledDesktopRoad, TheOptionsKeepThePrintDialogOnTheScreen) {
    zm::test::ScopedEnv no_service("CUPS_SERVER", (dir_ / "no-print-service.sock").string());
    start_printing();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path file = dir_ / "listing.pdf";
    boxes_.expect("", [&](QWidget& w) {
        QPrintDialog* dialog = pdf_print_dialog(w, file);
        if (dialog == nullptr)
            return;
        const QString options = QCoreApplication::translate("QPrintDialog", "&Options >>");
        QPushButton* more = nullptr;
        for (auto* b : dialog->findChildren<QPushButton*>())
            more = b->text() == options ? b : more;
        ASSERT_NE(more, nullptr) << "no \"" << options.toStdString() << "\"";
        const int before = dialog->height();
        click_on_screen(more);
        EXPECT_TRUE(wait_until([&] { return dialog->height() > before; }, zm::test::kDesktopWaitMs))
            << "the options did not show";
        expect_on_screen(*dialog);
        click_on_screen(dialog_button(*dialog, QDialogButtonBox::AcceptRole));
    });
    choose(cmd::kPrintText);
    boxes_.check_all_answered();
    EXPECT_FALSE(pdf_pages(file.string()).empty()) << "nothing printed";
}

// Öffnen and Speichern unter each lie whole on the screen, title bar and all; so does the
// dialog library's grid dialog of a block, centred over the main window as far as the screen
// lets it.
TEST_F(ScaledDesktopRoad, TheFileDialogsAndTheGridDialogLieOnTheScreen) {
    start_tool(sample_, 3);
    ASSERT_FALSE(HasFatalFailure());
    expect_on_screen(*window_);
    each_file_dialog([this](QWidget& dialog) { expect_on_screen(dialog); });
    model::Model& m = shell_->model();
    ASSERT_TRUE(m.param_library.server_ready()) << "the dialog library did not start";
    int row = 0;
    while (row < m.tables.block_count && !m.param_library.serves(m.tables.row(row).block_number))
        ++row;
    ASSERT_LT(row, m.tables.block_count) << "no block of the library's dialog";
    ASSERT_TRUE(sheet()->rect().contains(block_middle(row))) << "the block lies outside the sheet's view";
    boxes_.expect("", [this](QWidget& dialog) {
        ASSERT_NE(dialog.findChild<QTableView*>(), nullptr) << shown_text(dialog).toStdString();
        expect_on_screen(dialog);
        const std::optional<XRect> f = frame(dialog), owner = frame(*window_);
        ASSERT_TRUE(f && owner);
        // The owner's middle, moved as far as the dialog needs to lie on the screen.
        const int x = std::clamp(owner->x + (owner->width - f->width) / 2, 0, screen_.first - f->width);
        const int y = std::clamp(owner->y + (owner->height - f->height) / 2, 0, screen_.second - f->height);
        const int frame_height = f->height - on_x(dialog, dialog.rect()).height;
        EXPECT_TRUE(std::abs(f->x - x) <= frame_height && std::abs(f->y - y) <= frame_height)
            << "at " << zm::test::to_string(*f) << ", over the owner at " << x << "," << y;
        press(Qt::Key_Escape)(dialog);
    });
    // (A widget is given a double click as a click followed by the double click event.)
    click_block(row);
    QTest::mouseDClick(sheet(), Qt::LeftButton, {}, block_middle(row));
    boxes_.check_all_answered();
}

// The settings' warnings of the start come before the main window: twelve bad lines make a long
// box, which lies whole on the screen with its OK, clicked there.
TEST_F(ScaledDesktopRoad, TheBoxOfTheStartLiesOnTheScreen) {
    {
        std::ofstream settings(settings_, std::ios::binary);
        settings << "[Settings]\r\n";
        for (int i = 1; i <= 12; ++i)
            settings << "LOGO=keine Zahl " << i << "\r\n";
    }
    boxes_.expect("", [this](QWidget& w) {
        auto* box = qobject_cast<QMessageBox*>(&w);
        ASSERT_NE(box, nullptr) << shown_text(w).toStdString();
        // The last bad line is the file's thirteenth.
        EXPECT_TRUE(box->text().contains(QStringLiteral(":13: "))) << box->text().toStdString();
        expect_on_screen(*box);
        // The whole text can be read: none of it cut off, its last line scrolled to where it
        // scrolls.
        auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(text, nullptr);
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the text is cut off";
        if (auto* area = box->findChild<QScrollArea*>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QApplication::processEvents();
        const QRect last(0, text->height() - text->fontMetrics().height(), text->width(),
                         text->fontMetrics().height());
        const std::string cut = hidden_by(*text, last);
        EXPECT_TRUE(cut.empty() && on_screen(on_x(*text, last)))
            << "its last line lies at " << zm::test::to_string(on_x(*text, last)) << cut;
        click_on_screen(box->button(QMessageBox::Ok));
    });
    start_tool(sample_, 3);
    boxes_.check_all_answered();
}


// Online > TREND on an engineering with an L1READ block, downloaded to the simulator: the trend
// program, started as the tool starts it on the same desktop at the same scale, records, and
// its main window, its trend window, Datei > Speichern unter and the channel dialog each lie
// whole on the screen, title bar and all, as the X server has them.
TEST_F(ScaledDesktopRoad, TheTrendProgramStartedByTheToolLiesOnTheScreen) {
    const TrendFolders folders(dir_);
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    trend_road();
    ASSERT_FALSE(HasFatalFailure());
    std::optional<zm::test::Talk> zcurve;
    start_recording_trend(zcurve, true);
    ASSERT_FALSE(HasFatalFailure());
    TrendSays says(*zcurve);
    ASSERT_TRUE(says.read_answered()) << "the trend program read nothing: " << says.text;
    // Its main window came first, the trend window of the set it records after it.
    const std::vector<unsigned long> windows = check_->windows_of(zcurve->pid(), 2);
    ASSERT_EQ(windows.size(), 2u) << says.text;
    check_->expect_on_screen(windows[0], "the main window");
    check_->expect_on_screen(windows[1], "the trend window");
    // The trend window, the newest, has the keyboard; the window manager's Alt+Tab hands it to
    // the main window, which the trend window covers on a small screen.
    ASSERT_TRUE(wait_until([&] { return desktop->keyboard_window() == windows[1]; }, zm::test::kDesktopWaitMs))
        << "the trend window never has the keyboard; it is with window " << desktop->keyboard_window();
    ASSERT_TRUE(check_->switch_to(windows[0]))
        << "Alt+Tab did not take the keyboard to the main window " << windows[0] << "; it is with window "
        << desktop->keyboard_window() << " (\"" << desktop->title(desktop->keyboard_window()) << "\"), the tool's is "
        << window_->winId();
    const pid_t pid = zcurve->pid();
    check_->expect_opened_on_screen(
        pid, [&] { check_->choose_by_keys(pid, XK_d, XK_u); }, "Datei > Speichern unter", windows[0]);
    check_->expect_opened_on_screen(pid, [] { desktop->keys({XK_v}); }, "the channel dialog", windows[1]);
    ASSERT_TRUE(says.end()) << "the trend program did not end";
    EXPECT_EQ(zcurve->finish(), 0) << says.text;
}

} // namespace
} // namespace zm::editor::test
