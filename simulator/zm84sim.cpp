// zm84sim: the device simulator. Serves simulated devices to the simulated lines of the
// line driver and the Modbus driver, and for tests and demos on a pty (a serial cable) and
// on TCP ports of 127.0.0.1 (a serial-to-Ethernet bridge, a Modbus TCP server).
//
//   zm84sim [--device ADDR[:VERSION[:HWCODE]]]... [--com N] [--pty] [--tcp PORT]
//           [--modbus-tcp PORT] [--idle-timeout SECONDS] [--gap MS | --baud BAUD] [--state FILE]
//           [--catalogue SO]
//           [--silent] [--tick-by-hand] [--control]
//
// The simulated lines, the pty and --tcp take text telegrams and Modbus RTU frames alike;
// --modbus-tcp takes Modbus TCP frames (the Modbus slave address is the device address).
// Each TCP port serves several clients at once and disconnects one that sends nothing for
// --idle-timeout seconds (default 60; 0 never), so a forgotten connection blocks nobody.
// --gap writes the answers of the pty and TCP faces byte by byte, MS milliseconds apart;
// --baud paces them as a serial line at BAUD would carry them (ten bits a character).
// VERSION is the operating version as the tool numbers it (33 = ZM84-2 version 3, the
// default; a device given a block server with --catalogue runs that server's line and
// version); HWCODE 0 makes a device that does not know its hardware code, and without
// HWCODE the device tells the code of its line's first device. --com N also
// serves the simulated port COMN (9..18). --state keeps each device's state in FILE
// (FILE.adrNN with more than one device), loaded at start and saved within 100 ms of a
// write, at every change of a retained value and at the end. Each device runs its engineering in
// 100 ms ticks of the monotonic clock; when the ticks fall behind, stderr says how far.
// Their clocks keep the PC's pace from whatever the line or the date page set.
// --tick-by-hand runs no ticks: the engineering and the clocks stand still (values as
// downloaded) until a "tick N" of --control moves them, the clocks 100 ms a tick.
// --control takes commands that show and operate the devices' displays (sim_control.h: a
// PNG of a display, key presses, ticks by hand, blocks whose records are refused), one a
// line, from the standard input and from a socket in the user's runtime folder; the answers
// go to where the command came from.
// The program prints "pty <path>", "tcp <port>", "modbus-tcp <port>" and "control <socket>"
// lines, then "ready", and runs until SIGINT or SIGTERM (which also end it while it starts).
// A state file it cannot write is said on stderr at once (the device goes on answering) and
// makes the exit status 1.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "simulator/sim_control.h"
#include "simulator/simulator.h"

namespace {


bool parse_int(const std::string& text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: zm84sim [--device ADDR[:VERSION[:HWCODE]]]... [--com N] [--pty] [--tcp PORT]\n"
                         "               [--modbus-tcp PORT] [--idle-timeout SECONDS] [--gap MS | --baud BAUD]\n"
                         "               [--state FILE] [--catalogue SO] [--silent] [--tick-by-hand] [--control]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<zm::sim::DeviceProfile> profiles;
    std::vector<long> ports;
    bool pty = false, silent = false, by_hand = false, control = false;
    long tcp = -1, modbus_tcp = -1, gap = 0, baud = 0, idle_timeout = 60;
    std::string state, catalogue_path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--device" && has_value) {
            zm::sim::DeviceProfile p;
            std::string device_arg = argv[++i];
            long values[3] = {1, 33, -1};
            for (int k = 0; k < 3 && !device_arg.empty(); ++k) {
                const std::size_t colon = device_arg.find(':');
                static constexpr long low[] = {0, 1, 0}, high[] = {247, 39, 32767}; // above 99: Modbus only
                if (!parse_int(device_arg.substr(0, colon), low[k], high[k], &values[k])) return usage();
                device_arg = colon == std::string::npos ? "" : device_arg.substr(colon + 1);
            }
            p.address = static_cast<int>(values[0]);
            p.version = static_cast<int>(values[1]);
            p.hardware_code = static_cast<int>(values[2]); // below 0: the line's first device
            profiles.push_back(p);
        } else if (arg == "--com" && has_value) {
            long n = 0;
            if (!parse_int(argv[++i], 9, 18, &n)) return usage();
            ports.push_back(n);
        } else if (arg == "--tcp" && has_value) {
            if (!parse_int(argv[++i], 0, 65535, &tcp)) return usage();
        } else if (arg == "--modbus-tcp" && has_value) {
            if (!parse_int(argv[++i], 0, 65535, &modbus_tcp)) return usage();
        } else if (arg == "--idle-timeout" && has_value) {
            if (!parse_int(argv[++i], 0, 86400, &idle_timeout)) return usage();
        } else if (arg == "--gap" && has_value) {
            if (!parse_int(argv[++i], 0, 10000, &gap)) return usage();
            gap *= 1000;
        } else if (arg == "--baud" && has_value) {
            if (!parse_int(argv[++i], 300, 1000000, &baud)) return usage();
            gap = 10'000'000 / baud;
        } else if (arg == "--state" && has_value) {
            state = argv[++i];
        } else if (arg == "--catalogue" && has_value) {
            catalogue_path = argv[++i];
        } else if (arg == "--pty") {
            pty = true;
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--tick-by-hand") {
            by_hand = true;
        } else if (arg == "--control") {
            control = true;
        } else {
            return usage();
        }
    }
    if (profiles.empty()) profiles.push_back(zm::sim::DeviceProfile{});
    zm::sim::Simulator simulator;
    if (!catalogue_path.empty())
        simulator.add_own_file(catalogue_path);
    simulator.set_silent(silent);
    simulator.set_idle_timeout(std::chrono::seconds(idle_timeout));
    if (gap > 0) {
        simulator.set_writer([gap](int fd, const std::vector<std::uint8_t>& bytes) {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                // Against the first byte's time, so the sleeps' own overhead does not add up.
                if (i > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(gap * static_cast<long>(i)));
                zm::sim::Simulator::write_all(fd, &bytes[i], 1);
            }
        });
    }
    for (const auto& p : profiles) {
        std::string error;
        std::shared_ptr<zm::sim::Catalogue> catalogue =
            catalogue_path.empty() ? zm::sim::Catalogue::for_version(p.version, &error)
                                   : zm::sim::Catalogue::load(catalogue_path, &error);
        if (!catalogue) std::fprintf(stderr, "zm84sim: device %02d: %s; record counts are not checked\n", p.address, error.c_str());
        std::string file = state;
        if (!file.empty() && profiles.size() > 1) file += ".adr" + zm::sim::channel_for_address(p.address).substr(3);
        if (!simulator.add_device(std::make_shared<zm::sim::SimDevice>(p, catalogue), file, &error)) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
    }
    // Until here nothing was made that an end must remove: an end signal ends the start at once,
    // whatever it waits for. From the first channel on, the end signals wait, blocked in every
    // thread, for the main thread to take them: one that came before "ready" or landed in a
    // worker thread still ends the simulator cleanly, its channels removed.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::string error;
    if (!simulator.serve_addresses(&error)) {
        std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
        return 1;
    }
    for (long n : ports) {
        if (!simulator.serve_port(static_cast<int>(n), &error)) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
    }
    if (pty) {
        const std::string path = simulator.serve_pty(&error);
        if (path.empty()) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("pty %s\n", path.c_str());
    }
    if (tcp >= 0) {
        const int port = simulator.serve_tcp(static_cast<int>(tcp), &error);
        if (port < 0) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("tcp %d\n", port);
    }
    if (modbus_tcp >= 0) {
        const int port = simulator.serve_tcp(static_cast<int>(modbus_tcp), &error, true);
        if (port < 0) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("modbus-tcp %d\n", port);
    }
    std::unique_ptr<zm::sim::ControlSocket> control_socket;
    if (control) {
        control_socket = zm::sim::ControlSocket::open(simulator, &error);
        if (!control_socket) {
            std::fprintf(stderr, "zm84sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("control %s\n", control_socket->path().c_str());
    }
    if (!by_hand) simulator.start_ticking();
    std::printf("ready\n");
    std::fflush(stdout);
    std::unique_ptr<zm::sim::StandardInputCommands> standard_input;
    if (control)
        standard_input = std::make_unique<zm::sim::StandardInputCommands>(simulator);
    for (int signal = 0; sigwait(&ending, &signal) != 0 || (signal != SIGINT && signal != SIGTERM);) {
    }
    // The command threads end before the simulator they use.
    simulator.begin_end();
    standard_input.reset();
    control_socket.reset();
    simulator.stop();
    return simulator.save_failed() ? 1 : 0;
}
