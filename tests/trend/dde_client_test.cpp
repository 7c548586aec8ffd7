// The trend program's conversation with the engineering tool, against a real conversation
// server that answers like the tool: the full load at the start, one set's load, the
// upload of every trend item, and what a refused poke or a silent tool leaves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/dde/server.h"
#include "platform/os/numbers.h"
#include "tests/support/scratch.h"
#include "trend/core/dde_client.h"

namespace zm::trend {
namespace {

namespace dde = platform::dde;

const auto* dde_world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("trenddde"));

// The tool's side: trends 2 and 5 are defined (L1READ blocks 2 and 5).
class Tool final : public dde::ServerHandler {
public:
    std::map<std::string, std::string> answers;
    std::vector<std::pair<std::string, std::string>> pokes;
    bool refuse_pokes = false;
    bool silent = false;

    Tool() {
        answers["b1x6x0"] = "2 2 5 ";
        for (int n = 0; n < 400; ++n) {
            const int set = n / 20, entry = n % 20;
            std::string text;
            if (entry == 0) {
                // Set 4 (trend 5) names Modbus at address 200 in French: 14 numbers; the others 13.
                text = set == 4 ? platform::format_c("5 3 500 0 0 1 2 0 1 9 19200 200 2 1 t=Furnace")
                                : platform::format_c("%d 2 2000 0 1 0 0 0 1 9 9600 5 1 t=set%d", set + 1, set);
            } else if (entry <= 7) {
                text = platform::format_c("1 %d 0.000000 %d.500000 t=a%d_%d", entry, 100 + set, set, entry);
            } else {
                text = platform::format_c("0 %d t=d%d_%d", entry, set, entry);
            }
            answers[platform::format_c("b1x5x%d", n)] = text;
        }
        answers["b1x5x400"] = "ENDE";
        // Block 2: inputs 0, 3 and 7 wired; its title left empty ("--").
        answers["b2x3x1"] = "1;0;0;1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;";
        answers["b2x2x1"] = "--";
        answers["b2x4x0"] = "CONTR 100 x";
        answers["b2x4x3"] = "AI 12 value\r\nrest";
        answers["b2x4x7"] = "-NN-";
        // Block 5: no such block in the engineering: too few flags.
        answers["b5x3x1"] = "";
    }
    bool on_request(dde::Server& server, dde::ConversationId c, const std::string& item, std::uint16_t) override {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(item);
        if (silent) return true; // no answer at all
        if (item.rfind('b', 0) != 0) return false;
        // A text the tool cannot build answers "--".
        const auto it = answers.find(item);
        return server.send_data(c, item, it == answers.end() ? "--" : it->second, true);
    }
    bool on_poke(dde::Server&, dde::ConversationId, const std::string& item, const std::string& data,
                 std::uint16_t) override {
        std::lock_guard<std::mutex> guard(mutex);
        pokes.emplace_back(item, data);
        return !refuse_pokes;
    }
    void on_execute(dde::Server&, dde::ConversationId, const std::string&) override {}
    std::vector<std::string> requests;
    std::mutex mutex;
};

class DdeLoad : public ::testing::Test {
protected:
    void SetUp() override {
        endpoint_ = *dde::endpoint_path("trendtest-" + std::to_string(getpid()));
        ASSERT_TRUE(server_.listen(endpoint_));
        server_.arm();
        // The tool answers on a thread of its own, as it runs in a process of its own.
        serving_ = std::thread([this] {
            while (!stop_) server_.wait(20);
        });
        trend_init_sets(tables_, 1);
        client_.from_tool = true;
        client_.load_counter = kLoadStart;
        client_.set_endpoint(endpoint_.string());
        client_.hooks.refill_list = [this] { ++refills_; };
        client_.hooks.language = [this](int l) { language_ = l; };
        client_.hooks.warning = [this](const std::string& w) { warnings_.push_back(w); };
    }
    void TearDown() override {
        client_.trend_dde_terminate_all();
        stop_ = true;
        serving_.join();
    }
    // Pumps the client until no operation is outstanding.
    void settle() {
        for (int i = 0; i < 100000 && client_.busy(); ++i) {
            client_.pump();
            if (client_.busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::filesystem::path endpoint_;
    Tool tool_;
    dde::Server server_{tool_, "ZQ84_32", "ZQ84"};
    TrendTables tables_;
    DeviceAccess link_;
    std::uint32_t now_ = 0;
    DdeClient client_{tables_, link_, [this] { return now_; }};
    int refills_ = 0;
    int language_ = -1;
    std::vector<std::string> warnings_;
    std::atomic<bool> stop_{false};
    std::thread serving_;
};

TEST_F(DdeLoad, FullLoadTakesDefinitionsTitlesAndSources) {
    client_.start_full_load();
    settle();
    EXPECT_TRUE(client_.connected());
    EXPECT_EQ(client_.load_counter, 0);
    EXPECT_FALSE(client_.loading);
    EXPECT_EQ(refills_, 1);
    EXPECT_EQ(tables_.defined[2], 1);
    EXPECT_EQ(tables_.defined[5], 1);
    EXPECT_EQ(tables_.defined[1], 0);
    // Items of every set, not only the defined ones.
    EXPECT_EQ(tables_.sets[7].bl, 8);
    EXPECT_STREQ(tables_.channels[7].analog[2].szName, "a7_3");
    EXPECT_EQ(tables_.channels[7].analog[2].fScaleMax, 107.5f);
    EXPECT_EQ(tables_.channels[7].digital[11].crLine, 19);
    // Set 1 (block 2): the title "--" becomes L1READ_2; unwired inputs lose their names;
    // sources come from the wired inputs, cut at a line end.
    EXPECT_STREQ(tables_.sets[1].t, "L1READ_2");
    EXPECT_STREQ(tables_.channels[1].analog[0].szSource, "CONTR 100 x");
    EXPECT_STREQ(tables_.channels[1].analog[3].szSource, "AI 12 value");
    EXPECT_STREQ(tables_.channels[1].digital[0].szSource, "-NN-");
    EXPECT_STREQ(tables_.channels[1].analog[0].szName, "a1_1");
    EXPECT_STREQ(tables_.channels[1].analog[1].szName, "");
    // Every header sets the link again: the last one read (set 19) is ISO 1745 at address 5.
    EXPECT_FALSE(link_.modbus());
    EXPECT_EQ(link_.address(), 5);
    EXPECT_EQ(language_, 1);
    // Trend 5's block was asked for; block 2's inputs only where wired.
    EXPECT_NE(std::find(tool_.requests.begin(), tool_.requests.end(), "b5x3x1"), tool_.requests.end());
    EXPECT_EQ(std::find(tool_.requests.begin(), tool_.requests.end(), "b2x4x1"), tool_.requests.end());
    EXPECT_TRUE(warnings_.empty());
}

TEST_F(DdeLoad, HeadersChooseTheProtocolByTheirNumberCount) {
    client_.hooks.language = nullptr;
    struct Case {
        const char* text;
        bool parsed, modbus;
        int address;
    };
    const Case cases[] = {
        {"1 2 2000 0 1 0 0 0 1 9 9600 5 1 t=x", true, false, 5},        // 13 numbers: ISO 1745
        {"1 2 2000 0 1 0 0 0 1 9 9600 200 1 1 t=x", true, true, 200},   // Modbus takes 200 whole
        {"1 2 2000 0 1 0 0 0 1 9 9600 200 1 0 t=x", true, false, 99},   // ISO bounds it
        {"1 2 2000 0 1 0 0 0 1 9 9600 t=x", false, false, 99},          // too few numbers
        {"1 2 2000 0 1 0 0 0 1 9 9600 5 1 1", false, false, 99},        // no title
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client_.trend_parse_definition(40, c.text), c.parsed) << c.text;
        EXPECT_EQ(link_.modbus(), c.modbus) << c.text;
        EXPECT_EQ(link_.address(), c.address) << c.text;
    }
    EXPECT_FALSE(client_.trend_parse_definition(400, "1 t=x"));
    EXPECT_TRUE(client_.trend_parse_definition(399, "1 7 t=0123456789abcdefXYZ"));
    EXPECT_STREQ(tables_.channels[19].digital[11].szName, "0123456789abcdef");
}

TEST_F(DdeLoad, UploadSendsEveryItemInTurnAndARefusalEndsTheMode) {
    client_.start_full_load();
    settle();
    tool_.pokes.clear();
    client_.upload_all();
    settle();
    ASSERT_EQ(tool_.pokes.size(), 400u);
    EXPECT_EQ(tool_.pokes[0].first, "b1x5x0");
    EXPECT_EQ(tool_.pokes[0].second, "1;2;2000;0;1;0;0;0;1 t=set0");
    EXPECT_EQ(tool_.pokes[21].second, "1;1;0.000000;101.500000 t=a1_1");
    EXPECT_EQ(tool_.pokes[39].second, "0;19 t="); // block 2 has input 18 unwired: no name
    EXPECT_EQ(tool_.pokes[59].second, "0;19 t=d2_19");
    EXPECT_EQ(tool_.pokes[399].first, "b1x5x399");

    tool_.pokes.clear();
    tool_.refuse_pokes = true;
    // The box's loop runs the program's timers, which start an upload of a changed channel.
    client_.hooks.warning = [this](const std::string& w) {
        warnings_.push_back(w);
        if (warnings_.size() == 1) {
            client_.upload_all();
            settle();
        }
    };
    client_.upload_all();
    settle();
    EXPECT_EQ(tool_.pokes.size(), 1u);
    EXPECT_FALSE(client_.from_tool);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "DDE POKE operation failed");
    client_.upload_all(); // no longer from the tool: nothing goes out
    settle();
    EXPECT_EQ(tool_.pokes.size(), 1u);
}

TEST_F(DdeLoad, SingleSetLoadSetsVisibilityByWiring) {
    tables_.sets[1].bl = 2;
    client_.load_counter = 0;
    client_.trend_dde_ensure_connection();
    client_.load_set(1);
    settle();
    EXPECT_EQ(tables_.current, 1);
    EXPECT_EQ(tables_.channels[1].analog[0].bVisible, 1);
    EXPECT_EQ(tables_.channels[1].analog[1].bVisible, 0);
    EXPECT_EQ(tables_.channels[1].digital[0].bVisible, 1);
    // A block the engineering does not hold: every channel hidden.
    tables_.sets[4].bl = 5;
    client_.load_set(4);
    settle();
    EXPECT_EQ(tables_.channels[4].analog[0].bVisible, 0);
    EXPECT_EQ(tables_.channels[4].digital[11].bVisible, 0);
}

TEST_F(DdeLoad, ASilentToolEndsInTheTimeOutBox) {
    tool_.silent = true;
    client_.start_full_load();
    client_.pump();
    EXPECT_TRUE(client_.busy());
    now_ += kDdeTimeoutMs;
    client_.pump();
    EXPECT_FALSE(client_.busy());
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_EQ(warnings_[0], "DDE REQUEST acknowledge time out");
    EXPECT_EQ(client_.load_counter, kLoadStart); // still waiting for the trend list
}

TEST(DdeNoTool, WithoutAnEndpointNothingIsAsked) {
    unsetenv(dde::kEndpointVariable);
    TrendTables t;
    trend_init_sets(t, 0);
    DeviceAccess link;
    DdeClient client(t, link, [] { return 0u; });
    client.trend_dde_ensure_connection();
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.trend_dde_request("b1x6x0"));
}

} // namespace
} // namespace zm::trend
