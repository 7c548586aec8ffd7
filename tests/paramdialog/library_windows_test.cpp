// The library as the tool meets it, offscreen: the parameter dialog without a server, the
// grid's window over its placeholder, the dialogs' Cancel in the library's language and
// waits that dispatch the event loop.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>

#include "include/zb84_devlib.h"
#include "include/zm84_dialog.h"
#include "paramdialog/dialog_windows.h"
#include "paramdialog/item_server.h"
#include "paramdialog/param_dialog.h"
#include "paramdialog/time_helpers.h"
#include "paramdialog/window_helpers.h"
#include "platform/grid/grid_view.h"
#include "platform/os/dynamic_library.h"
#include "tests/paramdialog/dialog_call.h"
#include "tests/paramdialog/qt_app.h"
#include "tests/support/build_paths.h"
#include "tests/support/decimal_comma_qt.h"
#include "tests/support/processes.h"

namespace zm::paramdialog {
namespace {

namespace fs = std::filesystem;
using testing_support::app;

template <class F> F entry(platform::DynamicLibrary& lib, const char* name) {
    return reinterpret_cast<F>(lib.symbol(name));
}

// The library beside the test programs, its entries bound by name as the tool binds them.
struct BoundLibrary {
    std::optional<platform::DynamicLibrary> lib =
        platform::DynamicLibrary::open(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so");
    template <class F> F bound(const char* name) { return lib ? entry<F>(*lib, name) : nullptr; }
    zm84_init_server_fn init = bound<zm84_init_server_fn>("ZM84InitServer");
    zm84_parameter_dialog_fn dialog = bound<zm84_parameter_dialog_fn>("ZM84ParameterDialog");
    zm84_vpara_set_eng_fn set_eng = bound<zm84_vpara_set_eng_fn>("ZM84_VPARA_SetEng");
    zm84_set_language_fn set_language = bound<zm84_set_language_fn>("ZM84SetLanguage");
    zm84_shutdown_fn shutdown = bound<zm84_shutdown_fn>("ZM84Shutdown");
    bool complete() const { return init && dialog && set_eng && set_language && shutdown; }
};

// Runs `look` on the modal dialog once it shows, then cancels it.
void when_modal(std::function<void(QDialog&)> look) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, look] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr) return;
        timer->stop();
        timer->deleteLater();
        look(*d);
        d->reject();
    });
    timer->start(10);
}

// A copy of the library in a folder of its own, without the server beside it.
class LibraryWithoutServer : public ::testing::Test {
protected:
    LibraryWithoutServer() : dir_(fs::temp_directory_path() / ("zm_dialog_noserver_" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
        fs::copy_file(fs::path(zm::test::bin_dir()) / "ZM84_Dialog.so", dir_ / "ZM84_Dialog.so",
                      fs::copy_options::overwrite_existing);
        lib_ = platform::DynamicLibrary::open(dir_ / "ZM84_Dialog.so");
    }
    ~LibraryWithoutServer() override {
        lib_.reset();
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::optional<platform::DynamicLibrary> lib_;
};

TEST_F(LibraryWithoutServer, ParameterDialogShowsTheColumnTitlesOnly) {
    app();
    ASSERT_TRUE(lib_);
    const auto dialog = entry<zm84_parameter_dialog_fn>(*lib_, "ZM84ParameterDialog");
    const auto language = entry<zm84_set_language_fn>(*lib_, "ZM84SetLanguage");
    ASSERT_TRUE(dialog && language);
    EXPECT_EQ(language(1), -1) << "no server to tell, but the language is kept";

    zm84_text_record texts[4] = {"keep"};
    std::int16_t shorts[4] = {11, 12, 13, 14};
    double doubles[4] = {1.5, 2.5, 3.5, 4.5};
    std::int16_t out = 0, result = 7;
    std::int32_t slot_int = 3;
    float slot_float = 5;
    std::vector<QString> titles;
    int rows = -1;
    QString cancel;
    when_modal([&](QDialog& d) {
        auto* view = d.findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        rows = view->model()->rowCount();
        for (int c = 0; c < view->model()->columnCount(); ++c) {
            titles.push_back(view->model()->data(view->model()->index(0, c)).toString());
        }
        if (auto* b = qobject_cast<QPushButton*>(dialog_item(&d, 2))) cancel = b->text();
    });
    dialog(100, 20, texts, shorts, doubles, &out, &result, 0, &slot_int, &slot_float, 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(result, 0) << "shown and cancelled, not -1";
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(titles, (std::vector<QString>{"Name", "Description", "Value", "on", "Range"}));
    EXPECT_EQ(cancel, "Cancel");
    EXPECT_STREQ(texts[0], "keep");
    EXPECT_EQ(shorts[0], 11);
    EXPECT_EQ(doubles[3], 4.5);
    EXPECT_EQ(slot_float, 5.0f);
}

// The choice texts of every list cell of the dialog's grid.
std::vector<std::string> choice_lists(QDialog& d) {
    std::vector<std::string> lists;
    auto* view = d.findChild<platform::GridView*>();
    if (view == nullptr) return lists;
    const platform::CParamGrid& grid = view->grid();
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < grid.cols(); ++c) {
            const platform::CellRecord* record = grid.find_record(r, c);
            if (record != nullptr && record->type == platform::kCellChoice) lists.push_back(record->text);
        }
    }
    return lists;
}

// The engineering list names the other blocks a reference list offers; a list of no
// entries handed over later leaves the earlier one in force.
TEST(DialogLibrary, EmptyEngineeringListKeepsTheEarlierOne) {
    app();
    const BoundLibrary lib;
    ASSERT_TRUE(lib.complete());
    ASSERT_EQ(lib.init(nullptr, nullptr, 33, 1), 0);

    // Block 10 refers to a value of another block (type 98); block 20, a controller with
    // parameters, is the engineering's other block.
    const zm84_eng_row rows[] = {{10, 98, "REF"}, {20, 90, "Pump"}};
    const zm84_eng_list list{2, rows}, empty{0, nullptr};
    const auto offered = [&] {
        std::vector<std::string> lists;
        when_modal([&](QDialog& d) { lists = choice_lists(d); });
        testing_support::DialogCall call;
        call.run(lib.dialog, 10, 98);
        EXPECT_EQ(call.result, 0) << "shown and cancelled";
        return std::any_of(lists.begin(), lists.end(),
                           [](const std::string& l) { return l.find("20: Pump") != std::string::npos; });
    };
    EXPECT_FALSE(offered()) << "no engineering list yet";
    lib.set_eng(&list);
    EXPECT_TRUE(offered());
    lib.set_eng(&empty);
    EXPECT_TRUE(offered()) << "the empty list replaced the earlier one";
    lib.set_eng(nullptr);
    EXPECT_TRUE(offered());
    lib.shutdown();
}

// A float parameter typed into the dialog as a user does: a click on its value cell, the
// digits, Return. The row, -1 when the grid shows no editable float parameter.
int type_float_parameter(QDialog& d, const char* value) {
    auto* view = d.findChild<platform::GridView*>();
    if (view == nullptr) return -1;
    const platform::CParamGrid& grid = view->grid();
    for (int r = 1; r < grid.rows(); ++r) {
        const platform::CellRecord* cell = grid.find_record(r, 2);
        if ((grid.GetCellUserValue(r, 2) & 0xFFFF) != kKindFloatParam || !grid.IsCellEditable(r, 2) ||
            cell == nullptr || cell->type != platform::kCellText)
            continue;
        view->scrollTo(view->model()->index(r, 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(r, 2)).center());
        QWidget* editor = view->open_editor();
        if (editor == nullptr) return -1;
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, value);
        QTest::keyClick(editor, Qt::Key_Return);
        return r;
    }
    return -1;
}

// The server dies while its dialog is open, after the user changed a value: OK says that
// the values could not be taken and ends the dialog as Cancel, so that the caller keeps its
// own values and reports no change. With the server alive the same change comes back.
TEST(DialogLibrary, AServerThatDiesWhileTheDialogIsOpenGivesNoOK) {
    app();
    const BoundLibrary lib;
    ASSERT_TRUE(lib.complete());
    ASSERT_EQ(lib.init(nullptr, nullptr, 33, 1), 0);
    for (const auto& [language, says] :
         {std::pair{1, "The values could not be taken"}, std::pair{0, "Die Werte konnten nicht \u00fcbernommen werden"}}) {
        // For the dialogs that follow; the one after a kill starts the server again.
        lib.set_language(language);
        for (const bool dies : {false, true}) {
            SCOPED_TRACE(std::string(dies ? "server killed" : "server alive") + ", language " + std::to_string(language));
            testing_support::DialogCall call;
            std::fill(std::begin(call.doubles), std::end(call.doubles), 1.0);
            const std::vector<double> given(std::begin(call.doubles), std::end(call.doubles));
            int row = -1;
            QString box;
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (modal == nullptr || !modal->isVisible()) return;
                if (auto* b = qobject_cast<QMessageBox*>(modal)) {
                    box = b->text();
                    QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
                    return;
                }
                auto* d = qobject_cast<QDialog*>(modal);
                if (d == nullptr || row != -1) return;
                row = type_float_parameter(*d, "42");
                if (row < 0) {
                    d->reject();
                    return;
                }
                if (dies) {
                    for (const pid_t server : zm::test::running_children(DEVLIB_PROGRAM)) kill(server, SIGKILL);
                    EXPECT_TRUE(QTest::qWaitFor([] { return zm::test::running_children(DEVLIB_PROGRAM).empty(); }, 60000));
                }
                // OK once this tick has returned: the box it may show runs its own loop.
                QTimer::singleShot(0, d, [d] { QTest::mouseClick(qobject_cast<QPushButton*>(dialog_item(d, 1)), Qt::LeftButton); });
            });
            answer.start(10);
            call.run(lib.dialog, 100, 90);
            answer.stop();
            ASSERT_GT(row, 0) << "no float parameter to type into";
            const std::vector<double> back(std::begin(call.doubles), std::end(call.doubles));
            if (dies) {
                EXPECT_EQ(call.result, 0) << "no OK";
                EXPECT_TRUE(box.contains(QString::fromUtf8(says))) << box.toStdString();
                EXPECT_EQ(back, given) << "the caller's values stay";
            } else {
                EXPECT_EQ(call.result, 1);
                EXPECT_TRUE(box.isEmpty()) << box.toStdString();
                EXPECT_NE(std::find(back.begin(), back.end(), 42.0), back.end()) << "the typed value came back";
            }
        }
    }
    lib.shutdown();
}

// A host that set a German desktop's locale, its widgets German too: the float values show
// with a point in the grid, and a value typed with a comma reaches the server and comes
// back as the number meant, 55.5, never 555 or 55.
TEST(DialogLibrary, FloatsShowAndTakeAPointInAGermanHost) {
    app();
    zm::test::GermanDesktop german;
    ASSERT_TRUE(german.ok());
    const BoundLibrary lib;
    ASSERT_TRUE(lib.complete());
    ASSERT_EQ(lib.init(nullptr, nullptr, 33, 1), 0);
    testing_support::DialogCall call;
    std::fill(std::begin(call.doubles), std::end(call.doubles), 7.25);
    std::vector<QString> shown; // the value and range texts of the float rows
    QString typed;              // the value text of the row typed into, after the typing
    int row = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible() || row != -1) return;
        auto* view = d->findChild<platform::GridView*>();
        if (view == nullptr) return;
        const platform::CParamGrid& grid = view->grid();
        for (int r = 1; r < grid.rows(); ++r) {
            const int kind = grid.GetCellUserValue(r, 2) & 0xFFFF;
            if (kind != kKindFloatParam && kind != kKindFloatConfig) continue;
            for (int c : {2, 4}) shown.push_back(view->model()->data(view->model()->index(r, c)).toString());
        }
        row = type_float_parameter(*d, "55,5");
        if (row < 0) {
            d->reject();
            return;
        }
        QTimer::singleShot(0, d, [d, view, &typed, r = row] {
            typed = view->model()->data(view->model()->index(r, 2)).toString();
            QTest::mouseClick(qobject_cast<QPushButton*>(dialog_item(d, 1)), Qt::LeftButton);
        });
    });
    answer.start(10);
    call.run(lib.dialog, 100, 90);
    answer.stop();
    lib.shutdown();
    ASSERT_GT(row, 0) << "no float parameter to type into";
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& t) { return t.startsWith("7.25"); }));
    for (const QString& t : shown) EXPECT_FALSE(t.contains(',')) << t.toStdString();
    EXPECT_EQ(call.result, 1);
    EXPECT_TRUE(typed.startsWith("55.5")) << typed.toStdString();
    const std::vector<double> back(std::begin(call.doubles), std::end(call.doubles));
    EXPECT_NE(std::count(back.begin(), back.end(), 55.5), 0) << "the typed value came back";
    for (const double wrong : {555.0, 55.0, 5.0}) EXPECT_EQ(std::count(back.begin(), back.end(), wrong), 0) << wrong;
}

// A host names its window at its first ZM84InitServer; another of its windows is the active
// one when it asks for a block's dialog. The dialog belongs to the named window and opens
// over its middle: not over the active window, nor over the middle of the screen.
TEST(DialogLibrary, TheDialogBelongsToTheWindowTheHostNamed) {
    app();
    // No place kept from an earlier dialog: this one is placed as on a first run. What was
    // kept comes back afterwards.
    struct FirstRun {
        platform::QtProfile profile;
        const QString at = QStringLiteral("WindowSettings/WindowPos.ParameterDialog");
        const QVariant kept = profile.settings().value(at);
        FirstRun() { profile.settings().remove(at); }
        ~FirstRun() {
            if (kept.isValid()) profile.settings().setValue(at, kept);
        }
    } first_run;

    // The two windows a quarter of the screen's middle apart, one on each side of it.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(screen.width() / 2, screen.height() / 2);
    const QPoint shift(screen.width() / 8, screen.height() / 8);
    QWidget host, active;
    host.setWindowTitle("host");
    active.setWindowTitle("active");
    host.setGeometry(QRect(QPoint(), size).translated(screen.center() - shift - QPoint(size.width(), size.height()) / 2));
    active.setGeometry(QRect(QPoint(), size).translated(screen.center() + shift - QPoint(size.width(), size.height()) / 2));
    host.show();
    active.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host) && QTest::qWaitForWindowExposed(&active));
    QApplication::setActiveWindow(&active);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active));

    const BoundLibrary lib;
    ASSERT_TRUE(lib.complete());
    ASSERT_EQ(lib.init(&host, nullptr, 33, 1), 0);
    QWidget* parent = nullptr;
    QPoint middle;
    when_modal([&](QDialog& d) {
        parent = d.parentWidget();
        middle = d.frameGeometry().center();
    });
    testing_support::DialogCall call;
    call.run(lib.dialog, 100, 90);
    lib.shutdown();

    EXPECT_EQ(call.result, 0) << "shown and cancelled";
    EXPECT_EQ(parent, &host) << (parent != nullptr ? parent->windowTitle().toStdString() : std::string("no parent"));
    const auto distance = [&](QPoint p) { return (p - middle).manhattanLength(); };
    EXPECT_LT(distance(host.geometry().center()), distance(active.geometry().center()));
    EXPECT_LT(distance(host.geometry().center()), distance(screen.center()));
}

// A copy of the library with its server beside it but no block server: every version fails.
class LibraryWithoutBlockServers : public ::testing::Test {
protected:
    LibraryWithoutBlockServers() : dir_(fs::temp_directory_path() / ("zm_dialog_noversion_" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
        for (const char* file : {"ZM84_Dialog.so", DEVLIB_PROGRAM}) {
            fs::copy_file(fs::path(zm::test::bin_dir()) / file, dir_ / file, fs::copy_options::overwrite_existing);
        }
        lib_ = platform::DynamicLibrary::open(dir_ / "ZM84_Dialog.so");
        if (lib_) {
            init = entry<zm84_init_server_fn>(*lib_, "ZM84InitServer");
            dialog = entry<zm84_parameter_dialog_fn>(*lib_, "ZM84ParameterDialog");
            shutdown = entry<zm84_shutdown_fn>(*lib_, "ZM84Shutdown");
        }
    }
    ~LibraryWithoutBlockServers() override {
        if (shutdown) shutdown();
        lib_.reset();
        fs::remove_all(dir_);
    }
    // What one call of the parameter dialog showed: a box's text, or the grid's rows and
    // first row; the grid is cancelled.
    struct Shown {
        QString box;
        int rows = -1;
        std::vector<QString> titles;
        std::int16_t result = 7;
    };
    Shown open_dialog() {
        Shown shown;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                shown.box = box->text();
                box->reject();
            } else if (auto* view = modal != nullptr ? modal->findChild<QTableView*>() : nullptr) {
                shown.rows = view->model()->rowCount();
                for (int c = 0; c < view->model()->columnCount(); ++c)
                    shown.titles.push_back(view->model()->data(view->model()->index(0, c)).toString());
                static_cast<QDialog*>(modal)->reject();
            }
        });
        timer->start(10);
        testing_support::DialogCall call;
        dialog(100, 20, call.texts, call.shorts, call.doubles, &call.out, &call.result, 0, &call.slot_int,
               &call.slot_float, 1);
        delete timer;
        shown.result = call.result;
        return shown;
    }
    fs::path dir_;
    std::optional<platform::DynamicLibrary> lib_;
    zm84_init_server_fn init = nullptr;
    zm84_parameter_dialog_fn dialog = nullptr;
    zm84_shutdown_fn shutdown = nullptr;
};

// A server that died and cannot be started again (its program is gone): the user is told
// so, and the caller opens its own dialog (-1) instead of a grid of the signal rows alone.
TEST_F(LibraryWithoutBlockServers, ADeadServerThatCannotStartAgainIsSaidAndNoGridOpens) {
    app();
    ASSERT_TRUE(init && dialog && shutdown);
    init(nullptr, nullptr, 33, 1);
    const std::vector<pid_t> served = zm::test::running_children(DEVLIB_PROGRAM);
    ASSERT_EQ(served.size(), 1u);
    ASSERT_EQ(kill(served[0], SIGKILL), 0);
    fs::remove(dir_ / DEVLIB_PROGRAM);

    const Shown shown = open_dialog();
    EXPECT_EQ(shown.result, -1) << "the caller opens its own dialog";
    EXPECT_EQ(shown.rows, -1) << "no grid without its server";
    EXPECT_TRUE(shown.box.contains("not available")) << shown.box.toStdString();
    EXPECT_TRUE(zm::test::running_children(DEVLIB_PROGRAM).empty());
}

// A version the server cannot load gives the grid of the column titles (and the signal
// rows) without the block's values; a server started again after the first died, with that
// same version, gives the same grid, not the box that says the server is missing while it
// runs.
TEST_F(LibraryWithoutBlockServers, ARestartedServerShowsWhatTheLiveOneShowed) {
    app();
    ASSERT_TRUE(init && dialog && shutdown);
    ASSERT_EQ(init(nullptr, nullptr, 33, 1), -1) << "no block server beside this copy";
    const Shown live = open_dialog();
    EXPECT_TRUE(live.box.isEmpty()) << live.box.toStdString();
    EXPECT_GE(live.rows, 1);
    EXPECT_EQ(live.titles, (std::vector<QString>{"Name", "Description", "Value", "on", "Range"}));
    EXPECT_EQ(live.result, 0) << "shown and cancelled";

    const std::vector<pid_t> first = zm::test::running_children(DEVLIB_PROGRAM);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(kill(first[0], SIGKILL), 0);
    const Shown restarted = open_dialog();
    EXPECT_TRUE(restarted.box.isEmpty()) << restarted.box.toStdString();
    EXPECT_EQ(restarted.rows, live.rows);
    EXPECT_EQ(restarted.titles, live.titles);
    EXPECT_EQ(restarted.result, live.result);
    const std::vector<pid_t> second = zm::test::running_children(DEVLIB_PROGRAM);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

TEST(GridWindow, TakesOverItsPlaceholderOrHidesInTheParent) {
    app();
    QWidget dialog;
    auto* placeholder = new QWidget(&dialog);
    set_item_id(placeholder, 2003);
    placeholder->setGeometry(12, 14, 200, 120);
    platform::CParamGrid grid;
    QPointer<platform::GridView> first = Create(grid, 2003, &dialog);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(dialog_item(&dialog, 2003), first.data());
    EXPECT_EQ(first->geometry(), QRect(12, 14, 200, 120));
    EXPECT_EQ(dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "the placeholder is gone";

    // Made again without an id: the earlier window goes, a hidden one of id 0xE900 comes.
    QPointer<platform::GridView> second = Create(grid, 0, &dialog);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(dialog_item(&dialog, kIdGridWindow), second.data());
    EXPECT_TRUE(second->isHidden());
    EXPECT_EQ(&second->grid(), &grid);

    EXPECT_EQ(Create(grid, 4711, &dialog), nullptr) << "no such placeholder";
    platform::CParamGrid other;
    QPointer<platform::GridView> alone = Create(other, 0, nullptr);
    ASSERT_FALSE(alone.isNull());
    EXPECT_EQ(alone->parentWidget(), nullptr);
    EXPECT_TRUE(alone->isHidden());
    delete alone.data();
}

// A parameter dialog without a server, with what it needs around it.
struct Offline {
    platform::MemoryProfile profile;
    std::int32_t slot_int = 0;
    float slot_float = 0;
    NoServer server;
    platform::ScriptedPrompt prompt;
    platform::CParamGrid grid;
    CParameterDialog dialog{server, grid, prompt, false, &slot_int, &slot_float, false};
};

TEST(DialogLanguage, CancelFollowsTheLanguageInBothDialogs) {
    app();
    for (const auto& [language, caption] : {std::pair{0, "Abbrechen"}, {1, "Cancel"}, {2, "Cancel"}}) {
        platform::CParamGrid grid;
        CStatusParamDialog bits(grid);
        bits.language = language;
        bits.digits = 4;
        bits.open();
        StatusDialogWindow bit_window(bits, grid, nullptr);
        auto* cancel = qobject_cast<QPushButton*>(dialog_item(&bit_window, 2));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), caption) << language;

        Offline offline;
        offline.dialog.set_language(language);
        ParameterDialogWindow window(offline.dialog, offline.grid, offline.profile, nullptr);
        EXPECT_EQ(window.button(2)->text(), caption) << language;
    }
}

// The parameter dialog hands its language to the bit editor it opens.
TEST(DialogLanguage, BitEditorRequestCarriesTheLanguage) {
    app();
    std::optional<std::int32_t> edited;
    QString cancel;
    when_modal([&](QDialog& d) { cancel = qobject_cast<QPushButton*>(dialog_item(&d, 2))->text(); });
    BitEditRequest request;
    request.digits = 3;
    request.value = 5;
    request.language = 0;
    edited = run_bit_editor(request, nullptr);
    EXPECT_FALSE(edited.has_value());
    EXPECT_EQ(cancel, "Abbrechen");
}

// A wait with pump runs what is due on the event loop; one without only waits.
TEST(Waits, PumpingWaitDispatchesQtEvents) {
    app();
    install_message_pump();
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    WaitTicks(30, false);
    EXPECT_EQ(fired, 0);
    WaitTicks(30, true);
    EXPECT_EQ(fired, 1);
    SetMessagePump(nullptr);
}

} // namespace
} // namespace zm::paramdialog
