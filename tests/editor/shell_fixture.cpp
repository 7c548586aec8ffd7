#include "tests/editor/shell_fixture.h"

#include <cerrno>
#include <QAction>
#include <QApplication>
#include <QThreadPool>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/dde/client.h"
#include "tool/app/startup.h"
#include "tests/support/build_paths.h"
#include "tests/support/scratch_folder.h"

// fontconfig keeps a cache it never frees once Qt has asked it for fonts; not ours to fix.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its C name at run time, hence the C linkage and
    // default visibility.
    return "leak:libfontconfig.so\n";
}

namespace zm::editor::test {

int RecordingIo::read(model::Model& model, const std::string& path) {
    reads.push_back(path);
    return ToolEngineeringIo::read(model, path);
}

bool RecordingIo::write(model::Model& model, const std::string& path) {
    writes.push_back(path);
    // Chosen anew at each write, so a test can flip fail_writes between two saves; a default
    // writer then replaces the failing one.
    set_writer(fail_writes ? model::FileWriter([](const std::filesystem::path&, std::string_view,
                                                 platform::OsError* e) {
        *e = {ENOSPC, "cannot write: No space left on device"};
        return false;
    })
                           : model::FileWriter());
    return ToolEngineeringIo::write(model, path);
}

void ShellTest::SetUpTestSuite() {
    if (!QApplication::instance()) {
        // Static because QApplication keeps references to argc and argv as long as it lives, here
        // to the end of the process.
        static int argc = 1;
        static char name[] = "editor_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        // Qt's pooled threads (image conversions) stay until the end: one that expired while the
        // leak check stops the threads at exit would break the check.
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
    }
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Cuts each match up to its line end but keeps the break: "Proj_upd:abc\r\nX" becomes "\r\nX".
std::string without_change_date(const std::string& bytes) {
    return std::regex_replace(bytes, std::regex("Proj_upd:[^\r\n]*"), "");
}

void ShellTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // In this process's own folder: builds in sibling trees run these tests at the same time.
    dir = zm::test::process_folder() / info->test_suite_name() / info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    settings = dir / "ENG_ZM84-2.ini";
}

void ShellTest::TearDown() {
    // shell is null when the test never called start, and already ended when the test closed the
    // tool itself.
    if (shell && !shell->ended()) {
        stop();
    }
    window.reset();
    shell.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void ShellTest::start(const std::string& command_line) {
    // The old window goes before the assignment below destroys the shell it was built on, so a
    // test may call start again.
    window.reset();
    shell = std::make_unique<Shell>(
        ShellServices{prompt, files, dialog_layer ? *dialog_layer : dialogs, desktop, io, &cursors},
        ShellOptions{zm::test::bin_dir(), settings});
    window = start_zmtool(*shell, command_line, false);
    // This leaves only start; the calling test runs on unless it checks HasFatalFailure.
    ASSERT_NE(window, nullptr);
    window->set_print_dialogs(printing);
    events();
}

void ShellTest::modify() {
    auto& m = shell->model();
    if (m.tables.block_count == 0) {
        m.project.append_block_row(m.types.get_type_index(130));
    }
    m.project.set_project_modified(1);
}

void ShellTest::events() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

void ShellTest::stop() {
    // -1 reads the modified mark. The answer must be scripted before the command, which asks its
    // question while it runs.
    if (shell->model().project.set_project_modified(-1) != 0) {
        prompt.answer(platform::Answer::no);
    }
    run(999);
    events();
}

std::string ShellTest::file(const std::string& name, bool create) {
    const auto path = dir / name;
    if (create) {
        // A second call for the same name puts the untouched sample back over the test's changes.
        std::filesystem::copy_file(std::filesystem::path(zm::test::bin_dir()) / "Sample.edg", path,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    return path.string();
}

int ShellTest::boxes_with(const std::string& needle) const {
    int n = 0;
    for (const auto& b : prompt.asked()) {
        n += b.text.find(needle) != std::string::npos ? 1 : 0;
    }
    return n;
}

GridNumber pick_grid_number(QAbstractItemModel& m) {
    GridNumber n;
    double low = 0, high = 0;
    for (int r = 1; r < m.rowCount() && n.row < 0; ++r) {
        const QModelIndex value = m.index(r, 2);
        const QStringList range = m.data(m.index(r, 4)).toString().split("...");
        bool ok_low = false, ok_high = false, ok_value = false;
        if ((m.flags(value) & Qt::ItemIsEditable) && range.size() == 2 && m.data(m.index(r, 0)).toString() != "W int") {
            low = range[0].toDouble(&ok_low);
            high = range[1].toDouble(&ok_high);
            m.data(value).toString().toDouble(&ok_value);
            // low and high keep this row's values, as the hit ends the loop. A span of at least 2
            // keeps both candidates below within the range.
            if (ok_low && ok_high && ok_value && high - low >= 2) n.row = r;
        }
    }
    if (n.row < 0) return n;
    n.original = m.data(m.index(n.row, 2)).toString();
    // For "0...100" this types 50, or 0 when the grid already shows 50.
    n.typed = QString::number(std::floor((low + high) / 2));
    if (n.typed.toDouble() == n.original.toDouble()) n.typed = QString::number(std::ceil(low));
    return n;
}

void type_grid_value(QTableView& view, int row, const QString& text) {
    // Making the cell current has to open its editor; nothing here calls edit().
    view.setCurrentIndex(view.model()->index(row, 2));
    QLineEdit* edit = nullptr; // the open editor; closed ones wait hidden for deletion
    for (auto* e : view.findChildren<QLineEdit*>()) {
        if (e->isVisible()) edit = e;
    }
    ASSERT_NE(edit, nullptr);
    edit->setText(text);
    QTest::keyClick(edit, Qt::Key_Return);
    // Qt's standard delegate queues the commit on Return, so the model may hold the old value
    // until this pass.
    QCoreApplication::processEvents();
}

// The command blocks in the dialog's nested loop, where the poll timer still ticks and calls
// drive. Once the dialog closes, run returns and exit ends the outer loop. A command that returns
// without showing the dialog ends it too, with false as the result.
bool ShellTest::with_library_dialog(int command, const std::function<void(QDialog&)>& drive, Handled* handled) {
    bool drove = false;
    // Waits, event by event, for the library's dialog to be the modal window.
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (d != nullptr && d->isVisible() && d->findChild<QTableView*>() != nullptr) dialog = d;
        }
        if (dialog == nullptr || drove) return;
        // Stopped first, since drive may process events itself and would otherwise be entered
        // again.
        poll.stop();
        drove = true;
        drive(*dialog);
        // An open dialog would keep run from returning. drive may close the dialog but must not
        // delete it.
        if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    QTimer::singleShot(0, [&] {
        const Handled h = run(command);
        if (handled != nullptr) *handled = h;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    poll.stop();
    return drove;
}

// With a temporary folder of /tmp/tests and process 4321 this is /tmp/zmrt4321. Two objects alive
// at once in a process would share it. kept_ is declared first, so it is constructed before the
// variable changes.
ShortRuntimeFolder::ShortRuntimeFolder()
    : folder_(std::filesystem::temp_directory_path().parent_path() / ("zmrt" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
}

// The folder goes first; kept_ is destroyed after this body.
ShortRuntimeFolder::~ShortRuntimeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::filesystem::path> ShellTest::arm_trend_conversation() {
    platform::OsError error;
    // Must come before the endpoint is read from the environment. A failure is recorded without
    // stopping the test, so callers check for an empty result.
    if (!shell->trend_server().dde_enable_initiate(&error)) {
        ADD_FAILURE() << error.message;
        return std::nullopt;
    }
    return platform::dde::Client::endpoint_from_environment();
}

QString ShellTest::item_text(int command) const {
    QAction* a = window->menus().action(command);
    // A command without a menu item gives an empty text, not a failure.
    return a ? a->text() : QString();
}

} // namespace zm::editor::test
