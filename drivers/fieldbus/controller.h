#pragma once
// The controller services: one program record in three block transfers, and one scaled
// value. Both run with the line lock held by the caller.
#include <cstdint>

#include "include/zfield32.h"

namespace zm::fieldbus {

int transfer_program(int h_line, zfd_program_record& record, std::uint32_t started_ms);
int transfer_value(int h_line, int slave, bool write, std::uint16_t reg, int kind, float value, float* out,
                   std::uint32_t started_ms);

// The register blocks of program n: 1 (A, B), 2 (W, P/Q pairs), 3 (F/G pairs).
std::uint16_t program_block_start(int block, int program);

} // namespace zm::fieldbus
