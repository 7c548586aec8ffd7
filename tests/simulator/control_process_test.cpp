// zm84sim as a user starts it: its control face on the socket it names, the keys reaching
// the engineering, PNG files that may not land on what is not a file of the user's, several
// clients at once, and state files it cannot write.
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim_process.h"
#include "tests/support/golden_png.h"

namespace zm::sim::test {
namespace {

namespace fs = std::filesystem;

// The device's first front key reaches the engineering: STATUS's "fkey" while it is held.
TEST(ControlProcess, FunctionKeyReachesStatus) {
    SimProcess sim({});
    ASSERT_TRUE(sim.ready);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    // STATUS 98 alone in time slot 1: one analog and seven digital inputs, all open.
    for (const char* t :
         {"21,0,0=1", "B4,98,0=125,0,20,1,0,1,0,0,7,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "21,0,0=0"}) {
        ASSERT_EQ(send(h, std::string("ZM05") + t).rc, 0) << t;
    }
    ControlClient control(sim.control_path);
    ASSERT_TRUE(control.connected());
    // "B1,98,1=125,9,<nine analog outputs>,13,<thirteen digital outputs>": the twelfth is "fkey".
    const auto fkey = [&] {
        const std::string text = send(h, "ZM05B1,98,1").text;
        std::vector<std::string> fields;
        std::string field;
        for (std::istringstream in(text.substr(text.find('=') + 1)); std::getline(in, field, ',');)
            fields.push_back(field);
        return fields.size() == 25 ? fields[12 + 11] : "bad answer " + text;
    };
    ASSERT_EQ(control.run("tick 3"), "ok");
    EXPECT_EQ(fkey(), "0");
    ASSERT_EQ(control.run("press 5 f"), "ok");
    ASSERT_EQ(control.run("tick 5"), "ok");
    EXPECT_EQ(fkey(), "1");
    ASSERT_EQ(control.run("release 5 f"), "ok");
    ASSERT_EQ(control.run("tick 3"), "ok");
    EXPECT_EQ(fkey(), "0");
    dll_vexo_close(h);
}

// An F device whose downloaded engineering raises three alarms (CONST 99 -> ABIN 100 ->
// alarm block 41, its texts from TEXT 101), operated on its own keys: the alarm block's line
// on the operating-page list opens the alarm list; Enter acknowledges a raised alarm and
// acknowledges a gone one away; key 1 held and let go builds the list again; the end line
// leads back to the list. After a power-up from the stored state the same road opens it.
TEST(ControlProcess, FLineAlarmListFromADownloadedEngineering) {
    Scratch s;
    const std::string state = (s.folder / "f.state").string();
    const std::vector<std::string> f_device = {"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84F02.so",
                                               "--state", state};
    int shot = 0;
    const auto picture = [&](ControlClient& control) {
        const std::string path = (s.folder / ("shot" + std::to_string(++shot) + ".png")).string();
        EXPECT_EQ(control.run("png 5 " + path), "ok " + path);
        return path;
    };
    // C 1 of 7 raises alarms 1..3, 5 lets alarm 2 go.
    std::string list_picture;
    {
        SimProcess sim(f_device);
        ASSERT_TRUE(sim.ready);
        std::int16_t h = -1;
        ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
        std::string alarm_inputs = ",0,0,0,0"; // hide, lock
        for (int z = 1; z <= 8; ++z) alarm_inputs += ",100," + std::to_string(z);
        send_all(h, {"21,0,0=1", "24,0,0=1", "B4,41,0=109,0,26,1,0,1,101,1,10" + alarm_inputs});
        send_all(h, kConstToAbin);
        send_all(h, {"B4,101,0=79,0,10,1,100,3,0,0,0,0,0,0,0", "25,0,0=1", c1_telegram(7), "21,0,0=0"});
        EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=0") << "online";
        ControlClient control(sim.control_path);
        ASSERT_TRUE(control.connected());
        keys(control, "tick 3 enter");
        list_picture = file_text(picture(control));
        keys(control, "enter tick 4");
        EXPECT_EQ(zm::test::compare_png_with_golden(picture(control), "sim_f_alarms_raised.png"), "")
            << "Enter on the alarm block's line opens the list of its three raised alarms";
        // Alarm 1 acknowledged, alarm 2 gone before it was, the cursor on it.
        keys(control, "enter");
        send_all(h, {c1_telegram(5)});
        keys(control, "down tick 4");
        EXPECT_EQ(zm::test::compare_png_with_golden(picture(control), "sim_f_alarms_states.png"), "");
        // Enter acknowledges the gone alarm away; key 1 builds the list again without it.
        keys(control, "enter tick 8");
        EXPECT_EQ(zm::test::compare_png_with_golden(picture(control), "sim_f_alarms_acknowledged_away.png"), "");
        keys(control, "hold-f tick 3");
        EXPECT_EQ(zm::test::compare_png_with_golden(picture(control), "sim_f_alarms_rebuilt.png"), "");
        keys(control, "down enter");
        EXPECT_TRUE(file_text(picture(control)) == list_picture) << "the end line leads back to the list";
        dll_vexo_close(h);
        EXPECT_EQ(sim.end(), 0);
    }
    SimProcess sim(f_device);
    ASSERT_TRUE(sim.ready);
    ControlClient control(sim.control_path);
    ASSERT_TRUE(control.connected());
    keys(control, "tick 3 enter");
    EXPECT_TRUE(file_text(picture(control)) == list_picture) << "after the power-up";
    keys(control, "enter tick 4");
    EXPECT_EQ(zm::test::compare_png_with_golden(picture(control), "sim_f_alarms_power_up.png"), "");
}

// An F device's operating-page list leaves out the blocks whose hide input is set, and
// follows their hide inputs while it is shown: alarm blocks 41 ("ALARM A", alarms 1..3 on
// C 1's bits 1..3, hidden by bit 4) and 42 ("ALARM B", hidden by bit 5). A change shows
// within the refresh of 50 ticks; the cursor keeps its block while that is listed and goes
// to the first line when its block hides; Enter on a block hidden since the list was built
// builds the list anew instead of opening the block; coming back from a block's page shows
// the list as the records are then. The alarm list opens on its first line every time.
TEST(ControlProcess, FLineOperatingPagesFollowTheHideInputs) {
    Scratch s;
    SimProcess sim({"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84F02.so"});
    ASSERT_TRUE(sim.ready);
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    // Texts, hide, lock, then a1..a8 from the ABIN's outputs.
    const auto alarm_block = [](int n, int hide, int alarms) {
        std::string t = "B4," + std::to_string(n) + ",0=109,0,26,1,0,1,0,0,10,100," + std::to_string(hide) + ",0,0";
        for (int z = 1; z <= 8; ++z) t += z <= alarms ? ",100," + std::to_string(z) : ",0,0";
        return t;
    };
    send_all(h, {"21,0,0=1", "24,0,0=1", alarm_block(41, 4, 3), alarm_block(42, 5, 0)});
    send_all(h, kConstToAbin);
    send_all(h, {"25,0,0=1", "B2,41,80=109,0,1,ALARM A         ", "B2,42,80=109,0,1,ALARM B         ",
                 c1_telegram(8), "21,0,0=0"});
    EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=0") << "online";
    ControlClient control(sim.control_path);
    ASSERT_TRUE(control.connected());
    int shot = 0;
    const auto picture = [&] {
        const std::string path = (s.folder / ("shot" + std::to_string(++shot) + ".png")).string();
        EXPECT_EQ(control.run("png 5 " + path), "ok " + path);
        return path;
    };
    const auto hide = [&](int c1) { send_all(h, {c1_telegram(c1)}); };
    constexpr const char* kRefresh = "tick 60"; // more than the refresh and the watched records

    keys(control, "tick 3 enter");
    const std::string only_b = picture();
    EXPECT_EQ(zm::test::compare_png_with_golden(only_b, "sim_f_pages_one_hidden.png"), "")
        << "the hidden block 41 is not listed";
    const std::string only_b_picture = file_text(only_b);

    hide(0);
    keys(control, kRefresh);
    EXPECT_EQ(zm::test::compare_png_with_golden(picture(), "sim_f_pages_both_shown.png"), "")
        << "41 shown again: listed, the cursor still on 42";
    // The cursor on 41 when it hides: the first line.
    keys(control, "up");
    hide(8);
    keys(control, kRefresh);
    EXPECT_TRUE(file_text(picture()) == only_b_picture) << "41 hidden under the cursor";
    // Enter on 41 hidden a moment ago.
    hide(0);
    keys(control, std::string(kRefresh) + " up");
    hide(8);
    keys(control, "tick 1 enter");
    EXPECT_TRUE(file_text(picture()) == only_b_picture) << "Enter on a block hidden since the list was built";

    hide(8 + 16);
    keys(control, kRefresh);
    EXPECT_EQ(zm::test::compare_png_with_golden(picture(), "sim_f_pages_all_hidden.png"), "")
        << "both hidden: the end line alone";

    // Alarms 1..3 raised and gone again (not blinking), 41's alarm list opened, and 42
    // hidden meanwhile: the list comes back without it.
    hide(7);
    keys(control, kRefresh);
    hide(0);
    keys(control, "tick 5 enter tick 4");
    const std::string first_opening = file_text(picture());
    hide(16);
    keys(control, "down down down enter");
    EXPECT_EQ(zm::test::compare_png_with_golden(picture(), "sim_f_pages_back_from_a_page.png"), "")
        << "back from 41's page after 42 hid";
    // Left from its end line and opened again: the alarm list starts on its first line.
    keys(control, "enter tick 4");
    EXPECT_TRUE(file_text(picture()) == first_opening) << "the second opening starts on the first line";
    dll_vexo_close(h);
}

// The F and X devices' menus under held, released and rolled keys, as pictures of their
// displays: a key let go moves nothing more, and a key pressed as another goes up still acts.
TEST(ControlProcess, HeldReleasedAndRolledKeysOnTheOlderLines) {
    Scratch s;
    int shot = 0;
    const auto picture = [&](ControlClient& control) {
        const std::string path = (s.folder / ("shot" + std::to_string(++shot) + ".png")).string();
        EXPECT_EQ(control.run("png 5 " + path), "ok " + path);
        return file_text(path);
    };
    {
        SimProcess sim({"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84F02.so"});
        ASSERT_TRUE(sim.ready);
        ControlClient control(sim.control_path);
        ASSERT_TRUE(control.connected());
        ASSERT_EQ(control.run("tick 3"), "ok");
        // The CAN-bus status page (42 node lines), then Down held for two seconds and let go.
        for (const char* key : {"down", "down", "down", "down", "down", "enter"}) {
            ASSERT_EQ(control.run(std::string("key 5 ") + key), "ok");
            ASSERT_EQ(control.run("tick 2"), "ok");
        }
        const std::string on_can = picture(control);
        ASSERT_EQ(control.run("press 5 down"), "ok");
        ASSERT_EQ(control.run("tick 20"), "ok");
        ASSERT_EQ(control.run("release 5 down"), "ok");
        ASSERT_EQ(control.run("tick 1"), "ok");
        const std::string released = picture(control);
        EXPECT_TRUE(released != on_can);
        ASSERT_EQ(control.run("tick 80"), "ok");
        EXPECT_TRUE(picture(control) == released) << "F: the cursor moved on with no key held";
        // A roll from Down into Up within one tick: one move each way.
        ASSERT_EQ(control.run("press 5 up"), "ok");
        ASSERT_EQ(control.run("tick 2"), "ok");
        ASSERT_EQ(control.run("release 5 up"), "ok");
        ASSERT_EQ(control.run("press 5 down"), "ok");
        ASSERT_EQ(control.run("tick 2"), "ok");
        ASSERT_EQ(control.run("release 5 down"), "ok");
        ASSERT_EQ(control.run("tick 3"), "ok");
        EXPECT_TRUE(picture(control) == released) << "F: Up rolled into Down";
    }
    SimProcess sim({"--catalogue", std::string(zm::test::bin_dir()) + "/ZB84X09.so"});
    ASSERT_TRUE(sim.ready);
    ControlClient control(sim.control_path);
    ASSERT_TRUE(control.connected());
    ASSERT_EQ(control.run("tick 3"), "ok");
    const std::string first = picture(control);
    ASSERT_EQ(control.run("press 5 down"), "ok");
    ASSERT_EQ(control.run("tick 3"), "ok");
    EXPECT_TRUE(picture(control) != first);
    ASSERT_EQ(control.run("release 5 down"), "ok");
    ASSERT_EQ(control.run("press 5 up"), "ok");
    ASSERT_EQ(control.run("tick 2"), "ok");
    ASSERT_EQ(control.run("release 5 up"), "ok");
    ASSERT_EQ(control.run("tick 3"), "ok");
    EXPECT_TRUE(picture(control) == first) << "X: the Up pressed as Down went up was lost";
}

// A move key held long and let go as another key goes down, on the F, X and ZM84-2
// devices: each roll leaves the display as the same keys pressed far apart do. Every run
// starts a fresh simulator with the same keys; only the ticks between the keys of a roll
// differ from the run that waits 12 ticks there.
TEST(ControlProcess, AMoveKeyRolledIntoAnotherKeyMovesNothingMore) {
    Scratch s;
    struct Roll {
        const char* move;
        int hold;
        const char* other;
        int other_hold;
    };
    struct Device {
        const char* name;
        std::vector<std::string> extra;
        std::vector<const char*> opening; // keys pressed one by one to reach a list
        std::vector<Roll> rolls;
        std::vector<std::vector<int>> gaps; // the gap before each roll's other key, per run
    };
    const std::string bin = zm::test::bin_dir();
    const Device devices[] = {
        // The CAN-bus status page: 42 node lines and "End".
        {"F",
         {"--catalogue", bin + "/ZB84F02.so"},
         {"down", "down", "down", "down", "down", "enter"},
         {{"down", 38, "f", 10}, {"up", 26, "enter", 2}, {"down", 20, "enter", 40}},
         {{0, 0, 0}, {3, 6, 4}, {10, 1, 2}}},
        {"X", {"--catalogue", bin + "/ZB84X09.so"}, {}, {{"down", 8, "f", 10}, {"down", 1, "enter", 2}}, {{0, 0}, {5, 2}}},
        // The main menu, reached from the list of an empty engineering.
        // Its main menu (five items), reached from the list of an empty engineering: a page
        // opened and left, the cursor one item up, Escape on the main menu.
        {"ZM84-2",
         {},
         {"enter"},
         {{"down", 8, "enter", 2}, {"up", 1, "esc", 2}, {"up", 1, "f", 1}, {"down", 8, "esc", 2}},
         {{0, 0, 0, 0}, {1, 0, 0, 1}}},
    };
    int shot = 0;
    const auto run = [&](const Device& d, const std::vector<int>& gaps) {
        std::vector<std::string> pictures;
        SimProcess sim(d.extra);
        EXPECT_TRUE(sim.ready) << d.name;
        ControlClient control(sim.control_path);
        EXPECT_TRUE(control.connected()) << d.name;
        const auto send = [&](const std::string& command) { EXPECT_EQ(control.run(command), "ok") << d.name << ": " << command; };
        send("tick 12");
        for (const char* key : d.opening) {
            send(std::string("key 5 ") + key);
            send("tick 12");
        }
        for (std::size_t n = 0; n < d.rolls.size(); ++n) {
            const Roll& r = d.rolls[n];
            send(std::string("press 5 ") + r.move);
            send("tick " + std::to_string(r.hold));
            send(std::string("release 5 ") + r.move);
            if (gaps[n] > 0) send("tick " + std::to_string(gaps[n]));
            send(std::string("press 5 ") + r.other);
            send("tick " + std::to_string(r.other_hold));
            send(std::string("release 5 ") + r.other);
            send("tick " + std::to_string(30 - gaps[n]));
            const std::string path = (s.folder / ("shot" + std::to_string(++shot) + ".png")).string();
            EXPECT_EQ(control.run("png 5 " + path), "ok " + path);
            pictures.push_back(file_text(path));
        }
        return pictures;
    };
    for (const Device& d : devices) {
        const std::vector<std::string> apart = run(d, std::vector<int>(d.rolls.size(), 12));
        ASSERT_EQ(apart.size(), d.rolls.size());
        for (const std::vector<int>& gaps : d.gaps) {
            const std::vector<std::string> rolled = run(d, gaps);
            ASSERT_EQ(rolled.size(), d.rolls.size());
            for (std::size_t n = 0; n < d.rolls.size(); ++n) {
                EXPECT_TRUE(rolled[n] == apart[n]) << d.name << ": " << d.rolls[n].move << " held " << d.rolls[n].hold
                                                   << ", " << gaps[n] << " ticks, then " << d.rolls[n].other;
            }
        }
    }
}

// "png ADDR FILE" writes a new file or replaces a regular one; anything else the path
// names, and the simulator's own files by any name, stay as they are.
TEST(ControlProcess, PngLandsOnlyOnANewOrRegularFile) {
    Scratch s;
    const fs::path state = s.folder / "device.state";
    {
        Simulator first; // a state file to protect: the device's as a first run leaves it
        std::string error;
        ASSERT_TRUE(first.add_device(std::make_shared<SimDevice>(DeviceProfile{5, 33, 1337, 0, 0}, n03()),
                                     state.string(), &error))
            << error;
    }
    SimProcess sim({"--state", state.string(), "--pty"});
    ASSERT_TRUE(sim.ready);
    ControlClient control(sim.control_path);
    ASSERT_TRUE(control.connected());
    ASSERT_EQ(control.run("tick 3"), "ok");
    fs::create_symlink(state, s.folder / "state-link");
    fs::create_hard_link(state, s.folder / "state-hard");
    fs::create_directory(s.folder / "folder");
    ASSERT_EQ(::mkfifo((s.folder / "fifo").c_str(), 0600), 0);
    std::ofstream(s.folder / "real.png") << "old";
    fs::create_symlink("real.png", s.folder / "png-link");
    std::vector<std::string> refused = {state.string(),
                                        (s.folder / "state-link").string(),
                                        (s.folder / "state-hard").string(),
                                        s.folder.string() + "/../process/device.state",
                                        sim.control_path,
                                        (s.folder / "fifo").string(),
                                        (s.folder / "folder").string(),
                                        (s.folder / "png-link").string(),
                                        sim.pty};
    // A device node of our own where the system lets us make one.
    if (::mknod((s.folder / "null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        refused.push_back((s.folder / "null").string());
    }
    const std::string state_before = file_text(state);
    ASSERT_FALSE(state_before.empty());
    // The socket and the lock file that ties it to this process are refused as its own.
    const std::string lock_file = sim.control_path + ".lock";
    refused.push_back(lock_file);
    for (const std::string& own : {sim.control_path, lock_file}) {
        EXPECT_EQ(control.run("png 5 " + own), "error: " + own + " is one of the simulator's own files");
    }
    for (const std::string& target : refused) {
        SCOPED_TRACE(target);
        struct stat before {};
        ASSERT_EQ(::lstat(target.c_str(), &before), 0);
        EXPECT_EQ(control.run("png 5 " + target).rfind("error: ", 0), 0u);
        struct stat after {};
        ASSERT_EQ(::lstat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(file_text(state), state_before);
    EXPECT_EQ(file_text(s.folder / "real.png"), "old");
    // A new file, and a regular file replaced.
    for (const char* name : {"new.png", "real.png"}) {
        const std::string target = (s.folder / name).string();
        EXPECT_EQ(control.run("png 5 " + target), "ok " + target);
        EXPECT_EQ(file_text(target).substr(1, 3), "PNG");
    }
}

// Without XDG_RUNTIME_DIR the control socket goes below /tmp/zm84-<uid>. One that another user
// made first is not used: the simulator ends and says whose the folder is and what to do. It
// runs with a /tmp of its own (a mount namespace), so the machine's /tmp stays untouched. A
// build below /tmp would be hidden by that mount: its program folder is held open before and
// bound again at its own path inside the new /tmp, so the simulator runs from where it lies.
// The descriptor's link goes to the kernel as it is (mount's --no-canonicalize): resolved to
// its path first, it would name the new /tmp's empty folder, bound onto itself.
TEST(ControlProcess, AnotherUsersRuntimeFolderIsNamedAsTheReason) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a /tmp of its own and a folder to another user";
    const std::string uid = std::to_string(::getuid());
    const std::string folder = "/tmp/zm84-" + uid;
    const std::string bin = fs::canonical(zm::test::bin_dir()).string();
    // 125: the namespace's /tmp could not be made as asked; 124: the program folder is not
    // there again inside it.
    const std::string script =
        "exec 3<\"$1\" || exit 125; mount -t tmpfs -o mode=1777 zm-test /tmp || exit 125; "
        "case \"$1\" in /tmp/*) mkdir -p \"$1\" && mount --no-canonicalize --bind /proc/self/fd/3 \"$1\" && "
        "[ -x \"$1/zm84sim\" ] || exit 124;; esac; "
        "exec 3<&-; mkdir -m 700 " + folder + " && chown 65534:65534 " + folder +
        " || exit 125; unset XDG_RUNTIME_DIR; exec \"$1/zm84sim\" --device 5:33 --control --tick-by-hand";
    zm::test::Child child = zm::test::spawn_reading(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh", bin},
        true);
    std::string said;
    const int status = zm::test::finish(child, &said);
    if (status == 125 || said.rfind("unshare:", 0) == 0)
        GTEST_SKIP() << "no /tmp of its own here: " << said;
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("zm84sim: no runtime folder for the control socket: the folder " + folder +
                        " belongs to another user (uid 65534), not to this one (uid " + uid + ")"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("set XDG_RUNTIME_DIR to a folder of this user's own"), std::string::npos) << said;
}

// One client that says nothing holds up no other; a line past the bound is answered and the
// connection closed.
TEST(ControlProcess, SeveralClientsAndBoundedLines) {
    SimProcess sim({});
    ASSERT_TRUE(sim.ready);
    ControlClient idle(sim.control_path);
    ASSERT_TRUE(idle.connected());
    ASSERT_TRUE(idle.send("tick")); // half a command, never ended
    ControlClient second(sim.control_path);
    ASSERT_TRUE(second.connected());
    EXPECT_EQ(second.run("tick 2"), "ok");
    struct Case {
        std::string bytes;
        bool answered; // a long line ended by its newline, or one still growing
    } cases[] = {{std::string(4096, 'x') + "\n", false},
                 {std::string(4097, 'x') + "\n", true},
                 {std::string(1 << 20, 'x'), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        ControlClient client(sim.control_path);
        ASSERT_TRUE(client.connected());
        client.send(c.bytes);
        if (!c.answered) {
            EXPECT_EQ(client.line(), "error: unknown command " + std::string(4096, 'x') + " (try help)");
            EXPECT_EQ(client.run("tick"), "ok") << "the longest line taken keeps the connection";
            continue;
        }
        EXPECT_EQ(client.line(), "error: line too long");
        EXPECT_TRUE(client.closed());
    }
    EXPECT_TRUE(idle.send(" 1\n"));
    EXPECT_EQ(idle.line(), "ok") << "the idle client is still served";
}

// A state file that cannot be written is said at once, with its path and why; the device
// goes on answering and the simulator ends with a failure.
TEST(ControlProcess, StateThatCannotBeSavedIsSaid) {
    Scratch s;
    const fs::path folder = s.folder / "states";
    fs::create_directories(folder);
    const fs::path state = folder / "device.state";
    SimProcess sim({"--state", state.string()});
    ASSERT_TRUE(sim.ready);
    // The folder becomes a file: no write there succeeds, whoever runs the test.
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    std::int16_t h = -1;
    ASSERT_EQ(dll_vexo_open(18, 9600, 8, 0, 5000, &h), 0);
    EXPECT_EQ(send(h, "ZM0521,0,0=1").rc, 0);
    const std::string said = sim.next_line();
    EXPECT_NE(said.find("device 05"), std::string::npos) << said;
    EXPECT_NE(said.find(state.string()), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
    EXPECT_EQ(send(h, "ZM0521,0,0").text, "21=1") << "the device goes on answering";
    dll_vexo_close(h);
    EXPECT_NE(sim.end(), 0);
    EXPECT_EQ(file_text(folder), "not a folder");
}

// A state file larger than any state of its device (a sparse one, no disk used) is refused
// by its size before it is read, with its path and why: far larger, and one byte over the
// device's own bound, which lies near its largest state (its store image and the records of
// its widest blocks), not at tens of MiB. A file of just the bound is read and judged by its
// content.
TEST(ControlProcess, OversizedStateFileIsRefusedUnread) {
    Scratch s;
    // What the simulator says of a state file of `size` bytes, having refused to start.
    const auto start_with = [&](const std::string& name, off_t size) {
        const fs::path state = s.folder / name;
        std::ofstream(state) << "x";
        EXPECT_EQ(::truncate(state.c_str(), size), 0);
        zm::test::Child child = zm::test::spawn_reading(
            {std::string(zm::test::bin_dir()) + "/zm84sim", "--device", "5:33", "--state", state.string()}, true);
        EXPECT_GT(child.pid, 0);
        std::string said;
        EXPECT_NE(zm::test::finish(child, &said), 0);
        EXPECT_NE(said.find(state.string() + ": "), std::string::npos) << said;
        EXPECT_EQ(fs::file_size(state), static_cast<std::uintmax_t>(size)) << "the file stays as it was";
        return said;
    };
    const std::string huge = start_with("huge.state", off_t{3} << 30);
    const std::size_t at = huge.find("at most ");
    ASSERT_NE(at, std::string::npos) << huge;
    off_t bound = 0;
    std::from_chars(huge.data() + at + 8, huge.data() + huge.size(), bound);
    // The store image alone is 124 KiB, twice that in hexadecimal.
    EXPECT_GT(bound, off_t{248} << 10);
    EXPECT_LT(bound, off_t{8} << 20);
    struct Case {
        const char* name;
        off_t size;
        const char* why;
    } cases[] = {{"over.state", bound + 1, "too large for a state file"},
                 {"bound.state", bound, "cut short"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = start_with(c.name, c.size);
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
    }
}

} // namespace
} // namespace zm::sim::test
