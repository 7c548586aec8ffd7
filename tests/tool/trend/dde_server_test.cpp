// The tool's server for the trend program over a model on the real block server: item
// names, block values both ways, the input list and names of a trend block, the advise
// table, and command 545 with a stand-in trend program on the conversation client.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

#include "platform/dde/client.h"
#include "platform/os/numbers.h"
#include "tests/model/model_fixture.h"
#include "tests/platform/scratch.h"
#include "tool/trend/dde_server.h"
#include "tool/trend/trend_command.h"
#include "tests/support/build_paths.h"

using namespace zm;
using namespace zm::trend;
using model::test::ModelOn;
namespace dde = platform::dde;

namespace {

constexpr int kWait = 10000;

// CONTR+ 100 (61 floats, i / 10), VUSER 12 (34 integers, i), the trend block 3 with
// three inputs fed: a controller output, a net, a digital output.
struct Engineering {
    ModelOn on{33, zm::test::bin_dir()};
    int controller = on.add_block(91, 100);
    int page = on.add_block(180, 12);
    int trend = on.add_block(100, 3);
    int net = on.add_block(132, 1500);
    Engineering() {
        auto& t = on.t();
        for (int i = 0; i < t.descriptor_of_row(controller).n_float; ++i)
            t.float_value(controller, i) = (i + 1) / 10.0f;
        for (int i = 0; i < t.descriptor_of_row(page).n_int; ++i)
            t.int_value(page, i) = i + 1;
        t.text(controller, 0) = model::make_text("Boiler  ");
        t.text(trend, 0) = model::make_text("Plant");
        t.text(net, 0) = model::make_text("Flow");
        on.connect(controller, 7, trend, 7);      // analog output 1 ("Weff") into input 1
        on.connect(controller, 8, net, 7);        // output 2 feeds the net Flow ...
        on.connect(controller, 8, trend, 8);      // ... and input 2
        on.connect(controller, 7 + 9, trend, 14); // digital output 1 into input 8
        on.m().project.set_project_modified(0);
    }
    model::Model& m() { return on.m(); }
};

class DdeServerTest : public ::testing::Test {
protected:
    Engineering e;
    int exits = 0;
    ToolDdeServer server{DdeServerServices{e.m(), [this] { ++exits; }}};
};

TEST(DdeItemNames, BothFormsAndTheirRefusals) {
    struct Case {
        const char* name;
        bool valid;
        int block, kind, index;
    } cases[] = {
        {"b12x1x1", true, 12, 1, 1},
        {"bl12x1x4", true, 12, 1, 4},
        {"b1x5x-3", true, 1, 5, -3},
        {"b0x2x1", false, 0, 0, 0},
        {"b-4x2x1", false, 0, 0, 0},
        {"x12", false, 0, 0, 0},
        {"b12x1", false, 0, 0, 0},
        {"b99999999999x1x1", false, 0, 0, 0},
        {"b1x5x00000000000000017", true, 1, 5, 0}, // read on 19 characters
        {"b000000000000001x5x1", false, 0, 0, 0},  // the index lies beyond them
    };
    for (const auto& c : cases) {
        const auto item = parse_dde_item(c.name);
        EXPECT_EQ(item.has_value(), c.valid) << c.name;
        if (item) {
            EXPECT_EQ(item->block, c.block);
            EXPECT_EQ(item->kind, c.kind);
            EXPECT_EQ(item->index, c.index);
        }
    }
}

TEST_F(DdeServerTest, RequestsAnswerInPartsTwentyTwoValuesApart) {
    // Six characters a value: 40 values fill the 240 characters of an answer.
    const auto floats = [](int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i)
            out += platform::format_c("%.3f;", i / 10.0);
        return out;
    };
    struct Case {
        const char* item;
        std::vector<std::string> texts;
    } cases[] = {
        {"b100x1x1", {floats(1, 40), floats(23, 61), floats(45, 61)}},
        {"b100x1x60", {floats(60, 61)}},
        {"b100x1x62", {"--"}},
        {"b12x0x3", {"3", "25"}},
        {"b12x0x34", {"34"}},
        {"b12x0x35", {"--"}},
        {"b12x0x2147483647", {"--"}}, // no step goes past the largest index
        {"b100x1x2147483647", {"--"}},
        {"b12x0x-2147483648", {"--"}},
        {"b100x2x1", {"Boiler  "}}, // as stored, blanks kept; the type has 2 texts
        {"b7x3x1", {"--"}},         // no such block
        {"b100x3x1", {"--"}},       // not a trend block
        {"b100x9x1", {"--"}},
        {"b0x2x1", {}},
        {"x12", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server.request_texts(c.item), c.texts) << c.item;
    }
}

TEST_F(DdeServerTest, InputListAndNamesOfTheTrendBlock) {
    EXPECT_EQ(server.request_texts("b4x4x0"), std::vector<std::string>{"-NC-"}); // nothing built yet
    e.m().types.select_block_type(180);
    EXPECT_EQ(server.request_texts("b3x3x1"),
              std::vector<std::string>{"1;3;0;0;0;0;0;4;0;0;0;0;0;0;0;0;0;0;0;0;"});
    EXPECT_EQ(e.m().types.get_selected_block_type(), 180); // the selection is restored
    struct Case {
        int input;
        const char* text;
    } cases[] = {{0, "B100 \"Boiler\" Weff"},
                 {1, "Flow"},
                 {7, "B100 \"Boiler\" "},
                 {2, "-NC-"},
                 {20, "-NC-"},
                 {21, "--"},
                 {-1, "--"}};
    for (const auto& c : cases) {
        const auto texts = server.request_texts("b1x4x" + std::to_string(c.input));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].substr(0, std::string(c.text).size()), c.text) << c.input;
    }
}

TEST_F(DdeServerTest, PokedValuesChangeTheEngineeringAndMarkItModified) {
    auto& t = e.m().tables;
    struct Case {
        const char* item;
        const char* data;
        bool taken;
    } cases[] = {
        {"b100x1x4", "1.5;2.5;3.5", true},
        {"b100x1x60", "7;8;9", true}, // stops after the last float
        {"b100x1x62", "1", false},    // beyond the floats from the start
        {"b100x1x10", "4;x", false},  // 10 stays set
        {"b12x0x2", "-17", true},
        {"b12x0x2", "abc", false},
        {"b12x0x0", "1", false},
        {"b100x2x2", "Second text over sixteen", true},
        {"b55x0x1", "1", false},
        {"b3x9x1", "1", false},
        {"b100x2x1", "Tab\there\x1B", true}, // a text's control characters are blanks
    };
    for (const auto& c : cases) {
        const auto item = parse_dde_item(c.item);
        ASSERT_TRUE(item) << c.item;
        EXPECT_EQ(server.dde_poke_value(*item, c.data), c.taken) << c.item;
    }
    const int c = e.controller;
    EXPECT_EQ(t.float_value(c, 3), 1.5f);
    EXPECT_EQ(t.float_value(c, 5), 3.5f);
    EXPECT_EQ(t.float_value(c, 6), 0.7f); // untouched
    EXPECT_EQ(t.float_value(c, 59), 7.0f);
    EXPECT_EQ(t.float_value(c, 60), 8.0f);
    EXPECT_EQ(t.float_value(c, 9), 4.0f);
    EXPECT_EQ(t.int_value(e.page, 1), -17);
    EXPECT_EQ(std::string(t.text(e.controller, 1).data(), 16), "Second text over");
    EXPECT_EQ(std::string(t.text(e.controller, 0).data()), "Tab here ");
    // Values from the trend program are a change the save must not lose.
    EXPECT_NE(e.m().project.set_project_modified(-1), 0);
}

// Trend pokes count from a conversation that has read a trend item of the table, and go on
// counting through a new engineering (one read back from the device): the trend program
// holds what it read, and a change the user makes in it belongs to the engineering. A
// conversation that read none, or only past the table, is refused, and so is one that ended.
TEST_F(DdeServerTest, TrendPokesCountFromAConversationThatReadTheTrends) {
    dde::Server& s = server.server();
    const std::string header = "3;2;5000;0;1;1;2;0;1 t=Plant trend";
    EXPECT_FALSE(server.on_poke(s, 1, "b1x5x40", header, dde::kCfText)); // nothing read yet
    ASSERT_TRUE(server.on_request(s, 2, "b1x5x400", dde::kCfText));       // "ENDE"
    ASSERT_TRUE(server.on_request(s, 1, "b1x5x0", dde::kCfText));
    e.m().project.create_new_project();
    EXPECT_TRUE(server.on_poke(s, 1, "b1x5x40", header, dde::kCfText));
    EXPECT_EQ(e.m().records.trends.table[2].title, "Plant trend");
    EXPECT_TRUE(e.m().records.trends.modified());
    EXPECT_FALSE(server.on_poke(s, 2, "b1x5x41", "0;255;1;2 t=Flow", dde::kCfText));
    server.on_close(s, 1);
    EXPECT_FALSE(server.on_poke(s, 1, "b1x5x41", "0;255;1;2 t=Flow", dde::kCfText));
    EXPECT_EQ(e.m().records.trends.table[2].analog[0].name, "Analogue 1");
}

TEST_F(DdeServerTest, AdviseLinksByBlockNumberWithinTheirLimit) {
    dde::Server& s = server.server();
    EXPECT_TRUE(server.on_advise(s, 1, "b12x1x1", dde::kCfText, dde::kAdviseAckRequested));
    EXPECT_FALSE(server.on_advise(s, 1, "b12x0x3", dde::kCfText, 0)); // same block, same conversation
    EXPECT_TRUE(server.on_advise(s, 2, "b12x0x3", dde::kCfText, 0));
    EXPECT_FALSE(server.on_advise(s, 1, "x12", dde::kCfText, 0));
    for (int b = 1; b <= 28; ++b)
        EXPECT_TRUE(server.on_advise(s, 3, "b" + std::to_string(b) + "x0x1", 1, 0));
    EXPECT_FALSE(server.on_advise(s, 4, "b1x0x1", dde::kCfText, 0));
    const auto& asked = e.on.prompt.asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Advisory (paste link) already established");
    EXPECT_EQ(asked[1].text, "Maximum advisories exceeded");
    EXPECT_FALSE(server.on_unadvise(s, 1, "b13x0x1"));
    EXPECT_TRUE(server.on_unadvise(s, 1, "bl12x2x1"));
    EXPECT_TRUE(server.on_unadvise(s, 3, ""));
    EXPECT_EQ(server.advise_links().size(), 1u);
    server.on_close(s, 2);
    EXPECT_TRUE(server.advise_links().empty());
}

// Command 545 with what the trend program would meet: a program file, or not; a copy
// already running; the access check.
class TrendStartTest : public DdeServerTest {
protected:
    void SetUp() override {
        program = folder / kTrendProgram;
        std::ofstream(program) << "#!/bin/sh\n";
        ::chmod(program.c_str(), 0755);
    }
    TrendServices services() {
        return TrendServices{e.m(),
                             desktop,
                             server,
                             folder.path(),
                             [this] { return running; },
                             [this](int level) {
                                 levels.push_back(level);
                                 return access;
                             },
                             [this] { ++closes; },
                             nullptr};
    }
    platform::test::ScratchFolder folder;
    platform::test::ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    platform::test::ScopedEnv endpoint{dde::kEndpointVariable, std::nullopt};
    std::filesystem::path program;
    platform::RecordingDesktop desktop;
    dde::Knock running = dde::Knock::nobody;
    int access = 0;
    std::vector<int> levels;
    int closes = 0;
};

TEST_F(TrendStartTest, StartsOnlyWhenItShould) {
    auto s = services();
    running = dde::Knock::raised;
    EXPECT_EQ(start_trend_program(s), kTrendRaised);
    // A copy that does not answer keeps a new one from starting, and the user learns why.
    running = dde::Knock::silent;
    EXPECT_EQ(start_trend_program(s), kTrendNoAnswer);
    ASSERT_EQ(e.on.prompt.asked().size(), 1u);
    EXPECT_EQ(e.on.prompt.asked()[0].caption, "ERROR");
    EXPECT_EQ(e.on.prompt.asked()[0].text, "The trend program ZCURVE is already running but does not answer.");
    e.on.prompt.clear();
    access = 1;
    running = dde::Knock::nobody;
    EXPECT_EQ(start_trend_program(s), kTrendNoAccess);
    EXPECT_EQ(levels, std::vector<int>{2});
    EXPECT_EQ(closes, 0); // the link is left alone
    EXPECT_TRUE(desktop.started.empty());
    EXPECT_FALSE(server.server().armed());

    access = -1; // allowed after a login
    EXPECT_EQ(start_trend_program(s), kTrendStarted);
    EXPECT_EQ(desktop.started, std::vector<std::string>{program.string()});
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(server.server().armed());
    EXPECT_EQ(dde::Client::endpoint_from_environment(), server.server().endpoint());
    EXPECT_TRUE(e.m().records.trends.used[2]);
    EXPECT_EQ(e.m().records.trends.table[2].title, "Plant");
    EXPECT_TRUE(e.on.prompt.asked().empty());
}

TEST_F(TrendStartTest, AFailedStartIsReported) {
    std::filesystem::remove(program);
    auto s = services();
    EXPECT_EQ(start_trend_program(s), kTrendStartFailed);
    ASSERT_EQ(e.on.prompt.asked().size(), 1u);
    EXPECT_EQ(e.on.prompt.asked()[0].caption, "ERROR");
    EXPECT_NE(e.on.prompt.asked()[0].text.find(program.string()), std::string::npos);
}

TEST(TrendStartEmpty, WithoutATrendBlockNothingStarts) {
    ModelOn on{33, zm::test::bin_dir()};
    on.add_block(91, 100);
    ToolDdeServer server{DdeServerServices{on.m(), nullptr}};
    platform::RecordingDesktop desktop;
    TrendServices s{on.m(), desktop, server, zm::test::bin_dir(), [] { return dde::Knock::nobody; }, nullptr, nullptr,
                    nullptr};
    EXPECT_EQ(start_trend_program(s), kNoTrendBlock);
    ASSERT_EQ(on.prompt.asked().size(), 1u);
    EXPECT_EQ(on.prompt.asked()[0].text, "To use a trendfunction you need to declare a L1READ-Function");
    EXPECT_TRUE(desktop.started.empty());
}

// What the trend program does once started: the trend list, the definitions to "ENDE",
// the trend block's inputs, an upload of the header, EXIT. The stand-in runs on its own
// thread; the server is dispatched here, on the thread that owns the model.
TEST_F(TrendStartTest, TheStartedProgramReadsAndWritesTheDefinitions) {
    auto s = services();
    ASSERT_EQ(start_trend_program(s), kTrendStarted);
    struct Seen {
        std::string list, header, inputs, title, name0;
        int items = 0;
        bool poke_acknowledged = false, exit_acknowledged = false, terminated = false;
    };
    auto ask = [](dde::Client& c, const std::string& item) {
        c.request(item);
        auto m = c.receive(kWait);
        return m && m->kind == dde::Kind::Data ? m->data : std::string("(none)");
    };
    std::atomic<bool> done = false;
    auto program_side = std::async(std::launch::async, [&] {
        Seen seen;
        dde::Client c;
        if (c.connect(*dde::Client::endpoint_from_environment(), "ZQ84_32", "", kWait)) {
            seen.list = ask(c, "b1x6x0");
            for (int n = 0;; ++n) {
                const std::string text = ask(c, "b1x5x" + std::to_string(n));
                if (n == 0)
                    seen.header = text;
                if (text == "ENDE" || n > 400)
                    break;
                ++seen.items;
            }
            seen.inputs = ask(c, "b3x3x1");
            seen.title = ask(c, "b3x2x1");
            seen.name0 = ask(c, "b3x4x0");
            c.poke("b1x5x40", "3;2;5000;0;1;1;2;0;1 t=Plant trend");
            auto ack = c.receive(kWait);
            seen.poke_acknowledged = ack && ack->kind == dde::Kind::Ack && ack->positive();
            c.execute("[EXIT]");
            ack = c.receive(kWait);
            seen.exit_acknowledged = ack && ack->kind == dde::Kind::Ack && ack->positive();
            const auto end = c.receive(kWait);
            seen.terminated = end && end->kind == dde::Kind::Terminate;
        }
        done = true;
        return seen;
    });
    while (!done) {
        server.server().wait(50);
        if (exits > 0)
            server.dde_terminate_all();
    }
    const Seen seen = program_side.get();
    EXPECT_EQ(seen.list, "1 3 ");
    EXPECT_EQ(seen.header.substr(0, 21), "1 2 3000 0 1 1 2 0 1 ");
    EXPECT_EQ(seen.items, 400);
    EXPECT_EQ(seen.inputs, "1;3;0;0;0;0;0;4;0;0;0;0;0;0;0;0;0;0;0;0;");
    EXPECT_EQ(seen.title, "Plant");
    EXPECT_EQ(seen.name0, "B100 \"Boiler\" Weff");
    EXPECT_TRUE(seen.poke_acknowledged);
    EXPECT_TRUE(seen.exit_acknowledged);
    EXPECT_TRUE(seen.terminated);
    EXPECT_EQ(exits, 1);
    const auto& trend = e.m().records.trends;
    EXPECT_EQ(trend.table[2].header[2], 5000);
    EXPECT_EQ(trend.table[2].title, "Plant trend");
    EXPECT_TRUE(trend.modified());
    EXPECT_NE(e.m().project.set_project_modified(-1), 0);
}

} // namespace
