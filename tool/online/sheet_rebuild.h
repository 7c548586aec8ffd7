#pragma once
// The sheet after an engineering was read from a device: the device keeps blocks, wiring
// and (from some versions on) each block's position, but no wire routes. The wiring
// records become connection rows, the positions are read, and where they cannot be read
// the blocks are placed on a grid that follows the wiring.
#include <functional>

#include "tool/online/device_session.h"

namespace zm::model {
struct Model;
} // namespace zm::model

namespace zm::online {

enum class ReadGroup { analog = 0, digital = 1 };

// Results of add_read_connection.
inline constexpr int kConnectionAdded = 0;
inline constexpr int kConnectionDropped = 1;    // table full, or a block that is not there
inline constexpr int kConnectionBadOutput = 2;  // the source type has no such output (told)

// Appends the connection a wiring record names: output `output` (from 1) of the source
// block's group into input `input` (from 1) of the destination's. No route points.
int add_read_connection(model::Model& m, ReadGroup group, int source_block, int output, int dest_block, int input);

struct PlacementEvents {
    // The status bar's position, 0 to 500, and the status text.
    std::function<void(int)> progress;
    std::function<void(const std::string&)> status;
    std::function<bool()> cancel_requested;
};

// Results of read_block_positions.
inline constexpr int kPositionsRead = 1;
inline constexpr int kPositionsMissing = 0;
inline constexpr int kPositionsCancelled = -1;

// Reads every block's sheet position ("B2,n,85"); `reached` is the block number the
// record pass got to (the bar goes on from there). Positions read before a failure stay.
int read_block_positions(model::Model& m, DeviceSession& session, int reached, const PlacementEvents& events = {});

// Places the blocks on a grid: the device's own I/O blocks at their fixed places, every
// other block in wiring order behind its source, a block numbered below 67 beginning a new
// grid line. Only the first 254 rows take part.
void auto_place_blocks(model::Model& m);

} // namespace zm::online
