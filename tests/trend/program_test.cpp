// The trend program itself: its command line, settings file and main window (offscreen):
// which commands are open when, and the trend list after reading files.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/stat.h>

#include "tests/support/kept_environment.h"
#include "tests/support/user_close.h"
#include "trend/app/main_window.h"
#include "trend/core/program_settings.h"
#include "trend/core/trend_file.h"

namespace zm::trend {
namespace {

TEST(StartMode, CommandLineSelectsModeAndLanguage) {
    struct Case {
        const char* line;
        bool from_tool;
        int language;
    };
    const Case cases[] = {
        {"", false, 0},
        {"trends.dat", false, 0},
        {"ZM84_AUFRUF", true, 0},
        {"ZM84_AUFRUF2", true, 2}, // French
        {"-x ZM84_AUFRUF1", true, 1},
        {"ZM84_AUFRUF9", true, 0},
    };
    for (const Case& c : cases) {
        const StartMode m = parse_command_line(c.line);
        EXPECT_EQ(m.from_tool, c.from_tool) << c.line;
        EXPECT_EQ(m.language, c.language) << c.line;
    }
}

TEST(Settings, LinesInAnyOrderAndOnlyWholeOnesCount) {
    DeviceAccess link;
    link.set_modbus(true);
    link.trend_set_link_params(9, 19200, 200);
    const std::string text = settings_text(link, "/data/my trends.dat");
    EXPECT_EQ(text, "com=9,baud=19200,adr=200\r\nModbus=1\r\nFileName=/data/my trends.dat\r\n");

    DeviceAccess back;
    std::string file = "XY.dat";
    read_settings_text("FileName=/data/my trends.dat\nModbus=1\r\ncom=9,baud=19200,adr=200\n", back, &file);
    EXPECT_EQ(settings_text(back, file), text);

    DeviceAccess partial;
    partial.trend_set_link_params(3, 4800, 7);
    std::string kept = "XY.dat";
    read_settings_text("com=1,baud=9600\nmodbus=1\n", partial, &kept); // neither line is whole
    EXPECT_EQ(partial.line(), 3);
    EXPECT_FALSE(partial.modbus());
    EXPECT_EQ(kept, "XY.dat");
    read_settings("/nonexistent-folder/zcurve.ini", partial, &kept);
    EXPECT_EQ(partial.baud(), 4800);
}

// Lines are read whole: a trend-set name of up to 127 characters comes whole, a longer one
// is not taken at all but handed back whole for the caller to keep.
TEST(Settings, TrendSetNamesComeWholeOrNotAtAll) {
    const std::string longest = "/" + std::string(120, 'd') + "/t.dat"; // 127 characters
    const std::string longer = "/" + std::string(121, 'd') + "/t.dat";
    DeviceAccess link;
    std::string file = "XY.dat", long_name;
    read_settings_text("FileName=" + longest + "\r\ncom=2,baud=4800,adr=3\r\n", link, &file, &long_name);
    EXPECT_EQ(file, longest);
    EXPECT_EQ(long_name, "");
    EXPECT_EQ(link.line(), 2);
    file = "XY.dat";
    read_settings_text("com=1,baud=9600,adr=4" + std::string(100, ' ') + "\nFileName=" + longer + "\n", link,
                       &file, &long_name);
    EXPECT_EQ(file, "XY.dat");
    EXPECT_EQ(long_name, longer);
    EXPECT_EQ(link.address(), 4) << "what follows the numbers does not matter, however long";
}

class ProgramWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "program_test";
        static char* argv[] = {name, nullptr};
        if (qApp == nullptr) new QApplication(argc, argv);
    }
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() / ("zm_zcurve_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // A trend-set file with the given trends defined.
    std::string trend_file(const char* name, std::initializer_list<int> numbers) {
        TrendTables t;
        trend_init_sets(t, 1);
        for (int n : numbers) {
            t.defined[n] = 1;
            std::snprintf(t.sets[n - 1].t, sizeof t.sets[n - 1].t, "%s%d", name, n);
        }
        const std::string path = (folder_ / (std::string(name) + ".dat")).string();
        EXPECT_TRUE(write_trend_set_file(path, t));
        return path;
    }
    std::filesystem::path folder_;
};

TEST_F(ProgramWindow, OpenIsGrayFromTheToolAndWhileASetRuns) {
    MainWindow tool({true, 2}, folder_ / "a.ini");
    tool.start();
    EXPECT_FALSE(tool.open_enabled());

    MainWindow alone({false, 1}, folder_ / "b.ini");
    alone.start();
    EXPECT_TRUE(alone.open_enabled());
    EXPECT_FALSE(alone.loading());
    alone.cmd_start_stop(); // makes the window; the set starts a moment later
    ASSERT_EQ(alone.tables().sets[0].ak, 1);
    alone.poller().trend_start_stop(0);
    EXPECT_NE(alone.tables().sets[0].poll_state, kStopped);
    EXPECT_FALSE(alone.open_enabled());
    alone.cmd_start_stop(); // stop
    EXPECT_EQ(alone.tables().sets[0].ak, 0);
    EXPECT_TRUE(alone.open_enabled());
}

TEST_F(ProgramWindow, OpeningAnotherFileReplacesTheTrendList) {
    MainWindow w({false, 1}, folder_ / "c.ini");
    w.start();
    w.cmd_open_file(trend_file("first", {2, 5, 9}));
    ASSERT_EQ(w.trend_list()->count(), 3);
    EXPECT_EQ(w.trend_list()->itemText(1).toStdString(), "05:first5");
    EXPECT_EQ(w.tables().current, 1);
    w.cmd_open_file(trend_file("second", {3}));
    ASSERT_EQ(w.trend_list()->count(), 1);
    EXPECT_EQ(w.trend_list()->itemText(0).toStdString(), "03:second3");
    EXPECT_EQ(w.tables().current, 2);
    w.select_entry(0);
    EXPECT_EQ(w.tables().current, 2);
}

// A trend set's name is the device's 1252 text: its bytes 0x80 to 0x9F show in the trend list
// as the characters they are, the ellipsis among them.
TEST_F(ProgramWindow, TheTrendListShowsTheNamesAs1252) {
    MainWindow w({false, 1}, folder_ / "e.ini");
    w.start();
    TrendTables t;
    trend_init_sets(t, 1);
    t.defined[4] = 1;
    std::strcpy(t.sets[3].t, "K\x80\x84\x85\x96");
    const std::string path = (folder_ / "names.dat").string();
    ASSERT_TRUE(write_trend_set_file(path, t));
    w.cmd_open_file(path);
    ASSERT_EQ(w.trend_list()->count(), 1);
    EXPECT_EQ(w.trend_list()->itemText(0), QStringLiteral("04:K\u20ac\u201e\u2026\u2013"));
}

TEST_F(ProgramWindow, OpeningAFileItCannotReadSaysWhyAndKeepsTheSets) {
    MainWindow w({false, 1}, folder_ / "d.ini");
    std::vector<std::string> told;
    w.set_teller([&](const std::string& text) { told.push_back(text); });
    w.start();
    EXPECT_TRUE(told.empty()); // a first start: no settings and no trend-set file yet, nothing wrong
    w.cmd_open_file(trend_file("first", {2, 5}));
    const std::string binary = (folder_ / "binary.dat").string();
    std::ofstream(binary, std::ios::binary) << std::string("bl=1\0\0\x01\x02", 8);
    const std::string folder = folder_.string();
    for (const std::string& path : {folder, binary}) {
        told.clear();
        w.cmd_open_file(path);
        ASSERT_EQ(told.size(), 1u) << path;
        EXPECT_NE(told[0].find(path), std::string::npos) << told[0];
        ASSERT_EQ(w.trend_list()->count(), 2) << path;
        EXPECT_EQ(w.trend_list()->itemText(1).toStdString(), "05:first5");
    }
}

TEST_F(ProgramWindow, SaveAddsTheExtensionAndSettingsSurviveTheEnd) {
    {
        MainWindow w({false, 0}, folder_ / "zcurve.ini");
        w.start();
        w.tables().sets[4].ns = 777;
        ASSERT_TRUE(w.cmd_save_file((folder_ / "typed").string()));
        EXPECT_EQ(w.file_name(), (folder_ / "typed.dat").string());
        w.link().trend_set_link_params(9, 9600, 12);
        w.close();
    }
    TrendTables t;
    trend_init_sets(t, 0);
    read_trend_set_file(folder_ / "typed.dat", t);
    EXPECT_EQ(t.sets[4].ns, 777);
    // The next start finds the same link and file.
    MainWindow again({false, 0}, folder_ / "zcurve.ini");
    again.start();
    EXPECT_EQ(again.link().address(), 12);
    EXPECT_EQ(again.file_name(), (folder_ / "typed.dat").string());
    EXPECT_EQ(again.tables().sets[4].ns, 777);
    EXPECT_EQ(with_dat_extension("a.b/name"), "a.b/name.dat");
    EXPECT_EQ(with_dat_extension("name.txt"), "name.txt");
}

// One handler for each modal window that `act` opens, in the order they come. Each window is
// the business of its handler alone, which runs in that window's own loop and closes it; a
// window already handed to its handler is not handed on again. True when every handler ran.
using Modal = std::function<void(QWidget&)>;
bool answer_modals(const std::function<void()>& act, std::vector<Modal> handlers) {
    std::size_t next = 0;
    QPointer<QWidget> taken;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (m == nullptr || !m->isVisible() || m == taken) return;
        taken = m;
        if (next == handlers.size()) {
            ADD_FAILURE() << "a window nobody answers: " << m->windowTitle().toStdString();
            m->close();
            return;
        }
        handlers[next++](*m);
        // Closed here, a window its handler failed to close cannot hang the test.
        if (!taken.isNull() && taken->isVisible()) {
            ADD_FAILURE() << "the window stays open: " << taken->windowTitle().toStdString();
            taken->close();
        }
    });
    poll.start(10);
    act();
    poll.stop();
    return next == handlers.size();
}

// Clicks the menu bar's popup and the item in it; the modal windows the item opens go to
// the handlers, as answer_modals hands them out.
void choose(MainWindow& w, int popup, int item, std::vector<Modal> handlers) {
    QMenuBar* bar = w.menuBar();
    QAction* top = bar->actions().value(popup);
    ASSERT_NE(top, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
    QMenu* menu = top->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    const QPoint at = menu->actionGeometry(menu->actions().value(item)).center();
    EXPECT_TRUE(answer_modals([&] { QTest::mouseClick(menu, Qt::LeftButton, {}, at); }, std::move(handlers)))
        << top->text().toStdString();
}

// Takes the box's text into `text` and clicks its OK.
Modal box_text(QString* text) {
    return [text](QWidget& modal) {
        auto* message = qobject_cast<QMessageBox*>(&modal);
        ASSERT_NE(message, nullptr) << modal.windowTitle().toStdString();
        *text = message->text();
        QTest::mouseClick(message->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

// A trend-set file that is not text, a pipe or far too large, opened from File > Open, and a
// folder or a pipe named as the trend-set file by the settings: the box says so in the
// program's language, and the trend sets stay as they were. A file refused at Open becomes
// neither the caption nor the file that the next start reads.
TEST_F(ProgramWindow, AFileItCannotTakeIsToldInTheProgramsLanguage) {
    const std::string binary = (folder_ / "binary.dat").string();
    std::ofstream(binary, std::ios::binary) << std::string("bl=1\0\0\x01\x02", 8);
    const std::string folder = (folder_ / "sets.dat").string();
    std::filesystem::create_directories(folder);
    const std::string pipe = (folder_ / "pipe.dat").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string huge = (folder_ / "huge.dat").string();
    std::ofstream(huge, std::ios::binary).flush();
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 30); // holes: it costs nothing
    struct Case {
        int language;
        bool at_start; // named by the settings, else opened from the menu
        const std::string& path;
        QString says;
    };
    const QString b = QString::fromStdString(binary), f = QString::fromStdString(folder),
                  p = QString::fromStdString(pipe), h = QString::fromStdString(huge);
    const Case cases[] = {
        {0, false, binary, b + " ist keine Textdatei. Die Trends\u00e4tze bleiben, wie sie waren."},
        {1, false, binary, b + " is not a text file. The trend sets stay as they were."},
        {2, false, binary, b + " n'est pas un fichier texte. Les jeux de tendances restent inchang\u00e9s."},
        {0, true, folder, f + " ist ein Ordner. Die Trends\u00e4tze bleiben, wie sie waren."},
        {2, true, folder, f + " est un dossier. Les jeux de tendances restent inchang\u00e9s."},
        {2, false, pipe, p + " n'est pas un fichier ordinaire. Les jeux de tendances restent inchang\u00e9s."},
        {0, true, pipe, p + " ist keine gew\u00f6hnliche Datei. Die Trends\u00e4tze bleiben, wie sie waren."},
        {1, false, huge, h + " is too large. The trend sets stay as they were."},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " in language " + std::to_string(c.language));
        const auto settings = folder_ / ("f" + std::to_string(run++) + ".ini");
        if (c.at_start)
            std::ofstream(settings, std::ios::binary) << "com=1,baud=9600,adr=1\r\nModbus=0\r\nFileName=" << c.path << "\r\n";
        MainWindow w({false, c.language}, settings);
        QString box;
        const Modal type_name = [&](QWidget& modal) {
            auto* files = qobject_cast<QFileDialog*>(&modal);
            ASSERT_NE(files, nullptr) << modal.windowTitle().toStdString();
            auto* name = files->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            // Typed once the caret is in the field, as a user types: before that, what the
            // dialog picks out while the name grows stays picked, the folder on the way too.
            ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
            QTest::keyClicks(name, QString::fromStdString(c.path));
            QTest::keyClick(name, Qt::Key_Return);
        };
        const Modal take_box = box_text(&box);
        if (c.at_start) {
            EXPECT_TRUE(answer_modals([&] { w.start(); }, {take_box}));
        } else {
            w.start();
            const std::string first = trend_file("first", {2, 5});
            w.cmd_open_file(first);
            const QString caption = w.windowTitle();
            w.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
            choose(w, 0, 0, {type_name, take_box});
            ASSERT_EQ(w.trend_list()->count(), 2);
            EXPECT_EQ(w.trend_list()->itemText(1).toStdString(), "05:first5");
            EXPECT_EQ(w.windowTitle().toStdString(), caption.toStdString());
            EXPECT_EQ(w.file_name(), first);
            // The next start reads the file that was read.
            w.close();
            DeviceAccess link;
            std::string remembered;
            read_settings(settings, link, &remembered);
            EXPECT_EQ(remembered, first);
        }
        EXPECT_EQ(box.toStdString(), c.says.toStdString());
    }
}

// A folder put where the settings file goes while the program runs: File > Exit ends it with
// a box in its language that says the settings were not saved, naming the file, and why; the
// folder and what it holds stay.
TEST_F(ProgramWindow, SettingsItCannotKeepAreToldInABoxAtItsEnd) {
    const auto settings = folder_ / "g.ini";
    MainWindow w({false, 2}, settings);
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "inside") << "kept";
    QString box;
    choose(w, 0, 2, {box_text(&box)});
    const QString not_kept = "Les param\u00e8tres n'ont pas \u00e9t\u00e9 enregistr\u00e9s. Le fichier de param\u00e8tres " +
                             QString::fromStdString(settings.string()) + " reste tel qu'il \u00e9tait.\n";
    EXPECT_TRUE(box.startsWith(not_kept) && box.size() > not_kept.size()) << box.toStdString();
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(std::filesystem::is_directory(settings));
    EXPECT_TRUE(std::filesystem::exists(settings / "inside"));
}

// Qt's own dialogs speak the program's language, from the start and after the language
// dialog: the file dialog of File > Open names its Cancel button in it.
TEST_F(ProgramWindow, QtDialogsSpeakTheProgramsLanguage) {
    MainWindow w({false, 2}, folder_ / "e.ini");
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto cancel_of_open = [&] {
        QString text;
        choose(w, 0, 0, {[&](QWidget& dialog) {
                   auto* files = qobject_cast<QFileDialog*>(&dialog);
                   ASSERT_NE(files, nullptr) << dialog.windowTitle().toStdString();
                   QPushButton* cancel = files->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel);
                   text = cancel->text();
                   QTest::mouseClick(cancel, Qt::LeftButton);
               }});
        return text.toStdString();
    };
    EXPECT_EQ(cancel_of_open(), "Annuler");
    // Options > Language, a click on the language's button.
    for (const auto& [language, cancel] : {std::pair{0, "Abbrechen"}, std::pair{1, "Cancel"}}) {
        choose(w, 1, 1, {[language](QWidget& dialog) {
                   const auto buttons = dialog.findChildren<QPushButton*>();
                   ASSERT_GT(buttons.size(), language);
                   QTest::mouseClick(buttons[language], Qt::LeftButton);
               }});
        EXPECT_EQ(cancel_of_open(), cancel) << language;
    }
}

// A set's trend window closed with its close box, then Options > Dialog opened before the
// next poll: the poll, stepped by hand while the channel dialog runs, finds the window closed
// and would end the set, whose window is the dialog's. The set ends once the dialog has
// returned, and the name typed into the dialog is kept.
TEST_F(ProgramWindow, APollThatEndsTheSetWaitsForItsChannelDialog) {
    // The set's line leads nowhere: each poll fails at once, and hands the window its cycle.
    const zm::test::ScopedEnv port("ZM84_COM1", (folder_ / "no-port").string());
    std::int64_t now = 1000;
    MainWindow w({false, 0}, folder_ / "h.ini", [&now] { return now; });
    w.start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const TrendSet& set = w.tables().sets[w.tables().current];
    QPushButton* start = nullptr;
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        if (b->text() == "Start") start = b;
    }
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return set.poll_state != kStopped; })) << "the set never started";
    QWidget* trend = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets()) {
        if (t != &w && t->isVisible()) trend = t;
    }
    ASSERT_NE(trend, nullptr) << "no trend window";
    zm::test::close_as_user(trend); // its close box

    bool held = false;
    choose(w, 1, 2, {[&](QWidget& dialog) {
               QLineEdit* name = nullptr;
               for (QLineEdit* e : dialog.findChildren<QLineEdit*>()) {
                   if (name == nullptr && qobject_cast<QAbstractSpinBox*>(e->parentWidget()) == nullptr) name = e;
               }
               ASSERT_NE(name, nullptr);
               QTest::mouseClick(name, Qt::LeftButton);
               QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
               QTest::keyClicks(name, "Druck");
               now += 3;
               w.poller().trend_poll_tick();
               held = set.ak != 0 && dialog.isVisible();
               QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
           }});
    EXPECT_TRUE(held) << "the set ended under its dialog";
    EXPECT_EQ(set.ak, 0) << "the set has not ended";
    EXPECT_EQ(set.poll_state, kStopped);
    EXPECT_EQ(std::string(w.tables().channels[w.tables().current].analog[0].szName), "Druck");
    for (QWidget* t : QApplication::topLevelWidgets()) EXPECT_FALSE(t != &w && t->isVisible()) << "a window stays";
}

} // namespace
} // namespace zm::trend
