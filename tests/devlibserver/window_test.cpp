// The device-library server's window, shown when it was started by hand: its menu, the
// about box, the end from the window; and the program with its window against a client.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <thread>

#include "devlibserver/channel_client.h"
#include "devlibserver/server_window.h"
#include "include/zb84_devlib.h"
#include "tests/support/scratch.h"
#include "tests/tool/sheet/qt_app.h"
#include "tests/support/spawn.h"
#include "tests/support/build_paths.h"

namespace {

const auto* const world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("devlibwin"));

QApplication& app() { return zm::editor::test::qt_app(); }

TEST(ServerWindow, MenuAboutBoxAndEnd) {
    app();
    zm::devlib::ServerWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "ZB84FXX");
    QStringList menus;
    for (QAction* a : window.menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, (QStringList{"&Datei", "&Bearbeiten", "&Ansicht", "&?"}));

    QString caption;
    QStringList lines;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        caption = box->windowTitle();
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) lines << l->text();
        }
        box->accept();
    });
    window.about_action()->trigger();
    EXPECT_EQ(caption, QString::fromUtf8("Info \xC3\xBC" "ber ZB84FXX"));
    EXPECT_TRUE(lines.contains("ZB84FXX Version 1.0")) << lines.join("|").toStdString();
    EXPECT_TRUE(window.isVisible());

    window.exit_action()->trigger();
    EXPECT_FALSE(window.isVisible());
}

// Started by hand with a display, the server shows its window and still ends when its
// client asks, or when it is told to by a signal.
TEST(ServerWindow, TheProgramWithItsWindowEndsWithTheChannel) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = std::string(zm::test::bin_dir()) + "/" + DEVLIB_PROGRAM;
    for (const bool by_signal : {false, true}) {
        auto server = zm::test::spawn_reading({program, "/debug"}, true);
        ASSERT_GT(server.pid, 0);
        std::unique_ptr<zm::devlib::ChannelClient> client;
        std::string why;
        for (int i = 0; i < 6000 && !(client = zm::devlib::ChannelClient::open(0, &why)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(client) << why;
        EXPECT_EQ(client->request(DEVLIB_REQ_DATA_SIZE), DEVLIB_DATA_SIZE);
        if (by_signal) {
            kill(server.pid, SIGTERM);
        } else {
            EXPECT_EQ(client->request(DEVLIB_REQ_SHUTDOWN), 0);
        }
        std::string output;
        EXPECT_EQ(zm::test::finish(server, &output), 0) << output;
        EXPECT_NE(output.find("ending"), std::string::npos) << output;
    }
}

} // namespace
