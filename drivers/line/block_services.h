#pragma once
// The services on groups and function blocks: group records, block records, the value
// lists of function blocks, code groups and small blocks. Builders write the request
// text and send it; decoders fill the caller's data from the answer text.
#include "drivers/line/driver.h"

namespace zm::line {

// 1: group records.
int build_group_read(RequestRecord& r);
int decode_group_read(RequestRecord& r, int length);
// 5 and 12: function blocks 178 and 179 (value list read and written).
int build_fb_address(RequestRecord& r, int service);
// 6: function blocks 176, 186 and 187 (selector tables).
int build_fb_tables(RequestRecord& r);
int decode_fb_tables(RequestRecord& r, int length);
// 5 and 24: the value list of an answer.
int decode_value_list(RequestRecord& r);
// 16: states of the tmx47.
int build_tmx47(RequestRecord& r);
int decode_tmx47(RequestRecord& r, int length);
// 17: block records.
int build_block_read(RequestRecord& r);
int decode_block_record(RequestRecord& r, int length);
// 23: function block 191 (code groups, maybe in two parts).
int build_code_group(RequestRecord& r);
int decode_code_group(RequestRecord& r);
// 24 and 25: function blocks 177, 180, 193 to 195, 198 and 199.
int build_fb_selector(RequestRecord& r, int service);
// 26 and 27: small blocks 196 and 197.
int build_small_block(RequestRecord& r, int service);
int decode_small_block(RequestRecord& r);

} // namespace zm::line
