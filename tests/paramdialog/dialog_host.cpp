// A host of the dialog libraries, as a program of another maker would be: it loads them
// with dlopen from the folder it is given, names its own windows to them, and calls their
// exports from its timers while their dialogs run, clicking their buttons as a user does.
//
//   dialog_host <library folder> <scenario>
//
// It prints what the calls answered as "key=value" lines and ends with 0; a crash or a
// sanitizer's report ends it otherwise.
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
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
    zm84_shutdown_fn shutdown = bind<zm84_shutdown_fn>(lib, "ZM84Shutdown");
};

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

    if (scenario == "reused_address") {
        // The host names a window, deletes it, and makes a new one in its place: the memory of
        // widget size handed out next is taken until the freed window's comes.
        auto* named = new QWidget;
        void* const address = named;
        say("init", l.init(named, nullptr, 33, 0));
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
    } else if (scenario == "reused_address") {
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
        // OK on the inner one, then on the outer one while it still shows.
        script.then(
            [] {
                QDialog* d = nullptr;
                return shown_button("OK", &d) != nullptr && d != outer.data();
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
    folder = argv[1];
    const std::string scenario = argv[2];
    int rc = 0;
    {
        // The host's application ends before the process does, as a program's main returns.
        QApplication app(argc, argv);
        if (scenario.rfind("language_", 0) == 0) {
            rc = run_language_scenario(app, scenario);
        } else if (scenario == "missing_server_shutdown") {
            rc = run_missing_server_scenario(app);
        } else if (scenario == "trend_left_open") {
            rc = run_trend_scenario();
        } else {
            rc = run_parameter_scenario(app, scenario);
        }
    }
    std::printf("ended\n");
    std::fflush(stdout);
    return rc;
}
