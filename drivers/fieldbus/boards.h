#pragma once
// Profibus lines 40..43: the board maker of each line (registry value PbCardCompany<n>),
// the check that its library is present (through the fieldbus plug-in), and the two paths
// behind them: the CIF board's DPV1 messages (maker 1) and the DP library or the OPC
// server (maker 2). Both carry a Modbus request as a DPV1 read or write of a slot and index.
#include <array>
#include <cstdint>
#include <string>

#include "drivers/fieldbus/dpv1.h"
#include "drivers/fieldbus/transport.h"

namespace zm::fieldbus {

// 1 CIF board, 2 DP library, -1 unknown; read once per line and kept in the table.
int board_maker(int line);
// 0, or -97 when the library a Profibus line needs is missing. Other lines pass.
int check_board_library(int line);

// What the maker-2 path reads per board at open.
struct SiemensSettings {
    int use_opc = 0;
    int wait_after_add_ms = 150;
    std::string item_prefix = "DP:[CP 5611]";
    std::string prog_id = "OPC.SimaticNET.DP";
};

// Per process, shared by the four boards.
struct BoardState {
    std::uint8_t sequence = 0; // message numbers 1..255
    std::array<std::array<std::uint8_t, dpv1_message_size>, 4> last_message{};
    std::array<std::int16_t, 4> last_result{};
    std::array<int, 4> format{};
    bool cif_open = false;
    std::array<SiemensSettings, 4> siemens{};
    std::array<std::uint8_t, 264> dp_parameters{};
    bool dp_open = false;
    bool opc = false;
    int opc_server = -1;
    std::string current_item;
};
BoardState& board_state();
// For tests: a fresh state, as a new process has.
void reset_board_state();

// The byte-order format of a board: PbHiLoFormat, overridden by PbHiLoFormat<n>.
int read_board_format(int board);

// The two paths' transports (hilscher.cpp, siemens.cpp).
int hilscher_open(int h_line, int line);
int hilscher_close(int h_line, int line);
int hilscher_transact(int h_line, int line, Transaction& tx);
int siemens_open(int h_line, int line);
int siemens_close(int h_line, int line);
int siemens_transact(int h_line, int line, Transaction& tx);
// Connects the OPC client and logs the result (and why it failed) for the h_line.
int opc_open(const std::string& prog_id, const std::string& node, int* server, int h_line);

} // namespace zm::fieldbus
