#include "tool/online/sheet_rebuild.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/model.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::online {

namespace {

constexpr int kPlacedRows = 254;
constexpr int kCellWidth = 420;
constexpr int kCellHeight = 180;
constexpr int kGridLeft = 350;
constexpr int kGridTop = 200;
// Block numbers below this are the device's own blocks: each begins a new grid line.
constexpr int kFirstFreeNumber = 67;
constexpr int kLastSourcePin = 36;

int row_of_number(const model::EngineeringTables& t, int number) {
    for (int r = 0; r < t.block_count; ++r) {
        if (t.row(r).block_number == number) return r;
    }
    return -1;
}

// The device's own I/O blocks have fixed places: x, y and how x follows the grid width.
struct FixedPlace {
    int type, x, y, mode;
};
constexpr FixedPlace kFixedPlaces[] = {
    {110, 30, 40, 0},  {112, 30, 140, 0}, {113, 30, 240, 0}, {114, 30, 340, 0}, {115, 30, 440, 0},
    {121, 30, 0, 2},   {116, 30, 140, 1}, {117, 30, 240, 1}, {118, 30, 340, 1}, {119, 30, 440, 1},
    {120, 30, 540, 1}, {122, 30, 120, 3}, {124, 30, 120, 4}, {126, 30, 580, 0},
};

const FixedPlace* fixed_place(int type) {
    for (const FixedPlace& p : kFixedPlaces) {
        if (p.type == type) return &p;
    }
    return nullptr;
}

} // namespace

int add_read_connection(model::Model& m, ReadGroup group, int source_block, int output, int dest_block, int input) {
    model::EngineeringTables& t = m.tables;
    if (t.connection_count >= model::kMaxConnections - 1) return kConnectionDropped;
    const int source = row_of_number(t, source_block);
    if (source < 0) return kConnectionDropped;
    const model::type_descriptor& s = t.descriptor_of_row(source);
    const bool digital = group == ReadGroup::digital;
    if (output < 1 || output > (digital ? s.digital_out : s.analog_out)) {
        const std::string text = platform::format_string(m.language, 156, source_block, dest_block);
        m.prompt.ask({std::string(platform::load_string(m.language, 154)), text, platform::Buttons::ok,
                      platform::Icon::information});
        return kConnectionBadOutput;
    }
    const int dest = row_of_number(t, dest_block);
    if (dest < 0) return kConnectionDropped;
    const model::type_descriptor& d = t.descriptor_of_row(dest);
    const int base = model::kFirstPin - 1;
    const int source_pin = output + base + (digital ? s.analog_out : 0);
    const int dest_pin = input + base + d.analog_out + d.digital_out + (digital ? d.analog_in : 0);
    const int index = t.connection_count++;
    t.connection(index) = model::connection_row{source, source_pin, dest, dest_pin, 0};
    t.route_table[static_cast<std::size_t>(index)] = model::route_row{};
    return kConnectionAdded;
}

int read_block_positions(model::Model& m, DeviceSession& session, int reached, const PlacementEvents& events) {
    model::EngineeringTables& t = m.tables;
    const auto bar = [&](int position) {
        if (events.progress) events.progress(position);
    };
    const int n = t.block_count;
    const double d = 100.0 * reached / 2000.0;
    for (int i = 0; i < n; ++i) {
        if (events.status) {
            char text[64];
            platform::snprintf_c(text, sizeof text, "%5.1f%% read parameter %d", d + i * (80.0 - d) / n, i);
            events.status(text);
        }
        bar(static_cast<int>(2 * d + (i + 1) * (400.0 - 2 * d) / n));
        if (events.cancel_requested && events.cancel_requested()) {
            bar(400);
            return kPositionsCancelled;
        }
        model::block_row& r = t.row(i);
        if (r.block_number == 83 && m.versions.get_operating_version() < 4) {
            // The older devices keep no position for the second of these two blocks.
            if (i > 0 && t.row(i - 1).block_number == 82) {
                r.x = t.row(i - 1).x;
                r.y = t.row(i - 1).y + 75;
            }
            continue;
        }
        const Reply reply = session.send(Telegram("00B2," + std::to_string(r.block_number) + ",85"));
        const std::string answer = reply.text.substr(0, kTelegramLimit);
        const std::size_t eq = answer.find('=');
        const std::size_t comma = eq == std::string::npos ? eq : answer.find(',', eq);
        if (reply.rc != 0 || comma == std::string::npos) {
            bar(400);
            return kPositionsMissing;
        }
        int v[6] = {};
        if (platform::scan_c(answer.c_str() + comma + 1, "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 ||
            v[0] != 0 || v[1] != 4) {
            bar(450);
            return kPositionsMissing;
        }
        r.x = v[2] * 256 + v[3];
        r.y = v[4] * 256 + v[5];
    }
    bar(400);
    return kPositionsRead;
}

void auto_place_blocks(model::Model& m) {
    model::EngineeringTables& t = m.tables;
    if (t.block_count <= 0) return;
    const int rows = std::min(t.block_count, kPlacedRows);
    const int g = static_cast<int>(std::sqrt(static_cast<double>(rows)));
    const int width = kCellWidth * g + 200;
    std::vector<bool> placed(static_cast<std::size_t>(rows), false);
    const auto type_of = [&](int row) { return m.types.get_block_type_of_index(t.row(row).type_index); };
    for (int i = 0; i < rows; ++i) {
        const FixedPlace* p = fixed_place(type_of(i));
        if (p == nullptr) continue;
        int x = p->x;
        switch (p->mode) {
        case 1: x += width; break;
        case 2: x += width / 2; break;
        case 3: x += width / 3; break;
        case 4: x += (840 * g + 400) / 3; break;
        default: break;
        }
        t.row(i).x = x;
        t.row(i).y = p->y;
        placed[static_cast<std::size_t>(i)] = true;
    }
    int b = 0;
    const auto place = [&](int row) {
        t.row(row).x = (b % g) * kCellWidth + kGridLeft;
        t.row(row).y = (b / g) * kCellHeight + kGridTop;
        placed[static_cast<std::size_t>(row)] = true;
        ++b;
    };
    for (int i = 0; i < rows; ++i) {
        if (t.row(i).block_number < kFirstFreeNumber) b = (b + g - 1) / g * g;
        for (int pin = model::kFirstPin; pin <= kLastSourcePin; ++pin) {
            for (int c = 0; c < t.connection_count; ++c) {
                const model::connection_row& con = t.connection(c);
                if (con.source_row != i || con.source_pin != pin) continue;
                if (con.dest_row >= 0 && con.dest_row < rows && !placed[static_cast<std::size_t>(con.dest_row)]) {
                    place(con.dest_row);
                }
            }
        }
    }
    for (int i = 0; i < rows; ++i) {
        if (!placed[static_cast<std::size_t>(i)]) place(i);
    }
    const int r = b / g;
    for (int i = 0; i < rows; ++i) {
        const FixedPlace* p = fixed_place(type_of(i));
        if (p != nullptr && (p->mode == 3 || p->mode == 4)) t.row(i).y += r * kCellHeight + 380;
    }
}

} // namespace zm::online
