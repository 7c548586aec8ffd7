// The device-library server's readers of outside input: the request table over whatever a
// client leaves in the data area, and the engineering reader over whatever a file holds.
// The first byte chooses: even, a request (code selector, argument, then the data area);
// odd, the rest is an engineering file.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "devlibserver/engineering_reader.h"
#include "devlibserver/requests.h"
#include "include/zb84_devlib.h"
#include "tests/support/build_paths.h"

namespace {

constexpr std::int32_t kCodes[] = {101, 102, 103, 104, 136, 143, 144, 145, 146, 201, 202, 203,
                                   204, 205, 206, 207, 208, 209, 210, 211, 212, 302, 303};

zm::devlib::RequestServer& server() {
    static zm::devlib::RequestServer s(zm::test::bin_dir());
    static const bool ready = [] {
        std::vector<std::uint8_t> data(DEVLIB_DATA_SIZE, 0);
        s.dispatch(DEVLIB_REQ_SELECT_VERSION, 33, data.data());
        for (devlib_block_type type : {1, 98, 28}) {
            std::memcpy(data.data() + DEVLIB_ADD_BLOCK_TYPE_OFFSET, &type, sizeof type);
            s.dispatch(DEVLIB_REQ_ADD_BLOCK, type, data.data());
        }
        return true;
    }();
    (void)ready;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 1) return 0;
    if ((bytes[0] & 1) != 0) {
        static const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("devlib_fuzz" + std::to_string(getpid()) + ".edg");
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes + 1),
                                                                       static_cast<std::streamsize>(size - 1));
        zm::devlib::DeviceLibrary library(zm::test::bin_dir());
        std::vector<zm::devlib::BlockRecord> blocks;
        zm::devlib::DeviceRecord device;
        zm::devlib::read_engineering(path, library, &blocks, &device);
        return 0;
    }
    if (size < 6) return 0;
    static std::vector<std::uint8_t> data(DEVLIB_DATA_SIZE, 0);
    const std::int32_t code = kCodes[bytes[1] % (sizeof kCodes / sizeof kCodes[0])];
    std::int32_t argument;
    std::memcpy(&argument, bytes + 2, 4);
    // The data area keeps what earlier requests left, as the shared block does.
    std::memcpy(data.data(), bytes + 6, std::min<std::size_t>(size - 6, data.size()));
    server().dispatch(code, code == 101 ? 33 : argument, data.data());
    return 0;
}
