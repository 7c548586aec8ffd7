// zlinkcli: opens a line of the line driver, sends telegram texts and prints the answers.
//
//   zlinkcli [--line N | --ip ADDRESS --port P] [--baud B] [--bits 7|8] [--retries R]
//            [--timeout MS] [--repeat N] TELEGRAM...
//
// --ip and --port open an Ethernet line to a device or a serial-to-Ethernet bridge.
// A telegram is a text such as "ZM0021,0,0" (a read) or "ZM0021,0,0=1" (a write). Each
// answer is printed as "<telegram> -> rc=<code> answer=<text>". The exit code is 0 when
// every telegram was answered, 1 otherwise, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zlink32.h"
#include "zlink32_diagnostics.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: zlinkcli [--line N | --ip ADDRESS --port P] [--baud B] [--bits 7|8] [--retries R]\n"
                 "                [--timeout MS] [--repeat N] TELEGRAM...\n"
                 "  --line N   line number (0..7 are COM1..COM8; COMn is the device in ZM84_COM<n>)\n"
                 "  --ip, --port  an Ethernet line to ADDRESS:P\n");
}

bool number(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    long line = 0, baud = 9600, bits = 7, retries = 1, timeout = 1000, repeat = 1, port = -1;
    std::string ip;
    std::vector<std::string> telegrams;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](long low, long high, long* out) {
            if (i + 1 >= argc || !number(argv[++i], low, high, out)) {
                std::fprintf(stderr, "zlinkcli: %s needs a number from %ld to %ld\n", arg.c_str(), low, high);
                std::exit(2);
            }
        };
        if (arg == "--line") value(0, 127, &line);
        else if (arg == "--baud") value(0, 32767, &baud);
        else if (arg == "--bits") value(5, 8, &bits);
        else if (arg == "--retries") value(0, 100, &retries);
        else if (arg == "--timeout") value(0, 32767, &timeout);
        else if (arg == "--repeat") value(1, 1000000, &repeat);
        else if (arg == "--port") value(0, 65535, &port); // above 32767 the 16-bit word goes negative
        else if (arg == "--ip" && i + 1 < argc) ip = argv[++i];
        else if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        } else if (!arg.empty() && arg[0] == '-') {
            usage();
            return 2;
        } else {
            telegrams.push_back(arg);
        }
    }
    if (telegrams.empty() || ip.empty() != (port < 0)) {
        usage();
        return 2;
    }
    int16_t h = -1;
    const int16_t rc = ip.empty() ? dll_vexo_open(static_cast<int16_t>(line), static_cast<int16_t>(baud),
                                                  static_cast<int16_t>(bits), static_cast<int16_t>(retries),
                                                  static_cast<int16_t>(timeout), &h)
                                  : dll_vexo_openEthernet(ip.c_str(), static_cast<int16_t>(port),
                                                          static_cast<int16_t>(retries), static_cast<int16_t>(timeout),
                                                          0, &h);
    if (rc != 0) {
        if (ip.empty()) {
            std::fprintf(stderr, "zlinkcli: line %ld cannot be opened: rc=%d\n", line, rc);
        } else {
            std::fprintf(stderr, "zlinkcli: %s:%ld cannot be opened: rc=%d\n", ip.c_str(), port, rc);
        }
        // The code alone does not say why; the driver keeps the system's reason.
        char why[4096] = {};
        if (dll_GetLastOsErrorText(ip.empty() ? static_cast<int16_t>(line) : -1, why, sizeof why) > 0) {
            std::fprintf(stderr, "zlinkcli: %s\n", why);
        }
        return 1;
    }
    int failures = 0;
    for (long n = 0; n < repeat; ++n) {
        for (const std::string& t : telegrams) {
            char answer[300] = {};
            int16_t length = 0;
            const int16_t r = dll_ali_dir(h, sizeof answer, answer, t.c_str(), &length);
            std::printf("%s -> rc=%d answer=%.*s\n", t.c_str(), r, length, answer);
            if (r != 0) ++failures;
        }
    }
    std::fflush(stdout);
    dll_vexo_close(h);
    return failures == 0 ? 0 : 1;
}
