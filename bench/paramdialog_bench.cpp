// Opening the parameter dialog (items, rows, the caller's values in, every row refreshed)
// over the device-library server's request table in this process: for the block type with
// the most items, and for a reference-list block whose engineering holds 5,000 blocks.
// Prints milliseconds per opening and the ratio of the two.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devlibserver/requests.h"
#include "paramdialog/param_dialog.h"
#include "platform/ui/prompt.h"

namespace {

using namespace zm;

class InProcessServer final : public paramdialog::ItemServer {
public:
    InProcessServer() : table(ZM_BIN_DIR), buffer(DEVLIB_DATA_SIZE, 0) {}
    std::int32_t request(std::int32_t code, std::int32_t argument = 0) override {
        return table.dispatch(code, argument, buffer.data());
    }
    std::uint8_t* data() override { return buffer.data(); }
    devlib::RequestServer table;
    std::vector<std::uint8_t> buffer;
};

double open_ms(InProcessServer& server, std::int32_t type, const zm84_eng_list* list, int* rows) {
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        std::vector<zm84_text_record> texts(100);
        std::vector<std::int16_t> shorts(256, 0);
        std::vector<double> floats(256, 0.0);
        std::int32_t ah = 0;
        float w = 0;
        const auto start = std::chrono::steady_clock::now();
        server.request(DEVLIB_REQ_DELETE_BLOCKS);
        server.put32(DEVLIB_ADD_BLOCK_TYPE_OFFSET, type);
        server.request(DEVLIB_REQ_ADD_BLOCK, 1000);
        platform::CParamGrid grid;
        platform::ScriptedPrompt prompt;
        paramdialog::CParameterDialog dialog(server, grid, prompt, false, &ah, &w, true);
        dialog.set_block(1000, type);
        dialog.set_buffers({texts.data(), shorts.data(), floats.data()});
        dialog.set_engineering(list);
        dialog.open();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        *rows = grid.rows();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main() {
    InProcessServer server;
    if (server.request(DEVLIB_REQ_SELECT_VERSION, 33) != 0) {
        std::printf("no block server of version 33\n");
        return 1;
    }
    std::int32_t largest = 0, most = -1;
    for (std::int32_t type = 1; type < 256; ++type) {
        devlib::BlockRecord r;
        r.type = type;
        if (r.fill(server.table.library()) && r.entries() > most) {
            most = r.entries();
            largest = type;
        }
    }
    std::vector<zm84_eng_row> rows(5000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].block_number = static_cast<std::int32_t>(i + 1);
        rows[i].block_type = largest;
        std::snprintf(rows[i].text, sizeof rows[i].text, "Block %zu", i + 1);
    }
    const zm84_eng_list list{static_cast<std::int32_t>(rows.size()), rows.data()};
    int grid_rows = 0, reference_rows = 0;
    const double big = open_ms(server, largest, nullptr, &grid_rows);
    const double reference = open_ms(server, 98, &list, &reference_rows);
    std::printf("open largest type %d (%d items, %d rows): %.2f ms\n", largest, most, grid_rows, big);
    std::printf("open reference list (type 98, 5000-block engineering, %d rows): %.2f ms\n", reference_rows, reference);
    std::printf("ratio reference list / largest: %.2f\n", reference / big);
    return 0;
}
