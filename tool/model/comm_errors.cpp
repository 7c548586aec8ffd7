#include "tool/model/comm_errors.h"

#include <cstdio>
#include <unistd.h>

#include "platform/os/com_map.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"

namespace zm::model {

namespace {

using platform::load_string;

// Lines 9 and 18 are the simulated device; Modbus reaches Ethernet devices on line 60.
constexpr int kEthernetLine = 60;

bool simulated_line(int line) { return line == 9 || line == 18; }

std::string zlk(int language, int code) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ZLK %s = %d", std::string(load_string(language, 63)).c_str(), code);
    return buf;
}

// The block number a record telegram names: from its sixth character up to the next
// comma, at most 4 digits.
std::string telegram_block_number(const std::string& t) {
    if (t.size() <= 5) {
        return {};
    }
    std::string n = t.substr(5, t.find(',', 5) == std::string::npos ? std::string::npos : t.find(',', 5) - 5);
    return n.substr(0, 4);
}

// The texts with a bracket take the number over the bracket and what follows it.
std::string overwrite_bracket(std::string text, const std::string& number) {
    const auto at = text.find('[');
    if (at == std::string::npos) {
        return text + number;
    }
    for (std::size_t i = 0; i < number.size(); ++i) {
        if (at + i < text.size()) {
            text[at + i] = number[i];
        } else {
            text += number[i];
        }
    }
    return text;
}

std::string nak_details(int language, std::string text, const CommErrorContext& link, std::size_t size) {
    const auto fits = [&](const std::string& part) { return text.size() + 1 + part.size() < size; };
    for (const std::string& part : {wrap_trace_line(link.last_telegram), link.status_text[0], link.status_text[1]}) {
        if (!fits(part)) {
            return text;
        }
        text += '\n';
        text += part;
    }
    if (size <= text.size() + 1 + 68 || link.last_telegram.size() < 4) {
        return text;
    }
    const std::string function = link.last_telegram.substr(2, 2);
    const std::string number = telegram_block_number(link.last_telegram);
    if (function == "B4") {
        text += '\n' + std::string(load_string(language, 381)) + number + " !";
    } else if (function == "B3") {
        text += '\n' + overwrite_bracket(std::string(load_string(language, 382)), number);
    } else if (function == "B2" || function == "31") {
        text += '\n' + overwrite_bracket(std::string(load_string(language, 383)), number);
    }
    return text;
}

// The line the link runs on, as the texts of a broken line name it.
std::string line_named(int language, const CommErrorContext& link) {
    if (simulated_line(link.line)) return std::string(load_string(language, 216));
    if (link.adapter) return std::string(load_string(language, 217));
    if (link.modbus && link.line == kEthernetLine) {
        return platform::format_string(language, 4943, link.ip.c_str(), link.address);
    }
    return platform::format_string(language, 215, link.line + 1, link.baud, link.address);
}

// What a line that stopped answering says, named by the line it runs on.
std::string no_answer(int language, const CommErrorContext& link) {
    return std::string(load_string(language, 181)) + '\n' + line_named(language, link);
}

// A serial port whose open was refused: held by another program, unless the user may not
// open its device at all, which the system refuses with the same code.
std::string port_refused(int language, const CommErrorContext& link) {
    const std::string device = platform::com_device_path(link.line + 1);
    if (::access(device.c_str(), R_OK | W_OK) != 0)
        return platform::format_string(language, 4946, device.c_str());
    return std::string(load_string(language, 177)) + '\n' +
           platform::format_string(language, 4945, device.c_str()) + '\n' + line_named(language, link);
}

// A serial port whose device is something else (a file, a FIFO): named, as the missing one.
std::string port_not_serial(int language, const CommErrorContext& link) {
    return platform::format_string(language, 4947, platform::com_device_path(link.line + 1).c_str()) + '\n' +
           line_named(language, link);
}

// Modbus exceptions 10 (no path to the device) and 11 (the device did not answer) come from
// a gateway in front of the device, not from the device.
bool gateway_exception(int code) { return code == -210 || code == -211; }

// The codes of the Modbus driver, the port wrapper and the bridge; empty for the codes
// they share with the line driver's meaning.
std::string modbus_text(int language, int code, const CommErrorContext& link) {
    const std::string telegram = link.last_telegram.substr(0, 60);
    switch (code) {
    case kBridgeWriteUnmapped:
    case kBridgeReadUnmapped: return platform::format_string(language, 4920, telegram.c_str());
    case kBridgeNoValue: return platform::format_string(language, 4921, telegram.c_str());
    case kBridgeBusy: return std::string(load_string(language, 4922));
    case kBridgeBadTelegram: return platform::format_string(language, 4923, telegram.c_str());
    case kBridgeNoPort: return std::string(load_string(language, 4924)) + '\n' + no_answer(language, link);
    case kBridgeRecordTooLong: return platform::format_string(language, 4925, telegram.c_str());
    case kBridgeBadAnswer: return std::string(load_string(language, 4958));
    case -1: return std::string(load_string(language, 4926));
    case -2: return std::string(load_string(language, 4927));
    case -6:
        // The simulated line hands each frame to the simulator: without it the line is gone.
        if (simulated_line(link.line)) return no_answer(language, link);
        return std::string(load_string(language, 4928));
    case -98: return std::string(load_string(language, 4937));
    case -102: return std::string(load_string(language, 4929));
    case -107: return std::string(load_string(language, 4939));
    case -110: return std::string(load_string(language, 4930));
    case -111: return std::string(load_string(language, 4931));
    case -112: return std::string(load_string(language, 4932)) + '\n' + no_answer(language, link);
    case -117: return std::string(load_string(language, 4933));
    case -199: return std::string(load_string(language, 4934));
    case -222: return std::string(load_string(language, 4936));
    default: break;
    }
    if (gateway_exception(code)) return platform::format_string(language, 4959, -200 - code);
    if (code <= -201 && code >= -455) return platform::format_string(language, 4935, -200 - code);
    return {};
}

// Socket results of a TCP line whose peer went away.
bool connection_lost(int code) { return code == 10053 || code == 10054 || code == 10057 || code == 10058; }

std::string full_text(int language, int code, const CommErrorContext& link, std::size_t size) {
    if (link.modbus) {
        if (std::string text = modbus_text(language, code, link); !text.empty()) return text;
    }
    if (connection_lost(code)) return std::string(load_string(language, 4938)) + '\n' + no_answer(language, link);
    // The line driver's Ethernet connection is one program's at a time.
    if (code == kEthernetHeldElsewhere) return std::string(load_string(language, 4950));
    if (code == kSharedMemoryFull) return std::string(load_string(language, 4951));
    if (code == kPortRefused && link.line >= 0 && link.line <= 7)
        return port_refused(language, link);
    if (code == kPortNotSerial && link.line >= 0 && link.line <= 7)
        return port_not_serial(language, link);
    if (code == 250) {
        code = -9;
    }
    if (code == -7) {
        return no_answer(language, link);
    }
    if (code <= -1 && code >= -11) {
        return std::string(load_string(language, 174 - code));
    }
    if (code <= -101 && code >= -108) {
        const std::string_view s = load_string(language, 85 - code);
        if (s.empty()) {
            return zlk(language, code);
        }
        return code == -105 ? nak_details(language, std::string(s), link, size) : std::string(s);
    }
    if (code == 2) {
        return std::string(load_string(language, 4061));
    }
    // The port itself failed (a device at the other end of a pty that went away, a USB
    // adapter pulled): the line is named, the code kept for the service.
    if (code == kPortFailed) {
        return std::string(load_string(language, 4952)) + '\n' + line_named(language, link) + '\n' +
               zlk(language, code);
    }
    if (code <= -201 && code >= -203) {
        return std::string(load_string(language, 4062)) + '\n' + zlk(language, code);
    }
    return zlk(language, code);
}

} // namespace

bool refused_by_device(int code, bool modbus) {
    return code == -105 || (modbus && code <= -201 && code >= -455 && !gateway_exception(code));
}

CommErrorContext comm_context(const Model& m) {
    CommErrorContext c;
    c.line = m.link.get_link_line_number();
    c.baud = m.link.get_link_baud();
    c.address = m.link.get_link_address();
    c.ip = m.link.link_ip();
    c.modbus = m.settings.values().modbus_protocol != 0;
    return c;
}

std::string wrap_trace_line(const std::string& telegram) {
    std::string out;
    std::size_t on_line = 0;
    for (const char c : telegram.substr(0, 256)) {
        out += c;
        on_line = c == '\n' ? 0 : on_line + 1;
        if (c == ',' && on_line > 60) {
            out += '\n';
            on_line = 0;
        }
    }
    return out;
}

std::string format_comm_error(int language, int code, const CommErrorContext& link, std::size_t size) {
    if (size == 0) {
        return {};
    }
    std::string text = full_text(language, code, link, size);
    if (text.size() > size - 1) {
        text.resize(size - 1);
    }
    return text;
}

} // namespace zm::model
