// Every block type of each device line, downloaded through the device's own records with each
// configuration and parameter value at its limits, past them, at 30000 and at -1, then run
// online: no block reaches past its own state words (the device refuses and counts such a
// reach), and the block behind it in memory keeps its record and its outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "simulator/sim_device.h"
#include "tests/support/build_paths.h"

namespace zm::sim::test {
namespace {

using blockserver::BuildData;
using blockserver::CatalogueRow;

struct Line {
    const char* server;
    const BuildData& (*build)();
};

// The newest build of each line: the colour ZM84-2, F and X.
const Line kLines[] = {{"ZB84N03", blockserver::catalogue_ZB84N03},
                       {"ZB84F02", blockserver::catalogue_ZB84F02},
                       {"ZB84X09", blockserver::catalogue_ZB84X09}};

// Enough cycles for a block that counts samples at its shortest sample time to pass a
// ring of 100.
constexpr int kTicks = 110;
// The watched neighbour: ADSU, whose output is its constant while no input is wired.
constexpr int kNeighbourType = 3;

std::string number(float f) {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, f);
    return std::string(b, r.ptr);
}

int16_t saturated(long v) {
    return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// A record's values: type, float count, floats, short count, shorts.
std::string counted(int type, const std::vector<float>& floats, std::size_t from, std::size_t count,
                    const std::vector<std::int32_t>& ints) {
    std::string s = std::to_string(type) + "," + std::to_string(count);
    for (std::size_t i = from; i < from + count; ++i)
        s += "," + number(floats[i]);
    s += "," + std::to_string(ints.size());
    for (std::int32_t v : ints)
        s += "," + std::to_string(v);
    return s;
}

// The first number a type takes that is not `other`, within the device's last block.
int number_for(const CatalogueRow& row, int last_block, int other) {
    for (const int16_t* r = row.block_number_ranges; r != nullptr && r[0] != 0; r += 2) {
        for (int n = r[0]; n <= r[1] && n <= last_block; ++n) {
            if (n != other)
                return n;
        }
    }
    return 0;
}

std::string wiring(int n, int type, int predecessor, const TypeLayout& l) {
    std::string s = "B4," + std::to_string(n) + ",0=" + std::to_string(type) + ",0," +
                    std::to_string(2 * (l.analog_inputs + l.digital_inputs) + 4) + ",1," +
                    std::to_string(predecessor) + "," + std::to_string(l.analog_inputs);
    for (int i = 0; i < l.analog_inputs; ++i)
        s += ",0,0";
    s += "," + std::to_string(l.digital_inputs);
    for (int i = 0; i < l.digital_inputs; ++i)
        s += ",0,0";
    return s;
}

// The values of one block, as its records carry them.
struct Values {
    std::vector<float> config_floats, param_floats;
    std::vector<std::int32_t> config_ints, param_ints;
};

class Sweep {
public:
    explicit Sweep(const Line& line)
        : catalogue_(Catalogue::load(std::string(zm::test::bin_dir()) + "/" + line.server + ".so")),
          build_(line.build()) {}

    bool ready() const { return catalogue_ != nullptr; }

    // Loads `type` with the neighbour behind it; false when the device does not take the type
    // alone (its reason in `why`). The neighbour follows the block in its time slot, or heads
    // the slot where the block's number runs in no slot.
    bool load(int type, std::string* why) { return load(type, true, why) || load(type, false, why); }
    bool load(int type, bool follows, std::string* why) {
        const CatalogueRow& row = build_.rows[type];
        const auto l = catalogue_->layout(type);
        const auto nl = catalogue_->layout(kNeighbourType);
        if (!l || !nl) {
            *why = "no layout";
            return false;
        }
        layout_ = *l;
        type_ = type;
        block_ = number_for(row, build_.last_block, 0);
        neighbour_ = number_for(build_.rows[kNeighbourType], build_.last_block, block_);
        device_ = std::make_unique<SimDevice>(DeviceProfile{5, 0, -1, 0, 0}, catalogue_);
        for (const std::string& t :
             {std::string("21,0,0=1"), std::string("24,0,0=1"), wiring(block_, type, 0, *l),
              wiring(neighbour_, kNeighbourType, follows ? block_ : 0, *nl), std::string("25,0,0=1"),
              "B2," + std::to_string(neighbour_) +
                  ",0=" + counted(kNeighbourType, {1.5f, -2.25f, 3.0f, 0.5f, 7.0f}, 0, 5, {})}) {
            if (device_->handle(t, true).kind != Reply::ack) {
                *why = t + " refused, status " + device_->handle("21,0,2", false).text;
                return false;
            }
        }
        if (device_->handle("21,0,0=0", true).kind != Reply::ack) {
            *why = "not online alone, status " + device_->handle("21,0,2", false).text;
            return false;
        }
        device_->tick();
        watched_ = neighbour();
        return true;
    }

    // The block's values with every configuration and parameter word at its default or at
    // the low end of its range.
    Values base(bool low) const {
        const CatalogueRow& row = build_.rows[type_];
        Values v{layout_.config_float_defaults, layout_.param_float_defaults, layout_.config_int_defaults,
                 layout_.param_int_defaults};
        if (low) {
            for (std::size_t i = 0; i < v.config_floats.size(); ++i)
                v.config_floats[i] = row.float_config_record(int(i))->min;
            for (std::size_t i = 0; i < v.param_floats.size(); ++i)
                v.param_floats[i] = row.float_param_record(int(i))->min;
            for (std::size_t i = 0; i < v.config_ints.size(); ++i)
                v.config_ints[i] = row.short_config_record(int(i))->min;
            for (std::size_t i = 0; i < v.param_ints.size(); ++i)
                v.param_ints[i] = row.short_param_record(int(i))->min;
        }
        return v;
    }

    // Offline, the block's records, online and running: what went wrong, empty for nothing.
    std::string run(const Values& v) {
        std::vector<std::string> records;
        const std::string n = std::to_string(block_);
        if (!v.config_floats.empty() || !v.config_ints.empty()) {
            records.push_back("B3," + n + ",0=" +
                              counted(type_, v.config_floats, 0, v.config_floats.size(), v.config_ints));
        }
        if (!v.param_floats.empty() || !v.param_ints.empty()) {
            const std::size_t first = std::min<std::size_t>(v.param_floats.size(), 22);
            records.push_back("B2," + n + ",0=" + counted(type_, v.param_floats, 0, first, v.param_ints));
            // The floats past the first 22, in chunks as the device takes them.
            const std::size_t rest = v.param_floats.size() - first;
            const std::size_t size = rest % 6 == 0 ? 6 : rest;
            for (std::size_t k = 1; first + (k - 1) * size < v.param_floats.size(); ++k) {
                records.push_back("B2," + n + "," + std::to_string(k) + "=" +
                                  counted(type_, v.param_floats, first + (k - 1) * size, size, {}));
            }
        }
        if (device_->handle("21,0,0=1", true).kind != Reply::ack)
            return "not offline";
        for (const std::string& t : records) {
            if (device_->handle(t, true).kind != Reply::ack)
                return t + " refused";
        }
        if (device_->handle("21,0,0=0", true).kind != Reply::ack)
            return "not online";
        for (int i = 0; i < kTicks; ++i)
            device_->tick();
        if (device_->state_refusals() != 0)
            return "reached past its state words";
        if (neighbour() != watched_)
            return "the neighbour changed: " + neighbour();
        return {};
    }

    int16_t block() const { return static_cast<int16_t>(block_); }
    const CatalogueRow& row() const { return build_.rows[type_]; }

private:
    std::string neighbour() {
        std::string s;
        const std::string n = std::to_string(neighbour_);
        for (const std::string& head : {"B1," + n + ",1", "B2," + n + ",0", "B4," + n + ",0"}) {
            s += device_->handle(head, false).text + ";";
        }
        return s;
    }

    std::shared_ptr<Catalogue> catalogue_;
    const BuildData& build_;
    std::unique_ptr<SimDevice> device_;
    TypeLayout layout_;
    int type_ = 0, block_ = 0, neighbour_ = 0;
    std::string watched_;
};

// The values a word is swept through: its limits, one past each, 30000 and -1.
std::vector<float> float_values(const blockserver::FloatLimitRecord& r) {
    return {r.min, r.max, r.min - 1.0f, r.max + 1.0f, 30000.0f, -1.0f};
}
std::vector<std::int32_t> short_values(const blockserver::ShortLimitRecord& r) {
    return {r.min, r.max, saturated(long{r.min} - 1), saturated(long{r.max} + 1), 30000, -1};
}

// A line's types are swept in this many interleaved shares, each a test of its own, so that a
// share stays short under the sanitizers on a loaded machine.
constexpr int kShares = 4;

class BlockBounds : public ::testing::TestWithParam<std::tuple<Line, int>> {};

TEST_P(BlockBounds, EveryValueOfEveryTypeStaysInsideItsBlock) {
    const Line& line = std::get<0>(GetParam());
    const int share = std::get<1>(GetParam());
    const BuildData& build = line.build();
    std::vector<std::string> not_run;
    int swept = 0;
    for (int type = 1 + share; type < 256; type += kShares) {
        const CatalogueRow& row = build.rows[type];
        if (row.block_template == nullptr || row.calc == nullptr || type == kNeighbourType)
            continue;
        Sweep s(line);
        ASSERT_TRUE(s.ready()) << line.server;
        std::string why;
        if (!s.load(type, &why)) {
            not_run.push_back(std::to_string(type) + " (" + why + ")");
            continue;
        }
        ++swept;
        for (const bool low : {false, true}) {
            const Values base = s.base(low);
            const auto sweep = [&](const char* group, auto& words, auto values_of) {
                for (std::size_t i = 0; i < words(base).size(); ++i) {
                    for (const auto v : values_of(static_cast<int>(i))) {
                        Values x = base;
                        words(x)[i] = v;
                        const std::string fault = s.run(x);
                        EXPECT_EQ(fault, "")
                            << line.server << " type " << type << " block " << s.block() << ", " << group
                            << " " << i + 1 << " = " << v << (low ? " (others low)" : "");
                        if (!fault.empty())
                            return;
                    }
                }
            };
            auto config_floats = [](auto& x) -> auto& {
                return x.config_floats;
            };
            auto config_ints = [](auto& x) -> auto& {
                return x.config_ints;
            };
            auto param_floats = [](auto& x) -> auto& {
                return x.param_floats;
            };
            auto param_ints = [](auto& x) -> auto& {
                return x.param_ints;
            };
            sweep("float configuration", config_floats,
                  [&](int i) { return float_values(*row.float_config_record(i)); });
            sweep("short configuration", config_ints,
                  [&](int i) { return short_values(*row.short_config_record(i)); });
            sweep("float parameter", param_floats,
                  [&](int i) { return float_values(*row.float_param_record(i)); });
            sweep("short parameter", param_ints,
                  [&](int i) { return short_values(*row.short_param_record(i)); });
        }
    }
    std::string list;
    for (const std::string& t : not_run)
        list += " " + t;
    EXPECT_EQ(list, "") << line.server << ": types the device does not run alone";
    EXPECT_GT(swept, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, BlockBounds,
                         ::testing::Combine(::testing::ValuesIn(kLines), ::testing::Range(0, kShares)),
                         [](const ::testing::TestParamInfo<std::tuple<Line, int>>& i) {
                             return std::string(std::get<0>(i.param).server) + "_share" +
                                    std::to_string(std::get<1>(i.param) + 1);
                         });

} // namespace
} // namespace zm::sim::test
