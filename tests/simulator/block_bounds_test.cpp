// Every block type of every build, run in the device runtime with each configuration and
// parameter word at its limits, one past them, at 30000 and -1, and at the ends of what the
// word can hold at all (the 16-bit integer limits; +-3.4e38, NaN and +-infinity for a float,
// which no telegram carries but a store, a fieldbus or a memory fault can); then with its
// analog inputs wired and fed those ends of a float (as a fieldbus word read as a float brings
// them), each input alone and all at once, and with each value of each mode word together
// with them and with every float word at them: no block reaches past its own state words (the
// device refuses and counts such a reach), the block behind it in memory keeps its whole
// record, and under the sanitizers no value takes a block into undefined behaviour (the
// program halts there).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "blockserver/core/catalogue.h"
#include "blockserver/core/instances.h"
#include "blockserver/core/server_state.h"
#include "device/device_runtime.h"

namespace zm::device {
namespace {

using blockserver::BuildData;
using blockserver::CatalogueRow;

struct Build {
    const char* name;
    const BuildData& (*data)();
};
void PrintTo(const Build& b, std::ostream* out) {
    *out << b.name;
}

const Build kBuilds[] = {
    {"ZB84N03", blockserver::catalogue_ZB84N03}, {"ZB84N02", blockserver::catalogue_ZB84N02},
    {"ZB84N01", blockserver::catalogue_ZB84N01}, {"ZB84F02", blockserver::catalogue_ZB84F02},
    {"ZB84F01", blockserver::catalogue_ZB84F01}, {"ZB84X09", blockserver::catalogue_ZB84X09},
    {"ZB84X08", blockserver::catalogue_ZB84X08}, {"ZB84X07", blockserver::catalogue_ZB84X07},
    {"ZB84X06", blockserver::catalogue_ZB84X06}, {"ZB84X05", blockserver::catalogue_ZB84X05},
    {"ZB84X04", blockserver::catalogue_ZB84X04}, {"ZB84X03", blockserver::catalogue_ZB84X03},
    {"ZB84X02", blockserver::catalogue_ZB84X02}, {"ZB84X01", blockserver::catalogue_ZB84X01}};

// Enough cycles for a block that counts samples at its shortest sample time to pass a
// ring of 100.
constexpr int kTicks = 110;
// A block with an operating page runs with the display in the last of them: the display shows
// its page from its record, opened and drawn again. The display costs most of a tick, and the
// other blocks leave it alone.
constexpr int kShownTicks = 20;
// The watched neighbour: ADSU, whose output is its constant while no input is wired.
constexpr int kNeighbourType = 3;
// What feeds wired inputs: CONST, whose outputs are its constants from its init on, at the one
// number it takes. Input n is fed by output n (of 16, taken again from the first past them).
constexpr int kSourceType = 126, kSourceBlock = 99, kSourceOutputs = 16;
// The objects of a user page show only on it: wired, each feeds a VUSER page with its last
// output ("OBJ X"), and the display shows that page.
constexpr int kPageType = 180, kFirstObjectType = 181, kLastObjectType = 184;

// The first number a type takes that is none of `others`, within the device's last block.
int number_for(const CatalogueRow& row, int last_block, std::initializer_list<int> others) {
    for (const int16_t* r = row.block_number_ranges; r != nullptr && r[0] != 0; r += 2) {
        for (int n = r[0]; n <= r[1] && n <= last_block; ++n) {
            if (std::find(others.begin(), others.end(), n) == others.end())
                return n;
        }
    }
    return 0;
}

BlockEntry unwired(int type, int number, int predecessor, const CatalogueRow& row) {
    return {type,
            number,
            1,
            predecessor,
            std::vector<InputSource>(std::size_t(row.analog_inputs), {0, 0}),
            std::vector<InputSource>(std::size_t(row.digital_inputs), {0, 0})};
}

// The values of one block: its configuration and parameter words, and with its inputs wired
// what each analog input is fed.
struct Values {
    std::vector<float> config_floats, param_floats;
    std::vector<int16_t> config_ints, param_ints;
    std::vector<float> inputs;
};
// The same words, a NaN as the same NaN: one run stands for both.
bool same(const Values& a, const Values& b) {
    const auto bits = [](const std::vector<float>& f) {
        std::vector<uint32_t> v;
        for (const float x : f)
            v.push_back(std::bit_cast<uint32_t>(x));
        return v;
    };
    return bits(a.config_floats) == bits(b.config_floats) && bits(a.param_floats) == bits(b.param_floats) &&
           a.config_ints == b.config_ints && a.param_ints == b.param_ints && bits(a.inputs) == bits(b.inputs);
}

class Sweep {
public:
    // The clock runs, as on a device the PC set it on: the blocks that switch on it compute.
    explicit Sweep(const BuildData& build) : build_(build), rt_(build) {
        rt_.set_clock({2026, 3, 4, 11, 58, 30});
    }

    // Loads `type` with the neighbour behind it; false when the device does not take the type
    // alone (its reason in `why`). The neighbour follows the block in its time slot, or heads
    // the slot where the block's number runs in no slot. With `wired`, each analog input of the
    // block is fed by the source.
    bool load(int type, bool wired, std::string* why) {
        return load(type, wired, true, why) || load(type, wired, false, why);
    }
    bool load(int type, bool wired, bool follows, std::string* why) {
        const CatalogueRow& row = build_.rows[type];
        const CatalogueRow& nrow = build_.rows[kNeighbourType];
        type_ = type;
        wired_ = wired;
        const int source = wired ? kSourceBlock : 0;
        block_ = number_for(row, build_.last_block, {0, source});
        neighbour_ = number_for(nrow, build_.last_block, {block_, source});
        std::vector<BlockEntry> blocks = {unwired(type, block_, 0, row),
                                          unwired(kNeighbourType, neighbour_, follows ? block_ : 0, nrow)};
        page_ = 0;
        if (wired) {
            for (std::size_t i = 0; i < blocks[0].analog.size(); ++i)
                blocks[0].analog[i] = {kSourceBlock, int16_t(i % kSourceOutputs + 1)};
            blocks.push_back(unwired(kSourceType, kSourceBlock, 0, build_.rows[kSourceType]));
            if (type >= kFirstObjectType && type <= kLastObjectType) {
                const CatalogueRow& prow = build_.rows[kPageType];
                page_ = number_for(prow, build_.last_block, {block_, neighbour_, source});
                blocks.push_back(unwired(kPageType, page_, follows ? neighbour_ : 0, prow));
                blocks.back().analog[0] = {int16_t(block_), int16_t(row.analog_outputs)};
            }
        }
        *why = rt_.load(blocks);
        if (!why->empty())
            return false;
        const blocks::Unit u(block_);
        defaults_ = {};
        for (int i = 1; i <= row.float_configs; ++i)
            defaults_.config_floats.push_back(u.fc(i));
        for (int i = 1; i <= row.float_params; ++i)
            defaults_.param_floats.push_back(u.fp(i));
        for (int i = 1; i <= row.short_configs; ++i)
            defaults_.config_ints.push_back(u.sc(i));
        for (int i = 1; i <= row.short_params; ++i)
            defaults_.param_ints.push_back(u.sp(i));
        const blocks::Unit n(neighbour_);
        const float constants[] = {1.5f, -2.25f, 3.0f, 0.5f, 7.0f};
        for (int i = 0; i < std::min<int>(nrow.float_params, 5); ++i) {
            for (const bool pending : {false, true})
                blockserver::set_pool_float(n.fp_word(i + 1, pending), constants[i]);
        }
        rt_.set_display(false);
        if (!rt_.start()) {
            *why = "not online alone";
            return false;
        }
        rt_.tick();
        watched_ = neighbour();
        return true;
    }

    // The block's values with every configuration and parameter word at its default (as the
    // type's template left it in the new block) or at the low end of its range; wired inputs
    // are fed 1.
    Values base(bool low) const {
        const CatalogueRow& row = build_.rows[type_];
        Values v = defaults_;
        v.inputs.assign(wired_ ? std::size_t(row.analog_inputs) : 0, 1.0f);
        if (!low)
            return v;
        v.config_floats.clear();
        v.param_floats.clear();
        v.config_ints.clear();
        v.param_ints.clear();
        for (int i = 0; i < row.float_configs; ++i)
            v.config_floats.push_back(row.float_config_record(i)->min);
        for (int i = 0; i < row.float_params; ++i)
            v.param_floats.push_back(row.float_param_record(i)->min);
        for (int i = 0; i < row.short_configs; ++i)
            v.config_ints.push_back(row.short_config_record(i)->min);
        for (int i = 0; i < row.short_params; ++i)
            v.param_ints.push_back(row.short_param_record(i)->min);
        return v;
    }

    // Offline, the block's words as a stored record sets them (live and pending), online and
    // running: what went wrong, empty for nothing.
    std::string run(const Values& v) {
        rt_.go_offline();
        const blocks::Unit u(block_);
        for (const bool pending : {false, true}) {
            for (std::size_t i = 0; i < v.config_floats.size(); ++i)
                blockserver::set_pool_float(u.fc_word(int(i) + 1, pending), v.config_floats[i]);
            for (std::size_t i = 0; i < v.config_ints.size(); ++i)
                blockserver::pool_word(u.sc_word(int(i) + 1, pending)) = v.config_ints[i];
            for (std::size_t i = 0; i < v.param_floats.size(); ++i)
                blockserver::set_pool_float(u.fp_word(int(i) + 1, pending), v.param_floats[i]);
            for (std::size_t i = 0; i < v.param_ints.size(); ++i)
                blockserver::pool_word(u.sp_word(int(i) + 1, pending)) = v.param_ints[i];
        }
        // A running block takes its parameters at its next calculation, as after a record.
        blockserver::state().device.param_pending[std::size_t(block_)] = 1;
        blockserver::state().device.short_param_pending[std::size_t(block_)] = 1;
        // The source's constants become its outputs at its init.
        const blocks::Unit source(kSourceBlock);
        for (std::size_t i = 0; i < v.inputs.size() && i < kSourceOutputs; ++i) {
            for (const bool pending : {false, true})
                blockserver::set_pool_float(source.fp_word(int(i) + 1, pending), v.inputs[i]);
        }
        if (!rt_.start())
            return "not online";
        for (int i = 0; i < kTicks; ++i) {
            if (i == kTicks - kShownTicks)
                rt_.set_display(blockserver::state().instances[page_ != 0 ? page_ : block_].page_record != 0);
            rt_.tick();
        }
        rt_.set_display(false);
        if (blockserver::state().state_refusals != 0)
            return "reached past its state words";
        if (neighbour() != watched_)
            return "the neighbour's record changed";
        return {};
    }

    int block() const { return block_; }

private:
    // The neighbour's whole record.
    std::vector<int16_t> neighbour() const {
        const blockserver::InstanceSlot& slot = blockserver::state().instances[neighbour_];
        const int16_t* at = &blockserver::pool_word(slot.data);
        return std::vector<int16_t>(at, at + slot.layout.size);
    }

    const BuildData& build_;
    DeviceRuntime rt_;
    Values defaults_;
    int type_ = 0, block_ = 0, neighbour_ = 0, page_ = 0;
    bool wired_ = false;
    std::vector<int16_t> watched_;
};

// The values a word is swept through: its limits, one past each, 30000, -1 and the ends of
// its kind; each once.
std::vector<float> float_values(const blockserver::FloatLimitRecord& r) {
    constexpr float most = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float all[] = {r.min,        r.max,    r.min - 1.0f,
                         r.max + 1.0f, 30000.0f, -1.0f,
                         most,         -most,    std::numeric_limits<float>::quiet_NaN(),
                         inf,          -inf};
    std::vector<float> v;
    for (const float f : all) {
        if (std::none_of(v.begin(), v.end(),
                         [&](float g) { return std::bit_cast<uint32_t>(g) == std::bit_cast<uint32_t>(f); }))
            v.push_back(f);
    }
    return v;
}
std::vector<int16_t> short_values(const blockserver::ShortLimitRecord& r) {
    const auto saturated = [](long x) {
        return static_cast<int16_t>(std::clamp<long>(x, INT16_MIN, INT16_MAX));
    };
    const int16_t all[] = {
        r.min,     r.max,    saturated(long{r.min} - 1), saturated(long{r.max} + 1), 30000, -1,
        INT16_MIN, INT16_MAX};
    std::vector<int16_t> v;
    for (const int16_t s : all) {
        if (std::find(v.begin(), v.end(), s) == v.end())
            v.push_back(s);
    }
    return v;
}

// The values a mode word is swept through: each value it takes where they are few (its choices
// where callbacks give them), else the values of any short word.
std::vector<int16_t> mode_values(const blockserver::ShortLimitRecord& r, int block) {
    constexpr int kFew = 32;
    std::vector<int16_t> v;
    if (r.enumerated() && r.first_fn != nullptr && r.next_fn != nullptr) {
        for (int16_t c = r.first_fn(int16_t(block), 0); int(v.size()) < kFew; c = r.next_fn(int16_t(block), c)) {
            if (std::find(v.begin(), v.end(), c) != v.end())
                break;
            v.push_back(c);
        }
        return v;
    }
    if (!r.enumerated() && r.min <= r.max && r.max - r.min < kFew) {
        for (int c = r.min; c <= r.max; ++c)
            v.push_back(int16_t(c));
        return v;
    }
    return short_values(r);
}

// The ends of a float that a wired input or a word is driven to.
constexpr float kFloatEnds[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                -std::numeric_limits<float>::max()};

// A build's types are swept in this many interleaved shares, each a test of its own for each
// of the two sweeps. With the builds in order of their cost (the newest line's have the most
// types and words), GoogleTest's shards of the 28 CTest entries take every 28th test: each
// entry gets, in each sweep, one share of one of the first seven builds beside one of the build
// seven after it (the costly ZM84-2 builds beside cheap X ones), and none comes near its limit
// under the sanitizers on a loaded machine.
constexpr int kShares = 4;

class BlockBounds : public ::testing::TestWithParam<std::tuple<Build, int>> {
protected:
    const char* name() const { return std::get<0>(GetParam()).name; }

    // Each type of this test's share that the device runs, loaded (with its inputs `wired` to
    // the source or open) and handed to `sweep` with its catalogue row.
    template <class F> void each_type(bool wired, F&& sweep) {
        const BuildData& build = std::get<0>(GetParam()).data();
        std::vector<std::string> not_run;
        int swept = 0;
        for (int type = 1 + std::get<1>(GetParam()); type < 256; type += kShares) {
            const CatalogueRow& row = build.rows[type];
            if (row.block_template == nullptr || row.calc == nullptr || type == kNeighbourType ||
                (wired && type == kSourceType))
                continue;
            Sweep s(build);
            std::string why;
            if (!s.load(type, wired, &why)) {
                not_run.push_back(std::to_string(type) + " (" + why + ")");
                continue;
            }
            ++swept;
            sweep(s, type, row);
        }
        std::string list;
        for (const std::string& t : not_run)
            list += " " + t;
        EXPECT_EQ(list, "") << name() << ": types the device does not run " << (wired ? "wired" : "alone");
        EXPECT_GT(swept, 0);
    }
};

TEST_P(BlockBounds, EveryValueOfEveryTypeStaysInsideItsBlock) {
    each_type(false, [&](Sweep& s, int type, const CatalogueRow& row) {
        for (const bool low : {false, true}) {
            const Values base = s.base(low);
            // Where every low end is the default, the second pass would run the first again;
            // within a pass, the block with no word changed runs once.
            if (low && same(base, s.base(false)))
                break;
            bool base_run = false;
            const auto sweep = [&](const char* group, auto words, auto values_of) {
                for (std::size_t i = 0; i < words(base).size(); ++i) {
                    for (const auto v : values_of(static_cast<int>(i))) {
                        Values x = base;
                        words(x)[i] = v;
                        if (same(x, base)) {
                            if (base_run)
                                continue;
                            base_run = true;
                        }
                        const std::string fault = s.run(x);
                        EXPECT_EQ(fault, "")
                            << name() << " type " << type << " block " << s.block() << ", " << group << " "
                            << i + 1 << " = " << v << (low ? " (others low)" : "");
                        if (!fault.empty())
                            return;
                    }
                }
            };
            sweep(
                "float configuration", [](auto& x) -> auto& { return x.config_floats; },
                [&](int i) { return float_values(*row.float_config_record(i)); });
            sweep(
                "short configuration", [](auto& x) -> auto& { return x.config_ints; },
                [&](int i) { return short_values(*row.short_config_record(i)); });
            sweep(
                "float parameter", [](auto& x) -> auto& { return x.param_floats; },
                [&](int i) { return float_values(*row.float_param_record(i)); });
            sweep(
                "short parameter", [](auto& x) -> auto& { return x.param_ints; },
                [&](int i) { return short_values(*row.short_param_record(i)); });
        }
    });
}

// Each type with its analog inputs fed by the source: each input alone at each end of a float
// (the others 1), then each value of each mode word (a short configuration word: the block's
// function, format or mode) with every input at the end, and once more with every float word
// at it as well.
TEST_P(BlockBounds, InputsAndModesAtTheEndsOfAFloatStayInsideTheBlock) {
    each_type(true, [&](Sweep& s, int type, const CatalogueRow& row) {
        const Values base = s.base(false);
        std::vector<Values> runs;
        for (std::size_t i = 0; i < base.inputs.size(); ++i) {
            for (const float x : kFloatEnds) {
                runs.push_back(base);
                runs.back().inputs[i] = x;
            }
        }
        // Without a mode word, the block as it is stands for one.
        std::vector<std::pair<int, int16_t>> modes = {{-1, 0}};
        for (int i = 0; i < row.short_configs; ++i) {
            for (const int16_t v : mode_values(*row.short_config_record(i), s.block()))
                modes.emplace_back(i, v);
        }
        for (const auto& [word, value] : modes) {
            for (const float x : kFloatEnds) {
                Values v = base;
                if (word >= 0)
                    v.config_ints[std::size_t(word)] = value;
                std::fill(v.inputs.begin(), v.inputs.end(), x);
                runs.push_back(v);
                std::fill(v.config_floats.begin(), v.config_floats.end(), x);
                std::fill(v.param_floats.begin(), v.param_floats.end(), x);
                runs.push_back(v);
            }
        }
        std::vector<Values> done;
        for (const Values& v : runs) {
            // A mode word at its default gives the runs without one again.
            if (std::any_of(done.begin(), done.end(), [&](const Values& d) { return same(d, v); }))
                continue;
            done.push_back(v);
            const std::string fault = s.run(v);
            if (fault.empty())
                continue;
            std::string inputs, modes_at;
            for (const float x : v.inputs)
                inputs += " " + std::to_string(x);
            for (const int16_t m : v.config_ints)
                modes_at += " " + std::to_string(m);
            ADD_FAILURE() << name() << " type " << type << " block " << s.block() << ": " << fault << "; inputs"
                          << inputs << "; short configuration" << modes_at << "; float words "
                          << (same(v, Values{base.config_floats, base.param_floats, v.config_ints, v.param_ints,
                                             v.inputs})
                                  ? "as they were"
                                  : "at the inputs' value");
            return;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Builds, BlockBounds,
                         ::testing::Combine(::testing::ValuesIn(kBuilds), ::testing::Range(0, kShares)),
                         [](const ::testing::TestParamInfo<std::tuple<Build, int>>& i) {
                             return std::string(std::get<0>(i.param).name) + "_share" +
                                    std::to_string(std::get<1>(i.param) + 1);
                         });

} // namespace
} // namespace zm::device
