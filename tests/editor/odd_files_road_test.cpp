// Printouts and exports to files the user names in the real dialogs, where something odd lies
// at the name, told in the tool's language. The printout through Qt's own print dialog, as a
// user gives it: Ctrl+P, the file's name typed into the dialog's name field, Print clicked.
// Whatever odd thing lies at the name, a box over the dialog says so and the dialog stays open
// for another name: a FIFO (which nobody reads: opening it would hold the tool for good), a
// socket, a folder, a link to a FIFO, a write-protected file, another user's file. A name that
// becomes a FIFO once the dialog has gone ends the job with the reason; a new file gets the
// printout. The TXT and XML exports, chosen in the File menu, to a name a FIFO takes once the
// file dialog has gone: the box names the file and why. Save as, Save and the exports to names
// of the longest length a folder entry takes; the exports over a write-protected file, which
// stays, with Save's box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/os/cp1252.h"
#include "platform/os/os_error.h"
#include "platform/ui/desktop.h"
#include "platform/ui/qt_cursor.h"
#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_prompt.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/strings.h"
#include "tests/support/build_paths.h"
#include "tests/support/odd_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shared_folder.h"
#include "tool/app/pictures.h"
#include "tool/app/printing.h"
#include "tool/app/startup.h"
#include "tool/model/commands.h"
#include "tool/model/file_reasons.h"
#include "tool/shell/tool_io.h"
#include "tool/shell/ui_tables.h"
#include "tool_end.h"

// A text in a failure's message.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zm::editor::test {
namespace {

// What a loaded machine may take to show, answer or close a window: only a window that
// hangs runs into it.
constexpr int kWindowLimitMs = 120000;

// Whether the modal dialog was answered on an earlier look; if not, it is marked answered now
// and `answered` counts from here. A dialog that keeps its answer waiting past the limit
// fails the test, and is closed.
bool answered_before(QWidget* modal, QElapsedTimer& answered) {
    if (!modal->property("answered").toBool()) {
        modal->setProperty("answered", true);
        answered.start();
        return false;
    }
    if (answered.elapsed() > kWindowLimitMs) {
        auto* edit = modal->findChild<QLineEdit*>("fileNameEdit");
        ADD_FAILURE() << modal->metaObject()->className() << " stays: "
                      << (edit ? edit->text().toStdString() : std::string());
        static_cast<QDialog*>(modal)->reject();
    }
    return true;
}

namespace fs = std::filesystem;

// How long the tool may take before a FIFO it waits on is read after all.
constexpr auto kRescueAfter = std::chrono::seconds(20);


std::string content(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Should the tool open a FIFO at the name and wait for a reader, one comes after a while and
// reads whatever is written, so that the test ends with a failure instead of hanging.
class FifoRescue {
public:
    explicit FifoRescue(fs::path path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~FifoRescue() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    bool rescued() const { return rescued_; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, kRescueAfter, [this] { return done_; }) || !fs::is_fifo(path_)) return;
        rescued_ = true;
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        while (fd >= 0 && !done_) {
            lock.unlock();
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char sink[4096];
                [[maybe_unused]] const ssize_t got = ::read(fd, sink, sizeof sink);
            }
            lock.lock();
        }
        if (fd >= 0) ::close(fd);
    }

    fs::path path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::atomic<bool> rescued_ = false;
    std::thread thread_;
};

struct Said {
    QString caption, text;
};

// The boxes as a failure names them: which came, in their order.
std::string said(const std::vector<Said>& boxes) {
    std::string all;
    for (const Said& b : boxes) all += "[" + b.caption.toStdString() + ": " + b.text.toStdString() + "] ";
    return all;
}

// What one printout came to.
struct Outcome {
    bool dialog = false; // the print dialog came
    std::vector<Said> boxes;
    bool stayed = false;  // the dialog was still open after the box over it
    bool rescued = false; // the tool waited on a FIFO
};

class OddFileRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char name[] = "editor_window_road_tests";
        make_test_application(name);
    }

    void SetUp() override {
        dir_ = zm::test::process_folder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sample_ = (dir_ / "Sample.edg").string();
        fs::copy_file(fs::path(zm::test::bin_dir()) / "Sample.edg", sample_);
    }

    void TearDown() override {
        end();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The tool in the language (-1: with the settings its first start writes), on the sample,
    // with Qt's own print dialog.
    void start(int language) {
        if (language >= 0) {
            std::ofstream(dir_ / "ENG_ZM84-2.ini", std::ios::binary) << "[Settings]\r\nlanguage=" << language << "\r\n";
        }
        shell_ = std::make_unique<Shell>(user_.services(),
                                         ShellOptions{zm::test::bin_dir(), dir_ / "ENG_ZM84-2.ini"});
        window_ = start_zmtool(*shell_, sample_, false);
        ASSERT_NE(window_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        ASSERT_TRUE(wait_until([&] { return shell_->model().tables.block_count == 3; }, 30000)) << "no sample";
        window_->use_qt_print_dialogs();
    }

    void end() { end_tool(shell_, window_); }

    // What the dialogs of one command came to.
    struct Answered {
        int file_dialogs = 0;
        int replace_questions = 0; // Qt's own, over the file dialog
        std::vector<Said> boxes;   // the tool's
    };

    // The command, clicked through the menu bar and its menus. Its file dialog gets the file's
    // path pasted and Save clicked; Qt's question whether to replace an existing file is
    // answered Yes; the tool's boxes are read and answered with
    // Return; another dialog (the export's language) is taken as offered. The file dialog
    // offered again after a failed write is cancelled.
    Answered choose_naming(int command, const fs::path& file) {
        Answered out;
        QTimer look;
        QElapsedTimer answered;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) return;
            if (answered_before(modal, answered)) return;
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (++out.file_dialogs > 1) {
                    QTimer::singleShot(0, files, [files] { files->reject(); });
                    return;
                }
                auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                auto* buttons = files->findChild<QDialogButtonBox*>();
                ASSERT_TRUE(name != nullptr && buttons != nullptr);
                // The whole path, pasted: the dialog opens in the folder it was last in, and the
                // list of names that each typed key brings would take the keys that follow. The
                // field clicked first, as a user does: while it has no focus, the dialog puts the
                // name of the file its listing selects into it. (The dialog made active as a
                // window manager makes it: the offscreen platform leaves that out.)
                QApplication::clipboard()->setText(QString::fromStdString(file.string()));
                files->activateWindow();
                if (QApplication::activeWindow() != files) QApplication::setActiveWindow(files);
                QTest::mouseClick(name, Qt::LeftButton);
                EXPECT_TRUE(name->hasFocus());
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
                // The list of names like the one pasted goes with Escape, as a user sends it.
                if (QCompleter* names = name->completer(); names != nullptr && names->popup()->isVisible()) {
                    QTest::keyClick(names->popup(), Qt::Key_Escape);
                }
                QAbstractButton* save = nullptr;
                for (QAbstractButton* b : buttons->buttons()) {
                    if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) save = b;
                }
                ASSERT_NE(save, nullptr);
                QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Qt's question says No to Return: the user clicks Yes.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes);
                    yes != nullptr && qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr) {
                    ++out.replace_questions;
                    QTimer::singleShot(0, yes, [yes] { QTest::mouseClick(yes, Qt::LeftButton); });
                    return;
                }
                out.boxes.push_back({box->windowTitle(), box->text()});
                QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
            } else {
                QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal, Qt::Key_Return); });
            }
        });
        look.start(20);
        window_->activateWindow();
        if (QApplication::activeWindow() != window_.get()) QApplication::setActiveWindow(window_.get());
        QAction* item = window_->menus().action(command);
        EXPECT_NE(item, nullptr);
        if (item == nullptr) return out;
        // The way down: the menu bar's title, each menu's item that opens the next, the item.
        const auto owner = [](QAction* a) -> QMenu* {
            for (QObject* o : a->associatedObjects()) {
                if (auto* m = qobject_cast<QMenu*>(o); m != nullptr && !m->title().isEmpty()) return m;
            }
            return nullptr;
        };
        std::vector<QAction*> way{item};
        for (QMenu* m = owner(item); m != nullptr; m = owner(m->menuAction())) way.insert(way.begin(), m->menuAction());
        QMenuBar* bar = window_->menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(way[0]).center());
        for (std::size_t i = 1; i < way.size(); ++i) {
            QMenu* menu = way[i - 1]->menu();
            if (!wait_until([&] { return menu->isVisible(); }, kWindowLimitMs)) {
                ADD_FAILURE() << menu->title().toStdString() << " did not open";
                break;
            }
            // Where the item shows: a long name in the recent files' items makes the menu
            // wider than the screen it is cut to.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(way[i]).intersected(menu->rect()).center());
        }
        // Menus a failed way left open.
        while (QWidget* open = QApplication::activePopupWidget()) open->close();
        EXPECT_TRUE(wait_until([] { return QApplication::activeModalWidget() == nullptr; }, 30000));
        look.stop();
        return out;
    }

    // Ctrl+P, the name typed into the dialog, Print clicked; a box over the dialog or after it
    // read and answered with Return; the dialog, when it is still open after a box, cancelled.
    // `accepted` runs as the dialog goes, before the job opens the file.
    Outcome print_to(const fs::path& file, const std::function<void()>& accepted = {}) {
        Outcome out;
        FifoRescue rescue(file);
        bool typed = false;
        bool cancelled = false;
        QElapsedTimer since;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
                if (box->property("answered").toBool()) return;
                box->setProperty("answered", true);
                out.boxes.push_back({box->windowTitle(), box->text()});
                QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
                return;
            }
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            if (dialog == nullptr || !dialog->isVisible()) return;
            auto* name = dialog->findChild<QLineEdit*>("filename");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(name != nullptr && buttons != nullptr && name->isEnabled());
            const auto button = [&](QDialogButtonBox::ButtonRole role) -> QAbstractButton* {
                for (QAbstractButton* b : buttons->buttons()) {
                    if (buttons->buttonRole(b) == role) return b;
                }
                return nullptr;
            };
            if (!typed) {
                typed = true;
                since.start();
                if (accepted) {
                    QObject::connect(dialog, &QDialog::finished, dialog, accepted);
                }
                QTest::mouseClick(name, Qt::LeftButton);
                QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(name, QString::fromStdString(file.string()));
                // Clicked once this look is over: what the click opens runs a loop of its own.
                QTimer::singleShot(0, dialog, [print = button(QDialogButtonBox::AcceptRole)] {
                    QTest::mouseClick(print, Qt::LeftButton);
                });
            } else if (!cancelled && (!out.boxes.empty() || since.elapsed() > kWindowLimitMs)) {
                cancelled = true;
                out.stayed = !out.boxes.empty();
                QTimer::singleShot(0, dialog, [cancel = button(QDialogButtonBox::RejectRole)] {
                    QTest::mouseClick(cancel, Qt::LeftButton);
                });
            }
        });
        look.start(20);
        // The keys go to the window, active again after the last dialog (the offscreen
        // platform leaves that to a window manager).
        window_->activateWindow();
        if (QApplication::activeWindow() != window_.get()) QApplication::setActiveWindow(window_.get());
        QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier);
        // The boxes after the dialog: each answered in its own loop.
        wait_until([] { return QApplication::activeModalWidget() == nullptr; }, kWindowLimitMs);
        look.stop();
        out.rescued = rescue.rescued();
        out.dialog = typed;
        return out;
    }

    fs::path dir_;
    std::string sample_;
    UserServices user_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<MainWindow> window_;
};

QString shown(int language, const fs::path& file, int code) {
    return platform::from_1252(model::unwritable_file_text(language, file, code));
}

// Each odd thing at the name, in each language: the box over the dialog names the file and
// why, and what lies there stays as it was.
TEST_F(OddFileRoad, APrintoutToAnOddFileIsToldAndTheDialogStays) {
    const fs::path fifo = dir_ / "real.fifo";
    struct Target {
        const char* name;
        std::function<void(const fs::path&)> make;
        int reason;
        std::function<void(const fs::path&)> kept;
    };
    const auto is_fifo = [](const fs::path& p) { EXPECT_TRUE(fs::is_fifo(p)); };
    std::vector<Target> targets = {
        {"fifo.pdf", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, EINVAL, is_fifo},
        {"socket.pdf", [](const fs::path& p) { ASSERT_TRUE(zm::test::make_socket_file(p)); }, EINVAL,
         [](const fs::path& p) { EXPECT_TRUE(fs::is_socket(p)); }},
        {"folder.pdf", [](const fs::path& p) { fs::create_directory(p); }, EISDIR,
         [](const fs::path& p) { EXPECT_TRUE(fs::is_directory(p) && fs::is_empty(p)); }},
        {"link.pdf",
         [&](const fs::path& p) {
             ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             fs::create_symlink(fifo.filename(), p);
         },
         EINVAL, [&](const fs::path& p) { EXPECT_TRUE(fs::is_symlink(p) && fs::is_fifo(fifo)); }},
        {"protected.pdf",
         [](const fs::path& p) {
             std::ofstream(p) << "kept";
             fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
         },
         EACCES, [](const fs::path& p) { EXPECT_EQ(content(p), "kept"); }},
    };
    // Only root can give a file to another user.
    if (::geteuid() == 0) {
        targets.push_back({"theirs.pdf",
                           [](const fs::path& p) {
                               std::ofstream(p) << "theirs";
                               ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
                           },
                           EPERM, [](const fs::path& p) { EXPECT_EQ(content(p), "theirs"); }});
    }
    // A word of each language's sentence: the text is not English in German or French.
    const char* const words[] = {"kann nicht geschrieben werden", "cannot be written", "ne peut pas \u00eatre \u00e9crit"};
    for (const int language : {0, 1, 2}) {
        SCOPED_TRACE("language " + std::to_string(language));
        start(language);
        ASSERT_FALSE(HasFatalFailure());
        for (const Target& t : targets) {
            SCOPED_TRACE(t.name);
            const fs::path file = dir_ / t.name;
            fs::remove_all(file);
            fs::remove_all(fifo);
            t.make(file);
            ASSERT_FALSE(HasFatalFailure());
            const Outcome out = print_to(file);
            ASSERT_TRUE(out.dialog) << "Ctrl+P showed no print dialog";
            EXPECT_FALSE(out.rescued) << "the tool waited for a reader of the FIFO";
            ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
            EXPECT_EQ(out.boxes[0].caption, platform::from_1252(print_text(language, 132)));
            EXPECT_EQ(out.boxes[0].text, shown(language, file, t.reason));
            EXPECT_TRUE(out.boxes[0].text.contains(QString::fromUtf8(words[language]))) << out.boxes[0].text.toStdString();
            EXPECT_TRUE(out.stayed) << "the dialog went with the box";
            t.kept(file);
        }
        end();
    }
}

// A new file gets the printout; a name that becomes a FIFO (no reader) as the dialog goes ends
// the job at once with string 137 and the reason, and the FIFO gets nothing.
TEST_F(OddFileRoad, APrintoutWritesTheFileItCheckedOrNone) {
    start(0);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path pdf = dir_ / "sheet.pdf";
    Outcome out = print_to(pdf);
    ASSERT_TRUE(out.dialog) << "Ctrl+P showed no print dialog";
    EXPECT_TRUE(out.boxes.empty()) << out.boxes.front().text.toStdString();
    EXPECT_EQ(content(pdf).rfind("%PDF", 0), 0u) << "no printout in " << pdf;

    const fs::path late = dir_ / "late.pdf";
    out = print_to(late, [&] { ASSERT_EQ(::mkfifo(late.c_str(), 0600), 0); });
    ASSERT_TRUE(out.dialog) << "Ctrl+P showed no print dialog";
    EXPECT_FALSE(out.rescued) << "the job waited for a reader of the FIFO";
    ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
    EXPECT_EQ(out.boxes[0].caption, platform::from_1252(print_text(0, 132)));
    EXPECT_EQ(out.boxes[0].text, platform::from_1252(print_text(0, 137)) + "\n" + shown(0, late, EINVAL));
    EXPECT_FALSE(out.stayed);
    EXPECT_TRUE(fs::is_fifo(late));
}

// File > Export > TXT and XML, with the mouse, to a file named in the file dialog that a FIFO
// takes as the dialog goes (the export's language taken as offered): the box names the file
// and why, in the tool's language, and the FIFO stays.
TEST_F(OddFileRoad, AnExportToAnOddFileIsToldInTheToolsLanguage) {
    const char* const words[] = {"kann nicht geschrieben werden", "cannot be written", "ne peut pas \u00eatre \u00e9crit"};
    // The file dialog opens in the working folder.
    const fs::path working = fs::current_path();
    fs::current_path(dir_);
    for (const int language : {0, 1, 2}) {
        SCOPED_TRACE("language " + std::to_string(language));
        start(language);
        ASSERT_FALSE(HasFatalFailure());
        for (const int command : {cmd::kTxt, cmd::kXml}) {
            SCOPED_TRACE(command == cmd::kTxt ? "TXT" : "XML");
            const fs::path fifo = dir_ / (command == cmd::kTxt ? "listing.txt" : "export.xml");
            fs::remove_all(fifo);
            std::vector<Said> boxes;
            QTimer look;
            QElapsedTimer answered;
            QObject::connect(&look, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal == nullptr || !modal->isVisible()) return;
                if (answered_before(modal, answered)) return;
                if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                    // The name, in the folder the dialog opens in, and a click on its Save.
                    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                    auto* buttons = files->findChild<QDialogButtonBox*>();
                    ASSERT_TRUE(name != nullptr && buttons != nullptr);
                    ASSERT_EQ(files->directory(), QDir(QString::fromStdString(dir_.string())));
                    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(name, QString::fromStdString(fifo.filename().string()));
                    // The list of names like the one typed goes with Escape, as a user sends it.
                    if (QCompleter* names = name->completer(); names != nullptr && names->popup()->isVisible()) {
                        QTest::keyClick(names->popup(), Qt::Key_Escape);
                    }
                    QAbstractButton* save = nullptr;
                    for (QAbstractButton* b : buttons->buttons()) {
                        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole) save = b;
                    }
                    ASSERT_NE(save, nullptr);
                    // The FIFO comes as the dialog goes: Qt's file dialog would not take the
                    // name of one as a file.
                    QObject::connect(files, &QDialog::finished, [&] { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); });
                    QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
                } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    boxes.push_back({box->windowTitle(), box->text()});
                    QTimer::singleShot(0, box, [box] { QTest::keyClick(box, Qt::Key_Return); });
                } else {
                    // The export's language, as offered.
                    QTimer::singleShot(0, modal, [modal] { QTest::keyClick(modal, Qt::Key_Return); });
                }
            });
            look.start(20);
            // Clicked through: the menu bar's File, its Export, then the item.
            QMenuBar* bar = window_->menuBar();
            QMenu* file = window_->menus().popup(kFilePopup);
            QAction* item = window_->menus().action(command);
            ASSERT_TRUE(file != nullptr && item != nullptr);
            QMenu* exports = nullptr;
            for (QObject* o : item->associatedObjects()) {
                if (auto* m = qobject_cast<QMenu*>(o)) exports = m;
            }
            ASSERT_NE(exports, nullptr);
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
            ASSERT_TRUE(wait_until([&] { return file->isVisible(); }, kWindowLimitMs));
            QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(exports->menuAction()).center());
            ASSERT_TRUE(wait_until([&] { return exports->isVisible(); }, kWindowLimitMs));
            QTest::mouseClick(exports, Qt::LeftButton, {}, exports->actionGeometry(item).center());
            EXPECT_TRUE(wait_until([&] { return !boxes.empty() && QApplication::activeModalWidget() == nullptr; }, 30000))
                << "no box";
            look.stop();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, platform::from_1252(platform::load_string(language, 63)));
            EXPECT_EQ(boxes[0].text, shown(language, fifo, EINVAL));
            EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(words[language]))) << boxes[0].text.toStdString();
            EXPECT_TRUE(fs::is_fifo(fifo));
        }
        end();
    }
    fs::current_path(working);
}

// Save as, Save and the TXT, XML and WMF exports, each to a name of the longest length a
// folder entry takes (255 bytes), from the settings of a first start: each file is written,
// no box says otherwise (the metafile's size is told), and no temporary file stays beside it.
TEST_F(OddFileRoad, NamesOfTheLongestLengthSave) {
    start(-1);
    ASSERT_FALSE(HasFatalFailure());
    const auto longest = [&](char letter, const std::string& extension) {
        return dir_ / (std::string(255 - extension.size(), letter) + extension);
    };
    const fs::path engineering = longest('e', ".edg");
    struct Case {
        int command;
        fs::path file;
        std::size_t boxes;
    };
    const Case cases[] = {
        {cmd::kSaveAs, engineering, 0},
        // Save writes the engineering again under its new name (gone meanwhile: nothing lost).
        {cmd::kSave, engineering, 0},
        {cmd::kTxt, longest('t', ".txt"), 0},
        {cmd::kXml, longest('x', ".xml"), 0},
        {cmd::kWmf, longest('w', ".wmf"), 1},
    };
    std::vector<std::string> kept = {"Sample.edg", "ENG_ZM84-2.ini"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        fs::remove(c.file);
        const Answered out = choose_naming(c.command, c.file);
        EXPECT_EQ(out.file_dialogs, c.command == cmd::kSave ? 0 : 1);
        ASSERT_EQ(out.boxes.size(), c.boxes) << out.boxes.front().text.toStdString();
        if (c.command == cmd::kWmf) {
            EXPECT_EQ(out.boxes[0].caption, platform::from_1252(platform::load_string(shell_->language(), 72)));
        }
        EXPECT_GT(content(c.file).size(), 0u) << "nothing written";
        kept.push_back(c.file.filename().string());
    }
    EXPECT_EQ(shell_->file_name(), engineering.string());
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_NE(std::find(kept.begin(), kept.end(), entry.path().filename().string()), kept.end())
            << "left beside: " << entry.path().filename();
    }
}

// The TXT, XML and WMF exports and the variable list over a write-protected file (mode 0400:
// refused to root as well), Qt's question to replace it answered Yes: the file stays as it is,
// and Save's warning says so in the tool's language, from the settings of a first start.
TEST_F(OddFileRoad, ExportsLeaveAWriteProtectedFileAsSaveDoes) {
    start(-1);
    ASSERT_FALSE(HasFatalFailure());
    const int language = shell_->language();
    for (const int command : {cmd::kTxt, cmd::kXml, cmd::kWmf, cmd::kVariablesList}) {
        SCOPED_TRACE(command);
        const fs::path locked = dir_ / (command == cmd::kTxt   ? "locked.txt"
                                        : command == cmd::kXml ? "locked.xml"
                                        : command == cmd::kWmf ? "locked.wmf"
                                                               : "variables.txt");
        std::ofstream(locked, std::ios::binary) << "kept";
        fs::permissions(locked, fs::perms::owner_read);
        const Answered out = choose_naming(command, locked);
        EXPECT_EQ(out.file_dialogs, 1);
        EXPECT_EQ(out.replace_questions, 1);
        ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
        EXPECT_EQ(out.boxes[0].caption, platform::from_1252(platform::load_string(language, 152)));
        EXPECT_EQ(out.boxes[0].text, platform::from_1252(platform::load_string(language, 159)));
        EXPECT_EQ(content(locked), "kept");
        EXPECT_EQ(fs::status(locked).permissions(), fs::perms::owner_read);
    }
}

// As root, from the settings of a first start: Save as, the TXT, XML and WMF exports, the
// variable list and a printout to a file, each to the name of a link that another user (nobody)
// made in a folder open to all (1777, as /tmp), one to root's private file, one to a file in
// root's private folder. The box names the link and why it is not followed; the private file
// keeps its content, nothing is made in the private folder, and the engineering keeps its name.
TEST_F(OddFileRoad, NoSaveExportOrPrintoutFollowsALinkOfAnotherUser) {
    const zm::test::SharedFolder s(dir_);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    ASSERT_EQ(s.plant("plan.edg", "list.txt"), "");
    start(-1);
    ASSERT_FALSE(HasFatalFailure());
    const int language = shell_->language();
    const auto reason = [&](const fs::path& link) {
        return platform::from_1252(
            platform::format_string(language, 4983, platform::utf8_to_cp1252(link.string()).c_str()));
    };
    for (const char* name : {"plan.edg", "list.txt"}) {
        const fs::path link = s.shared / name;
        for (const int command : {cmd::kSaveAs, cmd::kTxt, cmd::kXml, cmd::kWmf, cmd::kVariablesList}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(command));
            const Answered out = choose_naming(command, link);
            ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
            const Said& box = out.boxes[0];
            EXPECT_EQ(box.caption, platform::from_1252(
                                       platform::load_string(language, command == cmd::kSaveAs ? 152 : 63)));
            EXPECT_TRUE(box.text.contains(reason(link))) << box.text.toStdString();
            EXPECT_TRUE(box.text.contains(QString::fromStdString(link.string()))) << box.text.toStdString();
            EXPECT_EQ(s.private_changes(), "");
            EXPECT_EQ(shell_->file_name(), sample_);
        }
        const Outcome printed = print_to(link);
        ASSERT_TRUE(printed.dialog) << "Ctrl+P showed no print dialog";
        ASSERT_EQ(printed.boxes.size(), 1u);
        EXPECT_EQ(printed.boxes[0].caption, platform::from_1252(print_text(language, 132)));
        EXPECT_EQ(printed.boxes[0].text, platform::from_1252(model::unwritable_file_text(language, link, [&] {
                      platform::OsError why(EACCES, "");
                      why.cause = platform::OsError::Cause::strangers_link;
                      why.link = link;
                      return why;
                  }())));
        EXPECT_EQ(s.private_changes(), "");
    }
}

// As root, from the settings of a first start: Save as, the TXT, XML and WMF exports and the
// variable list over a file that another user (nobody) made in a folder open to all (1777, as
// /tmp), each replace question answered Yes; then a printout to a file there that is root's
// own with a further name (a hard link to root's private file, which another user makes where
// the system's protected_hardlinks is off; here the test makes it). Each box names the file and
// why: the other user as its owner, or the further name. The other user's file keeps its
// content and its owner, the private file its content, and the engineering its name.
TEST_F(OddFileRoad, NoSaveExportOrPrintoutOverAnotherUsersFileOrThroughASecondName) {
    const zm::test::SharedFolder s(dir_);
    if (!s.skip.empty())
        GTEST_SKIP() << s.skip;
    const uid_t other = zm::test::SharedFolder::kOther;
    const fs::path theirs = s.shared / "theirs.txt";
    ASSERT_EQ(s.file_as(other, theirs.filename().string(), "theirs"), "");
    const fs::path linked = s.shared / "print.pdf";
    ASSERT_EQ(::link(s.secret.c_str(), linked.c_str()), 0);
    start(-1);
    ASSERT_FALSE(HasFatalFailure());
    const int language = shell_->language();
    platform::OsError owned(EACCES, "");
    owned.cause = platform::OsError::Cause::strangers_file;
    owned.owner = other;
    const QString reason = platform::from_1252(model::file_reason_text(language, owned));
    EXPECT_TRUE(reason.contains("(uid 65534)")) << reason.toStdString();
    for (const int command : {cmd::kSaveAs, cmd::kTxt, cmd::kXml, cmd::kWmf, cmd::kVariablesList}) {
        SCOPED_TRACE(command);
        const Answered out = choose_naming(command, theirs);
        ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
        const Said& box = out.boxes[0];
        EXPECT_EQ(box.caption,
                  platform::from_1252(platform::load_string(language, command == cmd::kSaveAs ? 152 : 63)));
        EXPECT_TRUE(box.text.contains(reason)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromStdString(theirs.string()))) << box.text.toStdString();
        EXPECT_EQ(content(theirs.string()), "theirs");
        struct stat st {};
        ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other);
        EXPECT_EQ(shell_->file_name(), sample_);
    }
    const Outcome printed = print_to(linked);
    ASSERT_TRUE(printed.dialog) << "Ctrl+P showed no print dialog";
    ASSERT_EQ(printed.boxes.size(), 1u);
    EXPECT_EQ(printed.boxes[0].caption, platform::from_1252(print_text(language, 132)));
    platform::OsError named(EACCES, "");
    named.cause = platform::OsError::Cause::shared_hard_link;
    EXPECT_EQ(printed.boxes[0].text,
              platform::from_1252(model::unwritable_file_text(language, linked, named)));
    EXPECT_EQ(s.private_changes(), "");
}

// Sets or clears a lock against changes (immutable) on a folder for as long as it lives.
class LockedFolder {
public:
    explicit LockedFolder(fs::path folder) : folder_(std::move(folder)) { locked = set(FS_IMMUTABLE_FL); }
    ~LockedFolder() {
        if (locked)
            set(0);
    }
    bool locked = false;

private:
    bool set(int flag) {
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        const bool done =
            fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags = (flags & ~FS_IMMUTABLE_FL) | flag, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        return done;
    }
    fs::path folder_;
};

// Save (File > Save, with the mouse), from the settings of a first start, of an engineering
// whose folder is locked against changes (immutable; not even root may write there): the box
// says the folder is locked, not that the file is another user's; the file stays as it was,
// and the Save as dialog that follows saves it elsewhere.
TEST_F(OddFileRoad, SaveIntoALockedFolderSaysItIsLocked) {
    const fs::path folder = dir_ / "locked";
    fs::create_directory(folder);
    fs::rename(sample_, folder / "Sample.edg");
    sample_ = (folder / "Sample.edg").string();
    const std::string before = content(sample_);
    start(-1);
    ASSERT_FALSE(HasFatalFailure());
    const int language = shell_->language();
    const fs::path elsewhere = dir_ / "elsewhere.edg";
    {
        const LockedFolder lock(folder);
        if (!lock.locked)
            GTEST_SKIP() << "this system does not let the test lock " << folder;
        const Answered out = choose_naming(cmd::kSave, elsewhere);
        EXPECT_EQ(out.file_dialogs, 1) << "Save as after the failed save";
        ASSERT_EQ(out.boxes.size(), 1u) << said(out.boxes);
        EXPECT_EQ(out.boxes[0].caption, platform::from_1252(platform::load_string(language, 152)));
        EXPECT_TRUE(out.boxes[0].text.contains(platform::from_1252(platform::load_string(language, 4984))))
            << out.boxes[0].text.toStdString();
        EXPECT_FALSE(out.boxes[0].text.contains(platform::from_1252(platform::load_string(language, 4987))))
            << out.boxes[0].text.toStdString();
        EXPECT_TRUE(out.boxes[0].text.contains(QString::fromStdString(sample_)))
            << out.boxes[0].text.toStdString();
    }
    EXPECT_EQ(content(sample_), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file";
    EXPECT_GT(content(elsewhere).size(), 0u);
    EXPECT_EQ(shell_->file_name(), elsewhere.string());
}

} // namespace
} // namespace zm::editor::test
