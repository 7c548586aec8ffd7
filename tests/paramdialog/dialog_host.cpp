// A host of the dialog libraries, as a program of another maker would be: it loads them
// with dlopen from the folder it is given, names its own windows to them, and calls their
// exports from its timers while their dialogs run, clicking their buttons as a user does.
//
//   dialog_host <library folder> <scenario>
//
// It prints what the calls answered as "key=value" lines and ends with 0; a crash or a
// sanitizer's report ends it otherwise.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "include/zb84_devlib.h"
#include "include/zcurvelib.h"
#include "include/zlocsel.h"
#include "include/zm84_dialog.h"
#include "tests/paramdialog/dialog_call.h"

namespace {

std::string folder;

void* load(const char* file) {
    void* lib = dlopen((folder + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "dialog_host: %s\n", dlerror());
        std::exit(3);
    }
    return lib; // kept to the end, as a host keeps what it loaded
}

template <typename F> F bind(void* lib, const char* name) {
    void* f = dlsym(lib, name);
    if (f == nullptr) {
        std::fprintf(stderr, "dialog_host: no %s\n", name);
        std::exit(3);
    }
    return reinterpret_cast<F>(f);
}

struct DialogLibrary {
    void* lib = load("ZM84_Dialog.so");
    zm84_init_server_fn init = bind<zm84_init_server_fn>(lib, "ZM84InitServer");
    zm84_parameter_dialog_fn dialog = bind<zm84_parameter_dialog_fn>(lib, "ZM84ParameterDialog");
    zm84_set_operation_version_fn version =
        bind<zm84_set_operation_version_fn>(lib, "ZM84SetOperationVersion");
    zm84_set_language_fn language = bind<zm84_set_language_fn>(lib, "ZM84SetLanguage");
    zm84_vpara_set_eng_fn set_eng = bind<zm84_vpara_set_eng_fn>(lib, "ZM84_VPARA_SetEng");
    zm84_get_usb_com_ports_fn usb_ports = bind<zm84_get_usb_com_ports_fn>(lib, "ZM84GetUsbComPorts");
    zm84_shutdown_fn shutdown = bind<zm84_shutdown_fn>(lib, "ZM84Shutdown");
};

struct TrendLibrary {
    void* lib = load("libZCURVELIB.so");
#define ZM_TREND_EXPORT(member, name) decltype(&::name) member = bind<decltype(&::name)>(lib, #name)
    ZM_TREND_EXPORT(create, ApTrendCreate);
    ZM_TREND_EXPORT(destroy, ApTrendDestroy);
    ZM_TREND_EXPORT(set_title, ApTrendSetTitle);
    ZM_TREND_EXPORT(set_language, ApTrendSetLanguage);
    ZM_TREND_EXPORT(set_config, ApTrendSetChannelConfig);
    ZM_TREND_EXPORT(get_config, ApTrendGetChannelConfig);
    ZM_TREND_EXPORT(changed, ApTrendIsChannelConfigChanged);
    ZM_TREND_EXPORT(dialog, ApTrendChannelConfigDialog);
    ZM_TREND_EXPORT(show, ApTrendShowFrame);
    ZM_TREND_EXPORT(visible, ApTrendIsVisible);
    ZM_TREND_EXPORT(reset, ApTrendReset);
    ZM_TREND_EXPORT(cycle, ApTrendCycle);
#undef ZM_TREND_EXPORT
};

zlocsel_dialog_fn language_dialog() {
    return bind<zlocsel_dialog_fn>(load("libZLOCSEL.so"), "LanguageSelectDialog");
}

// The caller's buffers of one parameter dialog call, filled with the host's own values.
struct Call : zm::paramdialog::testing_support::DialogCall {
    Call() {
        std::strcpy(texts[0], "PHOST");
        for (int i = 0; i < 256; ++i) {
            shorts[i] = static_cast<std::int16_t>(1000 + i);
            doubles[i] = 0.5 + i;
        }
    }
    // Whether the buffers hold what the host put there.
    bool untouched() const {
        const Call fresh;
        return std::memcmp(texts, fresh.texts, sizeof texts) == 0 &&
               std::memcmp(shorts, fresh.shorts, sizeof shorts) == 0 &&
               std::memcmp(doubles, fresh.doubles, sizeof doubles) == 0;
    }
};

void say(const char* key, long value) {
    std::printf("%s=%ld\n", key, value);
}

// The button captioned (or, a picture, named) `caption` of the innermost modal dialog (no message box) while
// it shows, or null; `owner` receives that dialog.
QPushButton* shown_button(const QString& caption, QDialog** owner = nullptr) {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || !d->isVisible() || qobject_cast<QMessageBox*>(d) != nullptr)
        return nullptr;
    for (QPushButton* b : d->findChildren<QPushButton*>()) {
        if ((b->text() == caption || b->accessibleName() == caption) && b->isVisible()) {
            if (owner != nullptr)
                *owner = d;
            return b;
        }
    }
    return nullptr;
}

// Steps that each run once their condition holds, in order; checked every 10 ms on a timer
// of their own. Every action goes through a single shot of its own, so that a dialog it
// opens runs its loop while the steps go on. A message box is counted and closed.
class Script {
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;
    void then(Condition when, Action what) { steps_.push_back({std::move(when), std::move(what)}); }
    int boxes = 0;

    void start() {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                box != nullptr && box->isVisible()) {
                ++boxes;
                std::printf("box=%s\n", box->text().toUtf8().constData());
                QPointer<QMessageBox> b = box;
                QTimer::singleShot(0, [b] {
                    if (b)
                        b->done(0);
                });
                return;
            }
            if (next_ < steps_.size() && steps_[next_].when()) {
                Action what = steps_[next_++].what;
                QTimer::singleShot(0, what);
            }
        });
        timer->start(10);
    }

private:
    struct Step {
        Condition when;
        Action what;
    };
    std::vector<Step> steps_;
    std::size_t next_ = 0;
};

bool shown(const char* caption) {
    return shown_button(caption) != nullptr;
}

void click(const char* caption) {
    if (QPushButton* b = shown_button(caption))
        QTest::mouseClick(b, Qt::LeftButton);
}

// The parameter dialog's OK (its Cancel says "Abbrechen" in language 0).
bool parameter_dialog_shown() {
    return shown("Abbrechen");
}

int run_parameter_scenario(QApplication& app, const std::string& scenario) {
    DialogLibrary l;
    auto* main = new QMainWindow;
    main->setWindowTitle("host");
    main->resize(400, 300);
    main->show();
    QPointer<QMainWindow> alive = main;
    Script script;
    Call call, inner;
    std::vector<void*> spare;
    QWidget* reused = nullptr;

    const bool reuse = scenario == "reused_address" || scenario == "thread_reused_address";
    if (reuse) {
        // The host names a window, deletes it, and makes a new one in its place: the memory of
        // widget size handed out next is taken until the freed window's comes.
        auto* named = new QWidget;
        void* const address = named;
        if (scenario == "thread_reused_address") {
            // Named from a thread of the host's; the host goes on before its loop runs again.
            std::int32_t init = 7;
            std::thread([&] { init = l.init(named, nullptr, 33, 0); }).join();
            say("init", init);
        } else {
            say("init", l.init(named, nullptr, 33, 0));
        }
        delete named;
        for (int i = 0; i < 100000 && reused == nullptr; ++i) {
            void* memory = ::operator new(sizeof(QWidget));
            if (memory == address) {
                reused = new (memory) QWidget;
            } else {
                spare.push_back(memory);
            }
        }
        say("reused", reused != nullptr ? 1 : 0);
    } else {
        say("init", l.init(main, nullptr, 33, 0));
    }

    if (scenario == "shutdown") {
        script.then(parameter_dialog_shown, [&] { l.shutdown(); });
        script.then([] { return true; }, [] { click("OK"); });
    } else if (scenario == "ok_then_shutdown") {
        // OK, and ZM84Shutdown in the same turn, before the dialog's loop has returned.
        script.then(parameter_dialog_shown, [&] {
            click("OK");
            l.shutdown();
        });
    } else if (scenario == "delete_window") {
        script.then(parameter_dialog_shown, [main] { delete main; });
    } else if (reuse) {
        script.then(parameter_dialog_shown, [&] {
            QDialog* d = nullptr;
            shown_button("Abbrechen", &d);
            say("parent_is_new", d != nullptr && d->parentWidget() == reused && reused != nullptr ? 1 : 0);
            // What the host does with its own window: the dialog is none of its business.
            delete reused;
            reused = nullptr;
        });
        script.then(parameter_dialog_shown, [] { click("Abbrechen"); });
    } else if (scenario == "version") {
        script.then(parameter_dialog_shown, [&] { say("version", l.version(29)); });
        script.then([] { return true; }, [] { click("OK"); });
    } else if (scenario == "nested") {
        static QPointer<QDialog> outer;
        script.then(parameter_dialog_shown, [&] {
            QDialog* d = nullptr;
            shown_button("OK", &d);
            outer = d;
            inner.run(l.dialog, 102, 27);
            say("inner_result", inner.result);
            say("inner_untouched", inner.untouched() ? 1 : 0);
        });
        // OK on the inner one, then on the outer one while it still shows. The inner one is
        // known only once the first step ran: on a loaded machine the steps' timer can come
        // before that step's own single shot, and the outer one would be taken for it.
        script.then(
            [] {
                QDialog* d = nullptr;
                return outer != nullptr && shown_button("OK", &d) != nullptr && d != outer.data();
            },
            [] { click("OK"); });
        script.then([] { return true; }, [] { click("OK"); });
    } else {
        std::fprintf(stderr, "dialog_host: no scenario %s\n", scenario.c_str());
        return 2;
    }
    script.start();
    QTimer::singleShot(0, [&] {
        call.run(l.dialog, 101, 90);
        say("result", call.result);
        say("untouched", call.untouched() ? 1 : 0);
        std::printf("text0=%s\n", call.texts[0]);
        // What is left: every window the library showed has gone with its call.
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    app.exec();
    say("boxes", script.boxes);
    say("host_alive", alive ? 1 : 0);
    delete reused;
    for (void* memory : spare)
        ::operator delete(memory);
    delete alive.data();
    l.shutdown();
    return 0;
}

int run_language_scenario(QApplication& app, const std::string& scenario) {
    void* lib = load("libZLOCSEL.so");
    const auto select = bind<zlocsel_dialog_fn>(lib, "LanguageSelectDialog");
    auto* main = new QMainWindow;
    main->setWindowTitle("host");
    main->resize(400, 300);
    main->show();
    QPointer<QMainWindow> alive = main;
    void* parent = nullptr;
    if (scenario == "language_bad_handle")
        parent = reinterpret_cast<void*>(std::uintptr_t{0x1234});
    if (scenario == "language_window_id")
        parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(main->winId()));
    if (scenario == "language_delete_window")
        parent = main;

    Script script;
    script.then([] { return shown("English"); },
                [&] {
                    QDialog* d = nullptr;
                    shown_button("English", &d);
                    say("parent_is_host", d != nullptr && d->parentWidget() == main ? 1 : 0);
                    if (scenario == "language_delete_window") {
                        delete main;
                    } else {
                        click("English");
                    }
                });
    script.start();
    std::int32_t language = 0;
    QTimer::singleShot(0, [&] {
        say("result", select(nullptr, parent, &language, 7));
        say("language", language);
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    app.exec();
    say("host_alive", alive ? 1 : 0);
    delete alive.data();
    return 0;
}

// A folder of its own with a copy of the dialog library alone, from which the host then loads
// it; empty when it cannot be made.
std::string library_alone_in_a_folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dialog_host_XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return {};
    std::filesystem::copy_file(folder + "/ZM84_Dialog.so", dir + "/ZM84_Dialog.so");
    folder = dir;
    return dir;
}

// Hands each message box that shows to `seen` once, then ends it as OK does; looked for on
// `look`, every 10 ms.
void answer_each_box(QTimer& look, std::function<void(QMessageBox*)> seen) {
    QObject::connect(&look, &QTimer::timeout, [seen = std::move(seen)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        seen(box);
        QPointer<QMessageBox> b = box;
        QTimer::singleShot(0, [b] {
            if (b)
                b->done(0);
        });
    });
    look.start(10);
}

// The dialog library alone in a folder, where its server is missing: the host shuts it down
// from inside the box that says so; its next ZM84InitServer tries again.
int run_missing_server_scenario(QApplication& app) {
    const std::string dir = library_alone_in_a_folder();
    if (dir.empty())
        return 3;
    DialogLibrary l;
    auto* main = new QMainWindow;
    main->show();
    int boxes = 0;
    bool shut = false;
    QTimer look;
    answer_each_box(look, [&](QMessageBox*) {
        ++boxes;
        if (!shut) {
            shut = true;
            l.shutdown();
        }
    });
    QTimer::singleShot(0, [&] {
        say("init", l.init(main, nullptr, 33, 0));
        say("again", l.init(main, nullptr, 33, 0));
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    app.exec();
    say("boxes", boxes);
    delete main;
    std::filesystem::remove_all(dir);
    return 0;
}

// `call` on a thread of the host's own while the application's loop runs on the main thread;
// the loop ends once the call has returned.
void on_host_thread(QApplication& app, const std::function<void()>& call) {
    std::atomic<bool> done{false};
    std::thread thread([&] {
        call();
        done = true;
    });
    QTimer look;
    // exit, not quit: quit closes the host's windows.
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done)
            app.exit(0);
    });
    look.start(5);
    app.exec();
    thread.join();
}

// The language dialog asked for from a thread of the host's, over the host's window.
int run_thread_language_scenario(QApplication& app) {
    const auto select = language_dialog();
    auto* main = new QMainWindow;
    main->show();
    std::int32_t language = 0, result = 7;
    on_host_thread(app, [&] { result = select(nullptr, main, &language, 7); });
    say("result", result);
    say("language", language);
    delete main;
    return 0;
}

// A host without a Qt application asks for the language dialog from a thread of its own.
int run_thread_language_without_application_scenario() {
    const auto select = language_dialog();
    std::int32_t language = 0, result = 7;
    std::thread([&] { result = select(nullptr, nullptr, &language, 7); }).join();
    say("result", result);
    say("language", language);
    return 0;
}

// A thread of the host's calls every trend export on the host's shown window, and makes one.
int run_thread_trend_scenario(QApplication& app) {
    const TrendLibrary t;
    const intptr_t mine = t.create(nullptr, 7, 100, 100, 0, 2, 0);
    t.show(mine, 1);
    intptr_t created = 7;
    std::int32_t dialog = 7, visible = 7;
    std::string others;
    on_host_thread(app, [&] {
        created = t.create(nullptr, 7, 100, 100, 0, 2, 0);
        dialog = t.dialog(mine);
        visible = t.visible(mine);
        zcl_channel_config channels{};
        channels.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
        zcl_extra_config extra{};
        extra.cbSize = ZCL_EXTRA_CONFIG_BYTES;
        const float values[7] = {};
        const std::int32_t states[12] = {};
        for (const std::int32_t answer :
             {t.set_title(mine, "thread"), t.set_language(mine, 1), t.set_config(mine, &channels, &extra),
              t.get_config(mine, &channels, &extra), t.changed(mine, 1), t.show(mine, 0), t.reset(mine),
              t.cycle(mine, values, states, 1), t.destroy(mine)})
            others += std::to_string(answer) + ";";
    });
    say("thread_create", static_cast<long>(created));
    say("thread_dialog", dialog);
    say("thread_visible", visible);
    std::printf("thread_others=%s\n", others.c_str());
    // The window is the host's as before, on the host's thread.
    say("visible", t.visible(mine));
    say("destroyed", t.destroy(mine));
    return 0;
}

// A thread of the host's asks for a parameter dialog while the host's own runs, then sets
// the language and the version.
int run_thread_parameter_scenario(QApplication& app) {
    DialogLibrary l;
    auto* main = new QMainWindow;
    main->show();
    say("init", l.init(main, nullptr, 33, 0));
    Script script;
    Call call, threads;
    std::atomic<bool> thread_done{false};
    std::thread thread;
    static const zm84_eng_row row{7, 90, "FROM THREAD"};
    static const zm84_eng_list list{1, &row};
    script.then(parameter_dialog_shown, [&] {
        thread = std::thread([&] {
            threads.run(l.dialog, 102, 27);
            l.set_eng(&list);
            std::int32_t flags[8];
            l.usb_ports(flags);
            thread_done = true;
        });
    });
    script.then([&] { return thread_done.load(); }, [] { click("OK"); });
    script.start();
    QTimer::singleShot(0, [&] {
        call.run(l.dialog, 101, 90);
        say("result", call.result);
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
    });
    app.exec();
    if (thread.joinable())
        thread.join();
    say("thread_out", threads.out);
    say("thread_result", threads.result);
    say("thread_untouched", threads.untouched() ? 1 : 0);
    std::int32_t language = 7, version = 7;
    on_host_thread(app, [&] {
        language = l.language(1);
        version = l.version(33);
    });
    say("thread_language", language);
    say("thread_version", version);
    say("boxes", script.boxes);
    delete main;
    l.shutdown();
    return 0;
}

// A host that runs no Qt application asks for the language dialog on its main thread, on the
// display its environment names; `twice`: and once more after the first answer.
int run_language_without_application_scenario(bool twice) {
    const auto select = language_dialog();
    std::int32_t language = 1;
    say("result", select(nullptr, nullptr, &language, 7));
    if (twice)
        say("again", select(nullptr, nullptr, &language, 7));
    say("language", language);
    return 0;
}

QMainWindow* host_main_window(const char* title) {
    auto* main = new QMainWindow;
    main->setWindowTitle(title);
    main->resize(400, 300);
    main->show();
    return main;
}

// The trend window of the library: the host's only other top-level widget.
QWidget* trend_window(const QWidget* host) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != host && qobject_cast<QDialog*>(w) == nullptr)
            return w;
    }
    return nullptr;
}

// The host shows its window and a trend, and ends with quit(), as a program's Exit does.
int run_trend_quit_scenario(QApplication& app) {
    const TrendLibrary t;
    QMainWindow* main = host_main_window("host");
    const intptr_t h = t.create(nullptr, 7, 100, 100, 0, 7, 12);
    t.show(h, 5);
    QTimer::singleShot(0, &app, [] { QApplication::quit(); });
    app.exec();
    say("quit", 1);
    t.destroy(h);
    delete main;
    return 0;
}

// A trend the user closes (on a desktop: its close box, Alt+F4): the host's next cycle
// hears of it, and the host ends with quit().
int run_trend_user_close_scenario(QApplication& app) {
    const TrendLibrary t;
    QMainWindow* main = host_main_window("host");
    const intptr_t h = t.create(nullptr, 7, 100, 100, 0, 7, 12);
    t.set_title(h, "hosttrend");
    t.show(h, 5);
    QWidget* trend = trend_window(main);
    if (trend == nullptr || !QTest::qWaitForWindowExposed(trend))
        return 4;
    std::printf("trend_window=%lu\n", static_cast<unsigned long>(trend->winId()));
    QTimer cycles;
    const float values[7] = {};
    const std::int32_t states[12] = {};
    QObject::connect(&cycles, &QTimer::timeout, [&] {
        const std::int32_t r = t.cycle(h, values, states, 1);
        if (r == 0)
            return;
        cycles.stop();
        say("cycle", r);
        say("visible", t.visible(h));
        QApplication::quit();
    });
    cycles.start(10);
    app.exec();
    say("quit", 1);
    t.destroy(h);
    delete main;
    return 0;
}

// A title handed over with a line break, a tab and another control character, and the 1252
// ellipsis, which is no break there.
int run_trend_title_scenario() {
    const TrendLibrary t;
    const intptr_t h = t.create(nullptr, 7, 100, 100, 0, 7, 12);
    say("set", t.set_title(h, "Kessel\r\nTank\t\x01"
                              "A\x85"));
    const QWidget* trend = trend_window(nullptr);
    std::printf("title=[%s]\n", trend != nullptr ? trend->windowTitle().toUtf8().constData() : "-");
    t.destroy(h);
    return 0;
}

// The channel dialog ended three ways: OK untouched, Cancel after an edit, OK after an edit.
// Each says whether the library counts it as the user's change, and whether the channels the
// host gets back are the ones it set.
int run_trend_channels_scenario(QApplication& app) {
    const TrendLibrary t;
    QMainWindow* main = host_main_window("host");
    const intptr_t h = t.create(nullptr, 7, 100, 100, 0, 7, 12);
    zcl_channel_config set{};
    set.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    // Values the dialog's fields show rounded or cut: a scale of more than three decimals, one
    // beyond the fields' range, a name of the full length.
    std::strcpy(set.analog[0].szName, "Kesseltemperatur");
    set.analog[0].bVisible = 1;
    set.analog[0].fScaleMin = 0.12345f;
    set.analog[0].fScaleMax = 3.0e7f;
    std::strcpy(set.digital[0].szName, "Pumpe");
    zcl_extra_config extra{};
    extra.cbSize = ZCL_EXTRA_CONFIG_BYTES;
    say("set_config", t.set_config(h, &set, &extra));
    t.show(h, 5);
    t.changed(h, 1);

    enum class End { ok_untouched, cancel_edited, ok_edited };
    End end = End::ok_untouched;
    const auto buttons = [] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return d != nullptr && d->isVisible() ? d->findChild<QDialogButtonBox*>() : nullptr;
    };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QDialogButtonBox* box = buttons();
        if (box == nullptr || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        if (end != End::ok_untouched) {
            QLineEdit* name = nullptr;
            for (QLineEdit* e : box->window()->findChildren<QLineEdit*>()) {
                if (e->text() == "Kesseltemperatur")
                    name = e;
            }
            if (name != nullptr) {
                QTest::mouseClick(name, Qt::LeftButton);
                QTest::keyClick(name, Qt::Key_End);
                QTest::keyClick(name, Qt::Key_Backspace);
            } else {
                std::printf("no_name_field\n");
            }
        }
        QPushButton* b =
            box->button(end == End::cancel_edited ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok);
        QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    });
    look.start(10);
    QTimer::singleShot(0, &app, [&] {
        for (const End e : {End::ok_untouched, End::cancel_edited, End::ok_edited}) {
            end = e;
            const char* name = e == End::ok_untouched    ? "ok_untouched"
                               : e == End::cancel_edited ? "cancel_edited"
                                                         : "ok_edited";
            const std::int32_t result = t.dialog(h);
            zcl_channel_config back{};
            back.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
            t.get_config(h, &back, nullptr);
            std::printf("%s: dialog=%d changed=%d same=%d\n", name, result, t.changed(h, 1),
                        std::memcmp(&back, &set, sizeof set) == 0 ? 1 : 0);
        }
        QApplication::quit();
    });
    app.exec();
    t.destroy(h);
    delete main;
    return 0;
}

// The server beside the library never serves: its start times out. The host names one of its
// windows and another one is active; the box that says the server is missing sits over the
// named one and says why.
int run_server_start_times_out_scenario(QApplication& app) {
    const std::string dir = library_alone_in_a_folder();
    if (dir.empty())
        return 3;
    const std::filesystem::path server = dir + "/" DEVLIB_PROGRAM;
    std::ofstream(server) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(server, std::filesystem::perms::owner_all);
    DialogLibrary l;
    QMainWindow* named = host_main_window("named");
    QMainWindow* other = host_main_window("other");
    other->activateWindow();
    if (!QTest::qWaitForWindowActive(other))
        return 4;
    QTimer look;
    answer_each_box(look, [](QMessageBox* box) {
        const QWidget* over = box->parentWidget();
        std::printf("box_over=%s\n", over != nullptr ? over->windowTitle().toUtf8().constData() : "-");
        std::printf("box_text=%s\n", box->text().toUtf8().constData());
        std::printf("box_reason=%s\n", box->informativeText().toUtf8().constData());
    });
    QTimer::singleShot(0, [&] {
        say("init", l.init(named, nullptr, 33, 1));
        QTimer::singleShot(0, &app, &QApplication::quit);
    });
    app.exec();
    delete other;
    delete named;
    std::filesystem::remove_all(dir);
    return 0;
}

// A host whose Qt application has no widgets calls each export that would make one.
int run_widgetless_scenario() {
    std::int32_t language = 0;
    say("language_result", language_dialog()(nullptr, nullptr, &language, 7));
    const TrendLibrary t;
    say("trend", static_cast<long>(t.create(nullptr, 7, 100, 100, 0, 2, 0)));
    say("trend_dialog", t.dialog(1));
    DialogLibrary l;
    say("init", l.init(nullptr, nullptr, 33, 0));
    Call call;
    call.run(l.dialog, 101, 90);
    say("out", call.out);
    say("result", call.result);
    say("untouched", call.untouched() ? 1 : 0);
    l.shutdown();
    return 0;
}

// A trend window the host shows and never destroys: its exit ends it.
int run_trend_scenario() {
    void* lib = load("libZCURVELIB.so");
    const auto create = bind<decltype(&ApTrendCreate)>(lib, "ApTrendCreate");
    const auto show = bind<decltype(&ApTrendShowFrame)>(lib, "ApTrendShowFrame");
    const intptr_t handle = create(nullptr, 7, 100, 100, 0, 2, 1);
    say("created", handle != 0 ? 1 : 0);
    say("shown", show(handle, 1));
    QCoreApplication::processEvents();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_host <library folder> <scenario>\n");
        return 2;
    }
    // A line at a time: a host the test ends for hanging still shows how far it came.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    folder = argv[1];
    const std::string scenario = argv[2];
    int rc = 0;
    if (scenario == "widgetless_core") {
        QCoreApplication app(argc, argv);
        rc = run_widgetless_scenario();
    } else if (scenario == "widgetless_gui") {
        QGuiApplication app(argc, argv);
        rc = run_widgetless_scenario();
    } else if (scenario == "thread_language_without_application") {
        rc = run_thread_language_without_application_scenario();
    } else if (scenario == "language_without_application" ||
               scenario == "language_without_application_twice") {
        rc = run_language_without_application_scenario(scenario == "language_without_application_twice");
    } else {
        // The host's application ends before the process does, as a program's main returns.
        QApplication app(argc, argv);
        if (scenario == "trend_quit") {
            rc = run_trend_quit_scenario(app);
        } else if (scenario == "trend_user_close") {
            rc = run_trend_user_close_scenario(app);
        } else if (scenario == "trend_title") {
            rc = run_trend_title_scenario();
        } else if (scenario == "trend_channels") {
            rc = run_trend_channels_scenario(app);
        } else if (scenario == "server_start_times_out") {
            rc = run_server_start_times_out_scenario(app);
        } else if (scenario.rfind("language_", 0) == 0) {
            rc = run_language_scenario(app, scenario);
        } else if (scenario == "missing_server_shutdown") {
            rc = run_missing_server_scenario(app);
        } else if (scenario == "trend_left_open") {
            rc = run_trend_scenario();
        } else if (scenario == "thread_language") {
            rc = run_thread_language_scenario(app);
        } else if (scenario == "thread_trend") {
            rc = run_thread_trend_scenario(app);
        } else if (scenario == "thread_parameter") {
            rc = run_thread_parameter_scenario(app);
        } else {
            rc = run_parameter_scenario(app, scenario);
        }
    }
    std::printf("ended\n");
    std::fflush(stdout);
    return rc;
}
