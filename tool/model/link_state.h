#pragma once
// The device-link parameters and sheet settings that the settings file carries and
// the online functions use. Held here until the online subsystem takes them over
// with the same operations.
#include <string>

namespace zm::model {

class LinkState {
public:
    void set_link_parameters(int line, int baud, int address, const std::string& ip) {
        line_ = line;
        baud_ = baud;
        address_ = address;
        ip_ = ip;
    }
    int get_link_line_number() const { return line_; }
    int get_link_baud() const { return baud_; }
    int get_link_address() const { return address_; }
    const std::string& link_ip() const { return ip_; }

    int get_port_flag() const { return port_flag_; }
    void set_port_flag(int flag) { port_flag_ = flag; }

    // Line style of binary connections: 1 dashed, 0 solid.
    int get_dig_line() const { return dig_line_; }
    void set_dig_line(int v) { dig_line_ = v; }
    void toggle_dig_line() { dig_line_ = dig_line_ == 1 ? 0 : 1; }

private:
    int line_ = 0;
    int baud_ = 9600;
    int address_ = 1;
    std::string ip_ = "192.168.0.100";
    int port_flag_ = 0;
    int dig_line_ = 1;
};

} // namespace zm::model
