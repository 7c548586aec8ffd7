// Test helper: a second program on a line, through the trend program's device access
// ("trend") or the engineering tool's device session ("tool"). One command a line on the
// standard input, one answer line each:
//   open   "open <rc>"
//   read   "read <rc> <answer>"   the device's version word
//   close  "close <rc>"           (the trend program's close says no result: 0)
// At the end of its input it closes what it left open and ends.
//   line_user trend|tool MODBUS(0|1) LINE ADDRESS [IP [MODBUS_TCP_PORT]]
#include <cstdio>
#include <iostream>
#include <string>

#include "tool/online/device_session.h"
#include "tool/online/protocol_link.h"
#include "trend/core/device_access.h"

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    const std::string kind = argv[1];
    const bool modbus = std::stoi(argv[2]) != 0;
    const int line = std::stoi(argv[3]);
    const int address = std::stoi(argv[4]);
    const std::string ip = argc > 5 ? argv[5] : "127.0.0.1";
    const int tcp_port = argc > 6 ? std::stoi(argv[6]) : zm::online::kModbusTcpPort;

    zm::trend::DeviceAccess trend;
    trend.set_modbus(modbus);
    trend.trend_set_link_params(line, 9600, address);
    zm::online::ProtocolLink link(tcp_port);
    link.select(modbus);
    zm::online::DeviceSession session(link);
    session.set_modbus(modbus);
    session.set_link_parameters(line, 9600, address, ip);
    const bool tool = kind == "tool";

    for (std::string command; std::getline(std::cin, command);) {
        std::string answer;
        if (command == "open") {
            answer = "open " + std::to_string(tool ? session.open(1) : trend.trend_link_open(2));
        } else if (command == "read") {
            std::string text;
            int rc = 0;
            if (tool) {
                const zm::online::Reply r = session.send("xx26,0,1");
                rc = r.rc;
                text = r.text;
            } else {
                rc = trend.trend_link_request("ZM0026,0,1", &text);
            }
            answer = "read " + std::to_string(rc) + " " + text;
        } else if (command == "close") {
            int rc = 0;
            if (tool) {
                rc = session.close();
            } else {
                trend.trend_link_close();
            }
            answer = "close " + std::to_string(rc);
        } else {
            answer = "unknown " + command;
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    session.close();
    trend.trend_link_close();
    return 0;
}
