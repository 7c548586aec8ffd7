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
#include <QGuiApplication>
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
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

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

// The dialog library alone in a folder, where its server is missing: the host shuts it down
// from inside the box that says so; its next ZM84InitServer tries again.
int run_missing_server_scenario(QApplication& app) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dialog_host_XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr)
        return 3;
    std::filesystem::copy_file(folder + "/ZM84_Dialog.so", dir + "/ZM84_Dialog.so");
    folder = dir;
    DialogLibrary l;
    auto* main = new QMainWindow;
    main->show();
    int boxes = 0;
    bool shut = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->property("seen").toBool())
            return;
        box->setProperty("seen", true);
        ++boxes;
        if (!shut) {
            shut = true;
            l.shutdown();
        }
        QPointer<QMessageBox> b = box;
        QTimer::singleShot(0, [b] {
            if (b)
                b->done(0);
        });
    });
    look.start(10);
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
    } else {
        // The host's application ends before the process does, as a program's main returns.
        QApplication app(argc, argv);
        if (scenario.rfind("language_", 0) == 0) {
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
