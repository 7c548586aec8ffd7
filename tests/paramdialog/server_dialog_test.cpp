// The parameter dialog through the channel to a ZB84FXX.kvl process, as the library opens
// it: every request is a round trip, so an opening must ask a fixed number of them however
// large the engineering, and the reference lists must still name the other blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devlibserver/channel_client.h"
#include "devlibserver/requests.h"
#include "paramdialog/channel_item_server.h"
#include "paramdialog/param_dialog.h"
#include "platform/ui/prompt.h"
#include "tests/support/build_paths.h"

namespace zm::paramdialog {
namespace {

using platform::CParamGrid;

// A server of the request table without the requests that carry many blocks (148) and many
// choices (214): it answers them -1, as every server answers a code it does not know.
class WithoutManyAtOnce final : public ItemServer {
public:
    explicit WithoutManyAtOnce(ItemServer& server) : server_(server) {}
    std::int32_t request(std::int32_t code, std::int32_t argument = 0) override {
        if (code == DEVLIB_REQ_ADD_NAMED_BLOCKS || code == DEVLIB_REQ_CHOICES)
            return -1;
        return server_.request(code, argument);
    }
    std::uint8_t* data() override { return server_.data(); }
    std::size_t data_size() const override { return server_.data_size(); }

private:
    ItemServer& server_;
};

class DialogThroughServer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto client =
            devlib::ChannelClient::connect(std::filesystem::path(zm::test::bin_dir()) / DEVLIB_PROGRAM, 10000, &error);
        ASSERT_TRUE(client) << error;
        client_ = std::move(client);
        server = std::make_unique<ChannelItemServer>(client_);
        ASSERT_EQ(server->request(DEVLIB_REQ_SELECT_VERSION, 33), 0);
        ASSERT_EQ(server->request(DEVLIB_REQ_SET_LANGUAGE, 1), 1);
        ASSERT_EQ(catalogue.dispatch(DEVLIB_REQ_SELECT_VERSION, 33, nullptr), 0);
    }
    void TearDown() override {
        if (!server) return;
        server->request(DEVLIB_REQ_SHUTDOWN);
        EXPECT_TRUE(client_->await_server_end(10000));
    }

    // The first type whose record passes `wanted`, from the same block server in this process.
    devlib::BlockRecord find_type(const std::function<bool(const devlib::BlockRecord&)>& wanted) {
        for (std::int32_t type = 1; type < 256; ++type) {
            devlib::BlockRecord r;
            r.type = type;
            if (r.fill(catalogue.library()) && wanted(r)) return r;
        }
        return {};
    }
    // Opens the dialog of block 1000 as the export prepares it; answers the requests it took.
    long open(std::int32_t type, std::vector<zm84_eng_row> rows, bool many_at_once = true) {
        grid = std::make_unique<CParamGrid>();
        engineering = std::move(rows);
        list = {static_cast<std::int32_t>(engineering.size()), engineering.data()};
        const long before = server->requests();
        server->request(DEVLIB_REQ_DELETE_BLOCKS);
        server->put32(DEVLIB_ADD_BLOCK_TYPE_OFFSET, type);
        server->request(DEVLIB_REQ_ADD_BLOCK, 1000);
        older = std::make_unique<WithoutManyAtOnce>(*server);
        ItemServer& asked = many_at_once ? static_cast<ItemServer&>(*server) : *older;
        dialog = std::make_unique<CParameterDialog>(asked, *grid, prompt, false, nullptr, nullptr, false);
        dialog->set_block(1000, type);
        dialog->set_buffers({texts.data(), shorts.data(), floats.data()});
        dialog->set_language(1);
        dialog->set_engineering(&list);
        dialog->open();
        return server->requests() - before;
    }
    int row_of(int kind, int position) const {
        for (int r = 1; r < grid->rows(); ++r) {
            if (grid->GetCellUserValue(r, 2) == kind + 65536 * position) return r;
        }
        return -1;
    }
    // The texts a choice cell offers, in order.
    std::vector<std::string> offered(int row) const {
        std::vector<std::string> texts;
        const platform::CellRecord* r = grid->find_record(row, 2);
        if (r == nullptr) return texts;
        for (std::size_t bar = r->text.find('|'); bar != std::string::npos;) {
            const std::size_t next = r->text.find('|', bar + 1);
            const std::string entry = r->text.substr(bar + 1, next == std::string::npos ? next : next - bar - 1);
            texts.push_back(entry.substr(entry.find(';') + 1));
            bar = next;
        }
        return texts;
    }
    static std::vector<zm84_eng_row> blocks(int count, std::int32_t type) {
        std::vector<zm84_eng_row> rows(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            rows[static_cast<std::size_t>(i)] = {i + 1, type, {}};
            std::snprintf(rows[static_cast<std::size_t>(i)].text, sizeof rows[0].text, "Block %d", i + 1);
        }
        return rows;
    }

    devlib::RequestServer catalogue{zm::test::bin_dir()};
    std::shared_ptr<devlib::ChannelClient> client_;
    std::unique_ptr<ChannelItemServer> server;
    std::unique_ptr<WithoutManyAtOnce> older;
    std::unique_ptr<CParamGrid> grid;
    platform::ScriptedPrompt prompt;
    std::unique_ptr<CParameterDialog> dialog;
    std::vector<zm84_eng_row> engineering;
    zm84_eng_list list{};
    std::vector<zm84_text_record> texts = std::vector<zm84_text_record>(100);
    std::vector<std::int16_t> shorts = std::vector<std::int16_t>(256, 0);
    std::vector<double> floats = std::vector<double>(256, 0.0);
};

// Each request is a round trip: an opening that asked per block of the engineering would
// take seconds on a large one. Numbers from 2000 on are never offered, so 4999 blocks offer
// as many as 1999.
TEST_F(DialogThroughServer, RequestsPerOpeningDoNotGrowWithTheEngineering) {
    const devlib::BlockRecord target = find_type([](const devlib::BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1;
    });
    ASSERT_NE(target.type, 0);
    const long first = open(98, blocks(10, target.type));
    const int rows = grid->rows();
    for (const int size : {300, 1999, 4999}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(open(98, blocks(size, target.type)), first);
        EXPECT_EQ(grid->rows(), rows);
    }
    EXPECT_LT(first, 1000);
}

// The block choice offers "Text" and every other block with parameters by its first text,
// in the engineering's order; choosing one offers that block's parameters in the next row.
TEST_F(DialogThroughServer, ReferenceListsOfferTheOtherBlocksByTheirFirstTexts) {
    const devlib::BlockRecord target = find_type([](const devlib::BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1;
    });
    ASSERT_NE(target.type, 0);
    const devlib::BlockRecord bare = find_type([](const devlib::BlockRecord& r) {
        return r.text_count >= 1 && r.short_params + r.float_params == 0;
    });
    const devlib::BlockRecord self = find_type([](const devlib::BlockRecord& r) { return r.type == 98; });
    ASSERT_EQ(self.type, 98);
    ASSERT_GE(self.short_configs, 2);
    std::vector<zm84_eng_row> rows = {{7, target.type, "Pump"}, {3, target.type, "Valve"}, {2500, target.type, "Far"}};
    if (bare.type != 0) rows.push_back({9, bare.type, "Sum"});
    std::strcpy(texts[0], "Self");
    open(98, rows);

    const int blocks_row = row_of(kKindShortConfig, 0), parameters_row = row_of(kKindShortConfig, 1);
    ASSERT_GT(blocks_row, 0);
    ASSERT_GT(parameters_row, 0);
    std::vector<std::string> expected = {"0: Text"};
    // The block itself is listed first, named by the text the caller gave it.
    if (self.short_params + self.float_params > 0) expected.push_back(self.text_count >= 1 ? "1000: Self" : "1000: ");
    expected.push_back("7: Pump");
    expected.push_back("3: Valve");
    EXPECT_EQ(offered(blocks_row), expected);

    ASSERT_TRUE(grid->BeginEdit(blocks_row, 2, nullptr));
    grid->ChoiceMade(3);
    const auto parameters = offered(parameters_row);
    EXPECT_EQ(parameters.size(), static_cast<std::size_t>(target.short_params + target.float_params));
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters.front().substr(0, 3), "1: ");
    dialog->ok();
    EXPECT_EQ(shorts[0], 3) << "the chosen block goes back to the caller";
}

// A server without the requests that carry many blocks and many choices gets the other
// blocks and gives its choices one request each: every list offers exactly what it offers
// through the requests that carry many.
TEST_F(DialogThroughServer, AServerWithoutManyAtOnceOffersTheSameLists) {
    const devlib::BlockRecord target = find_type([](const devlib::BlockRecord& r) {
        return r.type != 98 && r.text_count >= 1 && r.short_params + r.float_params >= 1;
    });
    ASSERT_NE(target.type, 0);
    std::strcpy(texts[0], "Self");
    const auto lists = [&](bool many_at_once) {
        open(98, blocks(300, target.type), many_at_once);
        std::vector<std::vector<std::string>> all;
        for (int r = 1; r < grid->rows(); ++r)
            all.push_back(offered(r));
        return all;
    };
    const auto many = lists(true), one_by_one = lists(false);
    EXPECT_EQ(one_by_one, many);
    const int blocks_row = row_of(kKindShortConfig, 0);
    ASSERT_GT(blocks_row, 0);
    const auto& references = one_by_one[static_cast<std::size_t>(blocks_row - 1)];
    ASSERT_GT(references.size(), 300u) << "every block of the engineering is offered";
    EXPECT_EQ(references.back(), "300: Block 300");
    dialog->ok();
    EXPECT_EQ(std::string(texts[0]), "Self");
}

} // namespace
} // namespace zm::paramdialog
