// The road a user takes, end to end: the tool's own commands, offscreen, against a zm84sim
// process, on every line and protocol the communication dialog offers, from the settings a
// first start writes. An engineering of several hundred blocks over the whole number range
// is opened from its file, written into the device, compared, watched in the debug view,
// read back and polled as the trend program polls it. A second road kills the simulator
// in the middle of a download.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "shell_fixture.h"
#include "line_relay.h"
#include "platform/os/numbers.h"
#include "sim_process.h"
#include "tests/editor/doc_menu_paths.h"
#include "platform/ui/qt_text.h"
#include "tests/support/scratch.h"
#include "tests/support/road_engineering.h"
#include "tests/support/spawn.h"
#include "tool/app/startup.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/model/time_slices.h"
#include "tool/online/comm_settings.h"
#include "tool/online/line_names.h"
#include "tool/online/online_debug.h"
#include "trend/core/device_access.h"
#include "trend/core/poller.h"
#include "tests/support/build_paths.h"
#include "tests/support/golden_png.h"

namespace zm::editor::test {
namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("editor_road"));

using zm::test::kTrendBlockType;
using zm::test::kWatchedNumber;

// What the device keeps of one block, in the terms a read back gives again.
struct BlockImage {
    int type = 0;
    int sample_code = 0;
    int x = 0, y = 0;
    std::vector<int> ints;
    std::vector<std::string> floats; // printed, so a float that travelled as text compares
    std::vector<std::string> texts;  // without the blanks that pad them on the way
    bool operator==(const BlockImage&) const = default;
};

struct Image {
    std::map<int, BlockImage> blocks;
    // (source number, source pin, destination number, destination pin)
    std::set<std::tuple<int, int, int, int>> wires;
};

std::ostream& operator<<(std::ostream& out, const BlockImage& b) {
    out << "type " << b.type << " code " << b.sample_code << " at " << b.x << "," << b.y << " ints";
    for (int i : b.ints) out << ' ' << i;
    out << " floats";
    for (const auto& f : b.floats) out << ' ' << f;
    out << " texts";
    for (const auto& t : b.texts) out << " '" << t << "'";
    return out;
}

Image image_of(model::Model& m) {
    Image image;
    const model::EngineeringTables& t = m.tables;
    for (int r = 0; r < t.block_count; ++r) {
        const int type = m.types.get_block_type_of_index(t.row(r).type_index);
        if (!model::is_library_block_type(type)) continue;
        const model::type_descriptor& d = t.descriptor_of_row(r);
        BlockImage b;
        b.type = type;
        b.sample_code = t.row(r).sample_code;
        b.x = t.row(r).x;
        b.y = t.row(r).y;
        for (int i = 0; i < d.n_int; ++i) b.ints.push_back(t.int_value(r, i));
        for (int i = 0; i < d.n_float; ++i) {
            char text[32];
            platform::snprintf_c(text, sizeof text, "%.5g", static_cast<double>(m.tables.float_value_pool[static_cast<std::size_t>(t.row(r).float_offset + i)]));
            b.floats.push_back(text);
        }
        for (int i = 0; i < d.n_text; ++i) {
            std::string text(t.text(r, i).data(), strnlen(t.text(r, i).data(), t.text(r, i).size()));
            text.erase(text.find_last_not_of(' ') + 1);
            b.texts.push_back(text);
        }
        image.blocks[t.row(r).block_number] = b;
    }
    for (int c = 0; c < t.connection_count; ++c) {
        const model::connection_row& con = t.connection(c);
        const auto library = [&](int row) {
            return model::is_library_block_type(m.types.get_block_type_of_index(t.row(row).type_index));
        };
        if (!library(con.source_row) || !library(con.dest_row)) continue;
        image.wires.insert({t.row(con.source_row).block_number, con.source_pin, t.row(con.dest_row).block_number,
                            con.dest_pin});
    }
    return image;
}

class RoadTest : public ShellTest {
protected:
    void build_engineering() { ASSERT_GE(zm::test::build_road_engineering(shell->model()), 300); }

    // Device > Communication as the user fills it: the protocol, then the line, then the
    // address (or the IP address of the Ethernet line), OK.
    void choose_line(bool modbus, int line, const std::string& address) {
        const int position = online::line_position(line, modbus);
        ASSERT_GE(position, 0) << "the dialog offers no line " << line;
        platform::ScriptedDialogs::Step protocol;
        protocol.selections = {{online::comm_ids::kProtocol, modbus ? 1 : 0}};
        protocol.press = online::comm_ids::kProtocol;
        platform::ScriptedDialogs::Step pick;
        pick.selections = {{online::comm_ids::kLine, position}};
        pick.press = online::comm_ids::kLine;
        platform::ScriptedDialogs::Step ok;
        ok.texts = {{online::comm_ids::kAddress, address}};
        dialogs.script(protocol);
        dialogs.script(pick);
        dialogs.script(ok);
        run(cmd::kCommunication);
        model::Model& m = shell->model();
        ASSERT_EQ(m.settings.values().modbus_protocol, modbus ? 1 : 0);
        ASSERT_EQ(m.link.get_link_line_number(), line);
    }

    std::string last_box() const { return prompt.asked().empty() ? std::string() : prompt.asked().back().text; }

    // The first start, the engineering saved and opened as a user opens a file, and the
    // simulator on the face the road takes, chosen in the communication dialog.
    void set_out(Face face, bool modbus) {
        start();
        ASSERT_NE(slurp(settings.string()).find("modbusProt=1"), std::string::npos) << "the first start's settings";
        version_ = shell->model().versions.get_operating_version();
        build_engineering();
        ASSERT_FALSE(HasFatalFailure());
        {
            model::TimeSlices slices;
            slices.assign_sample_codes(shell->model().tables, shell->model().types, -1);
            ASSERT_LE(slices.compute_slice_loads(), 100.0f);
        }
        const std::string path = file("road.edg", false);
        ASSERT_TRUE(io.write(shell->model(), path));
        stop();
        state_ = (dir / "device.state").string();
        sim_.start(face, modbus, version_, state_);
        ASSERT_FALSE(HasFatalFailure());
        int line = 0;
        std::string address = std::to_string(kAddress);
        if (face == Face::simulated) {
            line = online::line_at(8, modbus); // "SIM/ZM84"
        } else if (face == Face::pty) {
            setenv("ZM84_COM1", sim_.pty.c_str(), 1);
        } else if (modbus) {
            line = 60;
            address = "127.0.0.1";
        } else {
            // A serial-to-Ethernet bridge stands in for COM 1.
            std::ofstream(world_registry()) << "[Software\\Qoravex\\ComportToEthernet\\ZLINK32]\n"
                                               "IP_ADDRESS1 = \"127.0.0.1\"\nTCP_PORT1 = dword:"
                                            << sim_.tcp_port << "\n";
        }
        modbus_tcp_port_ = sim_.tcp_port;
        start_on(path);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(io.reads.back(), path);
        before_ = image_of(shell->model());
        ASSERT_GE(before_.blocks.size(), 300u);
        // The Ethernet line takes an IP address in place of the device address: the address
        // (the Modbus slave) is set on a serial line first.
        if (line == 60) choose_line(modbus, 0, std::to_string(kAddress));
        choose_line(modbus, line, address);
        ASSERT_EQ(shell->model().link.get_link_address(), kAddress);
        line_ = line;
        modbus_ = modbus;
    }

    void start_on(const std::string& path) {
        window.reset();
        shell = std::make_unique<Shell>(ShellServices{prompt, files, dialogs, desktop, io, &cursors},
                                        ShellOptions{zm::test::bin_dir(), settings, modbus_tcp_port_ > 0 ? modbus_tcp_port_ : 502});
        window = start_zmtool(*shell, path, false);
        ASSERT_NE(window, nullptr);
        window->set_print_dialogs(printing);
        events();
    }

    static std::filesystem::path world_registry() {
        const char* path = std::getenv("ZM84_REGISTRY");
        return path != nullptr ? path : "";
    }

    void download() {
        prompt.clear();
        run(cmd::kWriteEngineering);
        ASSERT_FALSE(prompt.asked().empty());
        ASSERT_EQ(last_box().rfind("Download beendet", 0), 0u) << last_box();
    }

    void verify() {
        prompt.clear();
        run(cmd::kVerify);
        ASSERT_EQ(prompt.asked().size(), 1u);
        EXPECT_EQ(last_box(), "-OK-");
    }

    // The debug view shows the device's computed value in the display block.
    // The debug view shows the device's computed value in the display block; with a
    // changed value, the watched ABSV's b is changed in its parameter dialog while the view
    // runs, and the view shows what the device computes with it.
    void watch(const std::string& expected = "12.500", const std::string& changed = "") {
        std::vector<std::string> shown;
        const auto paint = shell->online_view.paint;
        shell->online_view.paint = [&](int row, int x, int y, int tx, int ty, const std::string& text) {
            shown.push_back(text);
            if (paint) paint(row, x, y, tx, ty, text);
        };
        // The painter goes back however this ends: `shown` does not outlive the call.
        struct Restore {
            Shell& shell;
            online::MonitorPainter paint;
            ~Restore() { shell.online_view.paint = paint; }
        } restore{*shell, paint};
        // The device computes its first tick after going online: until then it shows 0.
        const auto wait_for = [&](const std::string& value) {
            const auto arrived = [&] { return !shown.empty() && (value.empty() || shown.back() == value); };
            for (int i = 0; i < 6000 && !arrived() && shell->online_debug_running(); ++i) QTest::qWait(10);
            ASSERT_FALSE(shown.empty()) << last_box() << " running " << shell->online_debug_running();
            if (!value.empty()) {
                EXPECT_EQ(shown.back(), value);
            }
            EXPECT_FALSE(shown.back().empty());
        };
        prompt.clear();
        run(cmd::kDebug);
        ASSERT_TRUE(shell->online_debug_running()) << last_box();
        wait_for(expected);
        if (!changed.empty()) {
            model::Model& m = shell->model();
            int row = 0;
            while (row < m.tables.block_count && m.tables.row(row).block_number != kWatchedNumber) ++row;
            ASSERT_LT(row, m.tables.block_count);
            window->sheet_window()->editor().block_selected = true;
            m.tables.current_block_row = row;
            // The tool's own dialog, whose controls a script can fill; the library's grid
            // takes the same road (tested beside the online commands).
            m.param_library.set_server_ready(false);
            dialogs.script({{{model::param_ids::kFirstFloat + 1, changed}}});
            run(cmd::kParameterDialog);
            EXPECT_TRUE(prompt.asked().empty()) << last_box();
            ASSERT_TRUE(shell->online_debug_running());
            wait_for(changed + "0");
            // The change is the engineering's too: the read back compares with it.
            before_ = image_of(m);
        }
        run(cmd::kDebug);
        EXPECT_FALSE(shell->online_debug_running());
        EXPECT_TRUE(prompt.asked().empty()) << last_box();
    }

    // The engineering read back from the device equals the one written.
    void read_back() {
        prompt.clear();
        shell->model().project.set_project_modified(0);
        run(cmd::kReadEngineering);
        // A read that stopped part way says so; what it read is no read back.
        for (const auto& box : prompt.asked()) FAIL() << box.text;
        const Image after = image_of(shell->model());
        EXPECT_EQ(after.blocks.size(), before_.blocks.size());
        int differences = 0;
        for (const auto& [number, block] : before_.blocks) {
            const auto it = after.blocks.find(number);
            if (it == after.blocks.end()) {
                ADD_FAILURE() << "block " << number << " did not come back";
            } else if (!(it->second == block) && ++differences < 5) {
                ADD_FAILURE() << "block " << number << "\n written " << block << "\n read    " << it->second;
            }
        }
        EXPECT_EQ(differences, 0);
        EXPECT_EQ(after.wires, before_.wires);
    }

    // The trend program's core polls the L1READ block over the same line and protocol.
    void poll_trend() {
        trend::DeviceAccess link;
        link.set_modbus(modbus_);
        link.trend_set_link_params(line_ == 9 ? trend::kSimulationLine : line_, 9600, kAddress);
        ASSERT_EQ(link.trend_link_open(2), 0);
        std::string answer;
        ASSERT_EQ(link.trend_link_request("ZM0000,1,0", &answer), 0) << answer;
        float values[trend::kAnalogUsed] = {};
        std::int32_t states[trend::kDigitalUsed] = {};
        std::uint16_t mask = 0;
        EXPECT_TRUE(trend::parse_l1read(answer, values, states, &mask)) << answer;
        link.trend_link_close();
    }

    void walk(Face face, bool modbus) {
        set_out(face, modbus);
        ASSERT_FALSE(HasFatalFailure());
        download();
        ASSERT_FALSE(HasFatalFailure());
        verify();
        watch("12.500", "7.25");
        if (!(face == Face::tcp && modbus)) poll_trend(); // the trend program has no Modbus TCP line
        read_back();
    }

    // The simulator dies in the middle of the wiring (once the device has taken the wiring
    // of 40 blocks) or of the values (once it has taken the texts of 40 blocks): the tool
    // names a device that stopped answering (never a missing driver) and how far the
    // download came. The device started again from its state is offline and runs nothing
    // half written. The test holds the line: the simulator is killed when the tool sends
    // the 41st such record, counted on the line itself.
    void killed_mid_download(Face face, bool modbus, bool during_values) {
        constexpr int kAnswered = 40;
        std::atomic<bool> killed{false};
        const auto kill = [&] {
            sim_.kill_now();
            killed = true;
        };
        const RecordCounter counter = during_values ? RecordCounter("B2", 80) : RecordCounter("B4", 0);
        std::unique_ptr<ChannelRelay> channel;
        if (face == Face::simulated) {
            // Only Modbus reaches a device by its address on the simulated line.
            ASSERT_TRUE(modbus);
            sim_.address = kAddress + 1;
            channel = std::make_unique<ChannelRelay>(kAddress, sim_.address, counter, kAnswered, kill);
            ASSERT_TRUE(channel->ok());
        }
        set_out(face, modbus);
        ASSERT_FALSE(HasFatalFailure());
        std::unique_ptr<PtyRelay> cable;
        if (face == Face::pty) {
            cable = std::make_unique<PtyRelay>(sim_.pty, counter, kAnswered, kill);
            ASSERT_TRUE(cable->ok());
            setenv("ZM84_COM1", cable->path().c_str(), 1);
        }
        ASSERT_TRUE(channel || cable) << "the kill road runs on the simulated line or a pty";
        prompt.clear();
        run(cmd::kWriteEngineering);
        const LineRelay& relay = channel ? static_cast<const LineRelay&>(*channel) : *cable;
        ASSERT_TRUE(killed) << "the download ended after " << relay.passed() << " records: " << last_box();
        channel.reset();
        cable.reset();
        sim_.address = kAddress;
        const std::string text = last_box();
        EXPECT_EQ(text.find("PCI"), std::string::npos) << text;
        EXPECT_NE(text.find("antwortet nicht"), std::string::npos) << text;
        EXPECT_NE(text.find("Das Ger\xE4t bleibt offline."), std::string::npos) << text;
        EXPECT_TRUE(text.find("Zuletzt vollst\xE4ndig geschrieben: Baustein ") != std::string::npos ||
                    text.find("Noch kein Baustein vollst\xE4ndig geschrieben") != std::string::npos)
            << text;

        // Started again, the device holds nothing of the broken download and is offline:
        // the comparison finds the first block missing, the debug view reads nothing.
        sim_.start(face, modbus, version_, state_);
        ASSERT_FALSE(HasFatalFailure());
        if (face == Face::pty) setenv("ZM84_COM1", sim_.pty.c_str(), 1);
        prompt.clear();
        run(cmd::kVerify);
        EXPECT_EQ(last_box().rfind("Strukturunterschied in Block =", 0), 0u) << last_box();
        prompt.clear();
        run(cmd::kDebug);
        for (int i = 0; i < 6000 && shell->online_debug_running(); ++i) QTest::qWait(10);
        EXPECT_FALSE(shell->online_debug_running());
        EXPECT_EQ(last_box(), "ZM84 auf Online schalten");
        // Written again in whole, it runs.
        download();
        verify();
    }

    // The README's walk-through gives its commands through the menu items it names: the
    // menu bar and the popups clicked as a user clicks them; F4 ends the debug view.
    Handled run(int command) {
        const auto path = readme_items_.find(command);
        if (path == readme_items_.end()) return ShellTest::run(command);
        if (command == cmd::kDebug && shell->online_debug_running()) {
            QApplication::setActiveWindow(window.get());
            QTest::keyClick(window.get(), Qt::Key_F4);
            return Handled::done;
        }
        click_menu_path(path->second);
        return Handled::done;
    }

    // The entry of a menu that shows the text, or null.
    static QAction* entry_named(const QList<QAction*>& entries, const std::string& text) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](QAction* a) {
            return menu_text_shown(platform::to_1252(a->text())) == text;
        });
        return it == entries.end() ? nullptr : *it;
    }

    // The item of the real menu bar that the path's texts name, or null.
    QAction* menu_item(const std::vector<std::string>& path) const {
        QList<QAction*> entries = window->menuBar()->actions();
        QAction* found = nullptr;
        for (const std::string& step : path) {
            found = entry_named(entries, step);
            if (found == nullptr) return nullptr;
            if (found->menu() != nullptr) entries = found->menu()->actions();
        }
        return found;
    }

    void click_menu_path(const std::vector<std::string>& path) {
        QAction* item = menu_item(path);
        ASSERT_NE(item, nullptr);
        int triggered = 0;
        const auto connection = QObject::connect(item, &QAction::triggered, [&] { ++triggered; });
        QWidget* at = window->menuBar();
        QList<QAction*> entries = window->menuBar()->actions();
        for (const std::string& step : path) {
            QAction* entry = entry_named(entries, step);
            ASSERT_TRUE(entry != nullptr && entry->isEnabled()) << step;
            auto* bar = qobject_cast<QMenuBar*>(at);
            const QRect place = bar != nullptr ? bar->actionGeometry(entry) : static_cast<QMenu*>(at)->actionGeometry(entry);
            QTest::mouseClick(at, Qt::LeftButton, {}, place.center());
            if (QMenu* popup = entry->menu()) {
                for (int i = 0; i < 3000 && !popup->isVisible(); ++i) QTest::qWait(10);
                ASSERT_TRUE(popup->isVisible()) << step;
                at = popup;
                entries = popup->actions();
            }
        }
        QObject::disconnect(connection);
        EXPECT_EQ(triggered, 1) << path.back();
    }

    // The texts of the palette menus down to the block type's item, as they are shown.
    std::vector<std::string> palette_path(int block_type) const {
        std::vector<std::string> path;
        const QAction* item = window->menus().action(cmd::kPaletteFirst + shell->model().types.get_type_index(block_type));
        while (item != nullptr) {
            path.insert(path.begin(), menu_text_shown(platform::to_1252(item->text())));
            // An entry of the bar itself: a narrow bar also holds it in its overflow menu.
            if (window->menuBar()->actions().contains(item)) break;
            const QMenu* owner = nullptr;
            for (QObject* o : item->associatedObjects()) {
                if (auto* menu = qobject_cast<QMenu*>(o)) owner = menu;
            }
            item = owner != nullptr ? owner->menuAction() : nullptr;
        }
        return path;
    }

    // Reads the walk-through's menu paths from the README: each names the item of one of
    // the steps' commands in the menu bar of the first start.
    void follow_the_readme() {
        std::ifstream in(std::string(zm::test::source_dir()) + "/README.md", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const int steps[] = {cmd::kCommunication, cmd::kWriteEngineering, cmd::kVerify,       cmd::kEdit,
                             cmd::kDebug,         cmd::kTrend,             cmd::kReadEngineering};
        for (const DocMenuPath& p : doc_menu_paths(text.str())) {
            if (p.heading != "Try it with the simulator") continue;
            ASSERT_EQ(p.problem, "") << p.text;
            QAction* item = menu_item(p.path);
            ASSERT_NE(item, nullptr) << p.text << " is no item of the menu bar";
            for (int command : steps) {
                if (window->menus().action(command) == item) readme_items_[command] = p.path;
            }
        }
        for (int command : steps) {
            ASSERT_EQ(readme_items_.count(command), 1u) << "the walk-through names no item for command " << command;
        }
    }

    std::map<int, std::vector<std::string>> readme_items_;
    int version_ = 0;
    int line_ = 0;
    bool modbus_ = false;
    int modbus_tcp_port_ = 0;
    std::string state_;
    Image before_;
    SimProcess sim_;
};

// The README's walk-through, step by step: the simulator, the sample, the simulated line,
// the download, the comparison, the read back, the debug view and the trend program.
TEST_F(RoadTest, ReadmeWalkThrough) {
    // build/bin/zm84sim --device 5:31:1000 &   (version and hardware of the tool's first start)
    start();
    version_ = shell->model().versions.get_operating_version();
    ASSERT_EQ(version_, 31);
    stop();
    state_ = (dir / "device.state").string();
    sim_.start(Face::simulated, true, version_, state_);
    ASSERT_FALSE(HasFatalFailure());
    // bash scripts/run.sh                         (opens build/bin/Sample.edg)
    const std::string sample = file("Sample.edg");
    start_on(sample);
    ASSERT_FALSE(HasFatalFailure());
    before_ = image_of(shell->model());
    ASSERT_EQ(before_.blocks.size(), 3u);
    // From here on the commands go through the menu items the README names.
    follow_the_readme();
    ASSERT_FALSE(HasFatalFailure());
    // Online > Kommunikation: Modbus, "SIM/ZM84", address 5, OK.
    choose_line(true, online::line_at(8, true), std::to_string(kAddress));
    ASSERT_FALSE(HasFatalFailure());
    // Online > Projekt PC -> ZM84 > Engineering: OK to overwrite; "Download beendet".
    download();
    ASSERT_FALSE(HasFatalFailure());
    // Online > Vergleich (F3): "-OK-".
    verify();
    // Fenster > Editieren: an opened engineering is not open to changes. Then the display
    // block from the palette menu, placed by a click on the sheet, on the controller's X
    // output; Online > Debug (F4): the device's value in the display; F4 again ends it.
    model::Model& m = shell->model();
    ASSERT_EQ(window->sheet_window()->sheet().view.edit_mode, 0);
    run(cmd::kEdit);
    ASSERT_EQ(window->sheet_window()->sheet().view.edit_mode, 1);
    int controller = -1;
    for (int r = 0; r < m.tables.block_count; ++r) {
        if (m.types.get_block_type_of_index(m.tables.row(r).type_index) == 90) controller = r;
    }
    ASSERT_GE(controller, 0);
    const int display = m.tables.block_count;
    click_menu_path(palette_path(online::kAnalogDisplay));
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(&window->sheet_window()->canvas(), Qt::LeftButton, {}, QPoint(200, 420));
    events();
    ASSERT_EQ(m.tables.block_count, display + 1);
    ASSERT_EQ(m.types.get_block_type_of_index(m.tables.row(display).type_index), online::kAnalogDisplay);
    m.project.append_connection(model::connection_row{controller, model::kFirstPin + 1, display, model::kFirstPin, 0},
                                model::route_row{});
    watch("");
    // An L1READ block numbered 1 on the controller's X, downloaded; Online > TREND starts
    // the trend program.
    const int trend = m.project.append_block_row(m.types.get_type_index(kTrendBlockType));
    ASSERT_GE(trend, 0);
    model::fill_block_defaults(m, trend);
    m.tables.row(trend) = {600, 300, m.tables.row(trend).type_index, m.tables.row(trend).int_offset,
                           m.tables.row(trend).float_offset, m.tables.row(trend).text_offset, 1, 11, 0, -2, 0};
    const model::type_descriptor& td = m.tables.descriptor_of_row(trend);
    m.project.append_connection(
        model::connection_row{controller, model::kFirstPin + 1, trend, model::kFirstPin + td.analog_out + td.digital_out, 0},
        model::route_row{});
    download();
    ASSERT_FALSE(HasFatalFailure());
    line_ = online::line_at(8, true);
    modbus_ = true;
    poll_trend();
    prompt.clear();
    run(cmd::kTrend);
    events();
    EXPECT_TRUE(prompt.asked().empty()) << last_box();
    ASSERT_EQ(desktop.started.size(), 1u);
    EXPECT_EQ(std::filesystem::path(desktop.started[0]).filename(), "ZCURVE");
    // Online > Projekt PC <- ZM84 > Engineering: the device's engineering comes back.
    before_ = image_of(m);
    m.project.set_project_modified(0);
    read_back();
}

// The device's own display, seen and operated through the simulator: the sample with a
// VWERT page on the controller's X goes into a ZM84-2 device; on the device the operator
// leaves the first page for the list, opens the controller's page, moves to the set point,
// holds Up and confirms. The picture the simulator writes is the golden one, and the tool
// reads the new set point back from the controller.
TEST_F(RoadTest, DeviceDisplayOperatedThroughTheSimulator) {
    start();
    version_ = shell->model().versions.get_operating_version();
    stop();
    state_ = (dir / "device.state").string();
    // Ticks by hand: every picture is the same on every run.
    sim_.start(Face::simulated, true, version_, state_, {"--control", "--tick-by-hand"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(sim_.control_path.empty());
    start_on(file("Sample.edg"));
    ASSERT_FALSE(HasFatalFailure());
    model::Model& m = shell->model();
    int controller = -1;
    for (int r = 0; r < m.tables.block_count; ++r) {
        if (m.types.get_block_type_of_index(m.tables.row(r).type_index) == 90) controller = r;
    }
    ASSERT_GE(controller, 0);
    constexpr int kVwert = 96;
    m.types.select_block_type(kVwert);
    int number = 101;
    while (number < 1950 && !m.types.is_number_allowed(number)) ++number;
    ASSERT_LT(number, 1950);
    const int values = m.project.append_block_row(m.types.get_type_index(kVwert));
    ASSERT_GE(values, 0);
    model::fill_block_defaults(m, values);
    m.tables.row(values).block_number = number;
    m.tables.row(values).x = 600;
    m.tables.row(values).y = 300;
    m.tables.row(values).sample_code = 11;
    m.tables.row(values).value_slot = -2;
    m.tables.text(values, 0) = model::make_text("Loop 100");
    const model::type_descriptor& vd = m.tables.descriptor_of_row(values);
    m.project.append_connection(
        model::connection_row{controller, model::kFirstPin + 1, values, model::kFirstPin + vd.analog_out + vd.digital_out, 0},
        model::route_row{});
    choose_line(true, online::line_at(8, true), std::to_string(kAddress));
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());

    const std::string picture = (dir / "display.png").string();
    // Key presses, a few ticks after each: "hold:up:30" holds a key for 30 ticks, a plain
    // name is a short press.
    const auto keys = [&](const std::string& script) {
        std::istringstream in(script);
        for (std::string word; in >> word;) {
            std::string answer;
            if (word.rfind("hold:", 0) == 0) {
                const std::size_t colon = word.find(':', 5);
                const std::string key = word.substr(5, colon - 5);
                answer = sim_.control("press 5 " + key);
                if (answer == "ok") answer = sim_.control("tick " + word.substr(colon + 1));
                if (answer == "ok") answer = sim_.control("release 5 " + key);
            } else {
                answer = sim_.control("key 5 " + word);
            }
            ASSERT_EQ(answer, "ok") << word;
            ASSERT_EQ(sim_.control("tick 3"), "ok");
        }
    };
    // The device starts on the page of the first block in its list, the controller's.
    ASSERT_EQ(sim_.control("tick 20"), "ok");
    keys("esc down enter"); // back to the list, the VWERT's page
    ASSERT_EQ(sim_.control("tick 20"), "ok");
    ASSERT_EQ(sim_.control("png 5 " + picture), "ok " + picture);
    EXPECT_EQ(zm::test::compare_png_with_golden(picture, "sim_vwert_page.png"), "");
    keys("esc up enter");    // the controller's page again
    keys("down down");       // past the sub-page link to the set point (the mode fields are locked)
    keys("enter hold:up:30 enter");
    ASSERT_EQ(sim_.control("tick 20"), "ok");
    ASSERT_EQ(sim_.control("png 5 " + picture), "ok " + picture);
    EXPECT_EQ(zm::test::compare_png_with_golden(picture, "sim_controller_setpoint.png"), "");

    prompt.clear();
    run(cmd::kReadParameters);
    // Up held for 30 ticks: single steps, then faster ones, from 60 to 73.
    EXPECT_FLOAT_EQ(m.records.value_slots.get_slot_float(m.tables.row(controller).value_slot), 73.0f);
}

TEST_F(RoadTest, SimulatedLineIso1745) { walk(Face::simulated, false); }
TEST_F(RoadTest, SimulatedLineModbus) { walk(Face::simulated, true); }
TEST_F(RoadTest, SerialPortIso1745) { walk(Face::pty, false); }
TEST_F(RoadTest, SerialPortModbusRtu) { walk(Face::pty, true); }
TEST_F(RoadTest, EthernetIso1745) { walk(Face::tcp, false); }
TEST_F(RoadTest, ModbusTcp) { walk(Face::tcp, true); }

TEST_F(RoadTest, SimulatorKilledDuringTheWiring) { killed_mid_download(Face::simulated, true, false); }
TEST_F(RoadTest, SimulatorKilledDuringTheValues) { killed_mid_download(Face::pty, false, true); }

} // namespace
} // namespace zm::editor::test
