#pragma once
// Profibus lines 40..43: the board maker of each line (registry value PbCardCompany<n>)
// and the check that its board library is present (through the fieldbus plug-in).
namespace zm::fieldbus {

// 1 CIF board, 2 DP library, -1 unknown; read once per line and kept in the table.
int board_maker(int line);
// 0, or -97 when the board library of a Profibus line is missing. Other lines pass.
int check_board_library(int line);

} // namespace zm::fieldbus
