// Opening the parameter dialog as the tool opens it: the server's block list, items and rows,
// the caller's values in, every row refreshed, and the window shown and painted once. Twice:
// over the device-library server's request table in this process, and through the channel
// to a ZB84FXX.kvl process that the library's own client starts, where every request is a
// round trip. For the block type with the most items, and for a block with reference lists
// (type 98) whose engineering holds 100, 1000 and 4999 blocks. Each opening stands beside a
// bare QDialog with as many widgets (a QTableWidget with the same cells, and push buttons
// until the counts match), shown the same way in the same run. Prints milliseconds (median
// of 5), the ratios, the requests one opening makes and the growth exponent of the
// reference-list dialog from 100 to 4999 blocks (1 is linear).
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devlibserver/channel_client.h"
#include "paramdialog/channel_item_server.h"
#include "devlibserver/requests.h"
#include "paramdialog/dialog_windows.h"
#include "paramdialog/param_dialog.h"
#include "platform/grid/grid_profile.h"
#include "platform/ui/prompt.h"
#include "tests/support/build_paths.h"

namespace {

using namespace zm;
using Clock = std::chrono::steady_clock;

class InProcessServer final : public paramdialog::ItemServer {
public:
    InProcessServer() : table(zm::test::bin_dir()), buffer(DEVLIB_DATA_SIZE, 0) {}
    std::int32_t request(std::int32_t code, std::int32_t argument = 0) override {
        ++requests_;
        return table.dispatch(code, argument, buffer.data());
    }
    std::uint8_t* data() override { return buffer.data(); }
    long requests() const { return requests_; }
    devlib::RequestServer table;
    std::vector<std::uint8_t> buffer;

private:
    long requests_ = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Opening {
    double ms = 0, bare_ms = 0;
    int rows = 0, widgets = 0;
    long requests = 0; // of one opening: each is a round trip when the server is a process
};

// The bare dialog: the same cells in a QTableWidget, buttons up to `widgets` widgets.
double open_bare(const platform::CParamGrid& grid, int widgets) {
    const auto start = Clock::now();
    QDialog dialog;
    auto* table = new QTableWidget(grid.rows(), grid.cols(), &dialog);
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < grid.cols(); ++c) {
            table->setItem(r, c, new QTableWidgetItem(QString::fromLatin1(grid.GetCellText(r, c).c_str())));
        }
    }
    for (auto n = dialog.findChildren<QWidget*>().size(); n < widgets; ++n) {
        new QPushButton(QStringLiteral("Button"), &dialog);
    }
    dialog.resize(640, 480);
    table->resize(560, 460);
    dialog.show();
    QApplication::processEvents();
    return ms_since(start);
}

template <class Server> Opening open_dialog(Server& server, std::int32_t type, const zm84_eng_list* list) {
    std::vector<double> times, bare;
    Opening o;
    for (int run = 0; run < 5; ++run) {
        std::vector<zm84_text_record> texts(100);
        std::vector<std::int16_t> shorts(256, 0);
        std::vector<double> floats(256, 0.0);
        std::int32_t ah = 0;
        float w = 0;
        platform::CParamGrid grid;
        platform::ScriptedPrompt prompt;
        platform::MemoryProfile profile;
        const long requests_before = server.requests();
        const auto start = Clock::now();
        server.request(DEVLIB_REQ_DELETE_BLOCKS);
        server.put32(DEVLIB_ADD_BLOCK_TYPE_OFFSET, type);
        server.request(DEVLIB_REQ_ADD_BLOCK, 1000);
        paramdialog::CParameterDialog dialog(server, grid, prompt, false, &ah, &w, true);
        dialog.set_block(1000, type);
        dialog.set_buffers({texts.data(), shorts.data(), floats.data()});
        dialog.set_engineering(list);
        dialog.open();
        {
            paramdialog::ParameterDialogWindow window(dialog, grid, profile, nullptr);
            window.show();
            QApplication::processEvents();
            times.push_back(ms_since(start));
            o.widgets = static_cast<int>(window.findChildren<QWidget*>().size());
        }
        o.rows = grid.rows();
        o.requests = server.requests() - requests_before;
        bare.push_back(open_bare(grid, o.widgets));
    }
    o.ms = median(times);
    o.bare_ms = median(bare);
    return o;
}

std::vector<zm84_eng_row> engineering(int blocks, std::int32_t type) {
    std::vector<zm84_eng_row> rows(static_cast<std::size_t>(blocks));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].block_number = static_cast<std::int32_t>(i + 1);
        rows[i].block_type = type;
        std::snprintf(rows[i].text, sizeof rows[i].text, "Block %d", static_cast<int>(i + 1) % 10000);
    }
    return rows;
}

struct Figures {
    Opening big;
    Opening references[3];
};
constexpr int kSizes[3] = {100, 1000, 4999};

template <class Server> Figures measure(Server& server, std::int32_t largest) {
    Figures f;
    f.big = open_dialog(server, largest, nullptr);
    for (int i = 0; i < 3; ++i) {
        const auto rows = engineering(kSizes[i], largest);
        const zm84_eng_list list{static_cast<std::int32_t>(rows.size()), rows.data()};
        f.references[i] = open_dialog(server, 98, &list);
    }
    return f;
}

void print(const char* where, const Figures& f, std::int32_t largest, int items) {
    std::printf("%s\n", where);
    std::printf("  largest type %d (%d items, %d rows, %d widgets, %ld requests): %7.2f ms, bare dialog %6.2f ms, "
                "ratio %5.2f\n",
                largest, items, f.big.rows, f.big.widgets, f.big.requests, f.big.ms, f.big.bare_ms,
                f.big.ms / f.big.bare_ms);
    for (int i = 0; i < 3; ++i) {
        const Opening& o = f.references[i];
        std::printf("  reference lists, %4d blocks (%d rows, %d widgets, %ld requests): %7.2f ms, bare dialog %6.2f ms, "
                    "ratio %5.2f\n",
                    kSizes[i], o.rows, o.widgets, o.requests, o.ms, o.bare_ms, o.ms / o.bare_ms);
    }
    std::printf("  growth exponent of the reference-list dialog from 100 to 4999 blocks: %.2f\n",
                std::log(f.references[2].ms / f.references[0].ms) / std::log(4999.0 / 100.0));
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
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
    print("in this process", measure(server, largest), largest, most);

    std::string error;
    std::shared_ptr<devlib::ChannelClient> client =
        devlib::ChannelClient::connect(std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM, 10000, &error);
    if (!client) {
        std::printf("no server process: %s\n", error.c_str());
        return 1;
    }
    paramdialog::ChannelItemServer process(client);
    if (process.request(DEVLIB_REQ_SELECT_VERSION, 33) != 0) {
        std::printf("the server process has no block server of version 33\n");
        return 1;
    }
    print("through the server process", measure(process, largest), largest, most);
    process.request(DEVLIB_REQ_SHUTDOWN);
    client->await_server_end(10000);
    return 0;
}
