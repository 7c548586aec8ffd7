#pragma once
// Profibus boards and their driver libraries (a CIF board library, a DP library, an OPC
// server) do not exist on Linux. The Modbus driver reaches them only through this small
// plug-in interface; with no plug-in every board answers "library missing". Tests fill the
// seam with a fake; a real plug-in is a shared library named by ZM84_FIELDBUS_PLUGIN that
// exports `zm_fieldbus_boards` returning its instance.
#include <cstdint>

namespace zm::platform {

struct BoardRequest {
    int board = 0; // 0..3
    int maker = 0; // 1 CIF board, 2 DP library or OPC server
    std::uint8_t slave = 0;
    std::uint8_t selector = 0;
    std::uint8_t function = 0;
    std::uint16_t start = 0;
    std::uint16_t count = 0;
    const std::uint8_t* data = nullptr;
    int timeout_ms = 0;
    int retries = 0;
};

class FieldbusBoards {
public:
    virtual ~FieldbusBoards() = default;
    // Whether the maker's board library can be loaded.
    virtual bool library_present(int maker) = 0;
    // 0 and a board handle, or the library's result code.
    virtual int open(int board, int maker, int* handle) = 0;
    virtual int close(int board, int maker) = 0;
    // Fills an RTU-style answer (address, function, data, CRC) and its length.
    virtual int transaction(const BoardRequest& request, std::uint8_t* answer, int answer_size, int* length) = 0;
    // The 288-byte DPV1 telegram for a register-based slot; returns the byte-order mode.
    virtual int build_dpv1(std::uint8_t* message, int slave, int reg, int count, const std::uint8_t* data,
                           int format) = 0;
    // The board's last DPV1 answer (288 bytes) and its last result.
    virtual int last_message(int board, std::uint8_t* buffer) = 0;
};

// The plug-in in use: one set by set_fieldbus_boards, else the one ZM84_FIELDBUS_PLUGIN
// names (loaded once), else none.
FieldbusBoards* fieldbus_boards();
// nullptr goes back to the environment's plug-in; returns the previous one.
FieldbusBoards* set_fieldbus_boards(FieldbusBoards* boards);

} // namespace zm::platform
