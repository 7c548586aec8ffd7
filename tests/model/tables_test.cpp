// Engineering tables: capacities, row deletion, undo and the modified flag, and a long
// random run of edits against a plain reference model.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "model_fixture.h"
#include "platform/ui/strings.h"

namespace zm::model::test {
namespace {

// An unused type index with hand-made counts, for filling one pool at a time.
constexpr int kProbeIndex = 200;

// Each X-Disp append must return the next row index, 0 to 4998, without a message. The append
// after that returns -1, leaves the row count at 4999 and asks exactly once, so a refusal is
// neither silent nor half done.
TEST(TablesCapacity, LastBlockThatFitsAndFirstRefused) {
    ModelOn f(7);
    const int x_disp = f.index_of(kTypeXDisp);
    for (int i = 0; i < 4999; ++i) {
        ASSERT_EQ(f.m().project.append_block_row(x_disp), i) << "row " << i;
    }
    EXPECT_TRUE(f.prompt.asked().empty());
    EXPECT_EQ(f.m().project.append_block_row(x_disp), -1);
    EXPECT_EQ(f.t().block_count, 4999);
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Memory problem");
    EXPECT_EQ(f.prompt.asked()[0].text, platform::load_string(1, 44));
}

// Each case gives the probe type a demand on a single pool, so that pool's limit is met long
// before the 4999 rows run out. Ten blocks of 1000, 2000 or 500 values fill pools of 10000, 20000
// and 5000 exactly, and the eleventh is refused with the message for that pool.
TEST(TablesCapacity, EachPoolEndsExactlyAtItsSize) {
    struct Case {
        type_descriptor d;
        int fits;
        int text_n;
    };
    const Case cases[] = {
        {{1000, 0, 0, 0, 0, 0, 0}, 10, 45},
        {{0, 2000, 0, 0, 0, 0, 0}, 10, 46},
        {{0, 0, 0, 0, 0, 0, 500}, 10, 47},
    };
    for (const auto& c : cases) {
        // A new model for each case starts with empty pools and no recorded messages; the counts
        // below depend on both.
        ModelOn f(7);
        f.t().type_descriptor_table[kProbeIndex] = c.d;
        for (int i = 0; i < c.fits; ++i) {
            ASSERT_GE(f.m().project.append_block_row(kProbeIndex), 0);
        }
        EXPECT_TRUE(f.prompt.asked().empty()) << c.text_n;
        EXPECT_EQ(f.m().project.append_block_row(kProbeIndex), -1);
        ASSERT_EQ(f.prompt.asked().size(), 1u);
        EXPECT_EQ(f.prompt.asked()[0].text, platform::load_string(1, c.text_n));
        EXPECT_EQ(f.t().block_count, c.fits);
    }
}

TEST(TablesCapacity, EveryOverflowingPoolIsReported) {
    ModelOn f(7);
    // Each demand is one more than the whole pool, so a single append fails on three counts. Three
    // messages are expected, which means the capacity check must go on after the first pool that
    // is too small.
    f.t().type_descriptor_table[kProbeIndex] = {10001, 20001, 0, 0, 0, 0, 5001};
    EXPECT_EQ(f.m().project.append_block_row(kProbeIndex), -1);
    ASSERT_EQ(f.prompt.asked().size(), 3u);
    EXPECT_EQ(f.prompt.asked()[2].text, platform::load_string(1, 47));
}

// The same connection is added over and over in a model without blocks: adding neither filters
// duplicates nor checks that the rows exist. The return value is the index of the new entry, or -1
// once the table is full.
TEST(TablesCapacity, ConnectionTableRefusesAtItsEnd) {
    ModelOn f(7);
    for (int i = 0; i < kMaxConnections; ++i) {
        ASSERT_EQ(f.connect(0, 7, 0, 8), i);
    }
    EXPECT_EQ(f.connect(0, 7, 0, 8), -1);
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].text, "Not enough space for more connections");
}

// Pins run analog outputs, digital outputs, analog inputs, digital inputs from 7; any
// other number, down to the ends of an int, is no pin.
TEST(TablesPins, KindsByNumber) {
    // The four middle counts place the pins: one analog output takes 7, one digital output 8, two
    // analog inputs 9 and 10, one digital input 11. Pins 6 and 12 are therefore the nearest
    // numbers outside.
    const type_descriptor d{0, 0, 1, 1, 2, 1, 0};
    // The two int limits are here because plain arithmetic such as pin - 7 overflows at INT32_MIN,
    // which is undefined behavior in C++.
    const std::pair<std::int32_t, PinKind> cases[] = {
        {7, PinKind::analog_out}, {8, PinKind::digital_out},  {9, PinKind::analog_in},
        {10, PinKind::analog_in}, {11, PinKind::digital_in},  {6, PinKind::none},
        {12, PinKind::none},      {INT32_MIN, PinKind::none}, {INT32_MAX, PinKind::none}};
    for (const auto& [pin, kind] : cases) {
        EXPECT_EQ(pin_kind(d, pin), kind) << pin;
    }
}

// An X-Pin's first int value holds the row of its variable plus one, with 0 for no reference. The
// variable starts at row 1, so both pins hold 2. Deleting row 0 moves it to row 0 and the
// references must drop to 1, which happens to equal the old index in var. Deleting the variable
// itself must clear both pins.
TEST(TablesDelete, PinReferencesFollowTheVariableRow) {
    ModelOn f(7);
    const int before = f.add_block(1, 1);
    const int var = f.add_block(kTypeYVar, 2300);
    const int pin = f.add_block(kTypeXPin, 2301);
    const int other = f.add_block(kTypeXPin, 2302);
    f.t().int_value(pin, 0) = var + 1;
    f.t().int_value(other, 0) = var + 1;
    f.m().project.delete_block_row(before);
    EXPECT_EQ(f.t().int_value(pin - 1, 0), var);
    f.m().project.delete_block_row(var - 1);
    EXPECT_EQ(f.t().int_value(0, 0), 0);
    EXPECT_EQ(f.t().int_value(1, 0), 0);
}

// Of the connections 0 to 1, 1 to 2 and 2 to 3, the first two touch row 1 and go with it. The
// third moves down at both ends and becomes 1 to 2, with its pins unchanged.
TEST(TablesDelete, ConnectionsAtTheRowGoAndOthersFollow) {
    ModelOn f(7);
    for (int i = 0; i < 4; ++i) {
        f.add_block(20, 100 + i);
    }
    f.connect(0, 7, 1, 9);
    f.connect(1, 7, 2, 9);
    f.connect(2, 7, 3, 9);
    f.m().project.delete_block_row(1);
    ASSERT_EQ(f.t().connection_count, 1);
    EXPECT_EQ(f.t().connection(0), (connection_row{1, 7, 2, 9, 0}));
}

// The argument 1 or 0 sets the flag, while -1 asks for it. With no blocks the answer is 0 even
// after the flag was set; once a block exists, it is 1 until cleared.
TEST(ProjectFlags, EmptyEngineeringIsNeverModified) {
    ModelOn f(7);
    f.m().project.set_project_modified(1);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 0);
    f.add_block(1, 1);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
    f.m().project.set_project_modified(0);
    EXPECT_EQ(f.m().project.set_project_modified(-1), 0);
}

TEST(ProjectUndo, RestoresTheSameSnapshotTwiceAndLeavesOtherPoolEntries) {
    ModelOn f(7);
    f.add_block(20, 100);
    f.t().row(0).sheet_id = 2001;
    f.m().project.save_undo_state();
    f.add_block(20, 101);
    f.t().int_value(0, 0) = 7;
    f.t().row(0).sheet_id = 0;
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 1);
    EXPECT_EQ(f.t().int_value(0, 0), 100);
    EXPECT_EQ(f.t().row(0).sheet_id, 2001);
    // Beyond the restored row the pool keeps what the second block wrote.
    EXPECT_EQ(f.t().int_value_pool[2], 100);
    f.t().int_value(0, 0) = 9;
    // No new state was saved since the first undo, so this one must find the same snapshot again:
    // undoing does not use it up.
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().int_value(0, 0), 100);
}

// With the project memory freed, saving and undoing must both be harmless no-ops. The block added
// in between stays, and the tables themselves remain usable.
TEST(ProjectUndo, WithoutProjectMemoryUndoDoesNothing) {
    ModelOn f(7);
    f.m().project.free_project_memory();
    f.add_block(1, 1);
    f.m().project.save_undo_state();
    f.m().project.undo_last_change();
    EXPECT_EQ(f.t().block_count, 1);
}

// Beginning an edit saves the undo state, and the end of its scope decides the outcome: without
// commit or keep, everything is rolled back. Commit marks the project modified and runs the
// callback once; keep retains the values without marking. After either one, undo still returns to
// the state at the beginning of the edit. The inner braces matter, since the checks must run after
// the edit object is destroyed.
TEST(ProjectUndo, AnEditCommitsKeepsOrPutsEverythingBack) {
    ModelOn f(7);
    auto& p = f.m().project;
    f.add_block(20, 100);
    // Adding the block may have marked the project, so the flag is cleared to make the later
    // checks show what the edit alone does.
    p.set_project_modified(0);
    int repaints = 0;
    {
        // Refused: the block added and the value written go again, nothing marked.
        auto edit = p.begin_edit([&] { ++repaints; });
        f.add_block(20, 101);
        f.t().int_value(0, 0) = 7;
    }
    EXPECT_EQ(f.t().block_count, 1);
    EXPECT_EQ(f.t().int_value(0, 0), 100);
    EXPECT_EQ(p.set_project_modified(-1), 0);
    EXPECT_EQ(repaints, 0);
    {
        auto edit = p.begin_edit([&] { ++repaints; });
        f.t().int_value(0, 0) = 8;
        edit.commit();
    }
    EXPECT_EQ(f.t().int_value(0, 0), 8);
    EXPECT_EQ(p.set_project_modified(-1), 1);
    EXPECT_EQ(repaints, 1);
    p.undo_last_change();
    EXPECT_EQ(f.t().int_value(0, 0), 100);

    p.set_project_modified(0);
    {
        auto edit = p.begin_edit();
        f.t().int_value(0, 0) = 9;
        edit.keep();
    }
    EXPECT_EQ(f.t().int_value(0, 0), 9);
    EXPECT_EQ(p.set_project_modified(-1), 0);
    p.undo_last_change();
    EXPECT_EQ(f.t().int_value(0, 0), 100);

    // An edit begun later owns the undo state: the earlier one ending unfinished does not
    // roll it back.
    {
        // Locals are destroyed in reverse order, so inner ends first, committed, and outer ends
        // after it without commit or keep. Were outer to roll back then, the committed 2 would be
        // lost. The later undo gives 1, the value when inner began, not the 100 from before outer.
        auto outer = p.begin_edit();
        f.t().int_value(0, 0) = 1;
        auto inner = p.begin_edit();
        f.t().int_value(0, 0) = 2;
        inner.commit();
    }
    EXPECT_EQ(f.t().int_value(0, 0), 2);
    p.undo_last_change();
    EXPECT_EQ(f.t().int_value(0, 0), 1);
}

// The reference: each block owns its values; nothing is shared or shifted.
struct RefBlock {
    // The offsets in this copy date from when the block was added and go stale after deletions.
    // The comparison therefore works out the expected offsets itself and doesn't read them from
    // here.
    block_row fields;
    std::vector<std::int32_t> ints;
    std::vector<float> floats;
    std::vector<text_value> texts;
};
struct RefModel {
    std::vector<RefBlock> blocks;
    std::vector<connection_row> connections;
};

// Besides comparing values, this checks that the pools are packed in row order without gaps: each
// row's offsets must equal the sum of the value counts before it. Rows with 2, 0 and 1 ints must
// start at 0, 2 and 2. A failed ASSERT leaves just this function, so the caller has to test for
// it.
void expect_same(const ModelOn& fc, const RefModel& ref, int step) {
    const auto& t = fc.model->tables;
    ASSERT_EQ(t.block_count, static_cast<int>(ref.blocks.size())) << "step " << step;
    int io = 0, fo = 0, to = 0;
    for (int r = 0; r < t.block_count; ++r) {
        const auto& b = t.row(r);
        const auto& e = ref.blocks[static_cast<std::size_t>(r)];
        ASSERT_EQ(b.x, e.fields.x) << "step " << step << " row " << r;
        ASSERT_EQ(b.y, e.fields.y) << "step " << step << " row " << r;
        ASSERT_EQ(b.type_index, e.fields.type_index) << "step " << step << " row " << r;
        ASSERT_EQ(b.block_number, e.fields.block_number) << "step " << step << " row " << r;
        ASSERT_EQ(b.sheet_id, e.fields.sheet_id) << "step " << step << " row " << r;
        ASSERT_EQ(b.int_offset, io) << "step " << step << " row " << r;
        ASSERT_EQ(b.float_offset, fo) << "step " << step << " row " << r;
        ASSERT_EQ(b.text_offset, to) << "step " << step << " row " << r;
        for (std::size_t i = 0; i < e.ints.size(); ++i) {
            ASSERT_EQ(t.int_value_pool[static_cast<std::size_t>(io) + i], e.ints[i]) << "step " << step;
        }
        for (std::size_t i = 0; i < e.floats.size(); ++i) {
            ASSERT_EQ(t.float_value_pool[static_cast<std::size_t>(fo) + i], e.floats[i]) << "step " << step;
        }
        for (std::size_t i = 0; i < e.texts.size(); ++i) {
            ASSERT_EQ(t.text_value_pool[static_cast<std::size_t>(to) + i], e.texts[i]) << "step " << step;
        }
        io += static_cast<int>(e.ints.size());
        fo += static_cast<int>(e.floats.size());
        to += static_cast<int>(e.texts.size());
    }
    ASSERT_EQ(t.connection_count, static_cast<int>(ref.connections.size())) << "step " << step;
    for (int c = 0; c < t.connection_count; ++c) {
        ASSERT_EQ(t.connection(c), ref.connections[static_cast<std::size_t>(c)]) << "step " << step << " conn " << c;
    }
}

// Each step makes one random edit to the tables and the same edit to the reference, then compares
// them in full. An edit whose precondition fails, such as a deletion with no blocks, changes
// nothing but is still compared.
TEST(TablesRandom, TenThousandEditsMatchTheReference) {
    ModelOn f(7);
    auto& p = f.m().project;
    auto& t = f.t();
    const int y_var = f.index_of(kTypeYVar);
    const int x_pin = f.index_of(kTypeXPin);
    const int list = f.index_of(98);
    const std::vector<int> kinds = {f.index_of(1), f.index_of(20), list, y_var, x_pin, f.index_of(150)};
    // The C++ standard fixes the output of mt19937 for a given seed, and taking a plain remainder,
    // not a library distribution, keeps the edits the same on every platform. Adding or removing a
    // pick changes all the edits that follow.
    std::mt19937 rng(84);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    RefModel ref;
    RefModel snapshot;
    const int sheets[] = {0, 2001, 2002};

    for (int step = 0; step < 10000; ++step) {
        const int op = pick(100);
        // An undo can make this count outdated, but no branch below runs for an operation under 8,
        // so the old value isn't used.
        const int count = t.block_count;
        // Every step other than an undo saves first, so an undo takes back one step at most.
        // Several undos in a row restore the same snapshot, which is why ref is copied from it and
        // snapshot is left alone.
        if (op < 8) {
            p.undo_last_change();
            ref = snapshot;
        } else {
            p.save_undo_state();
            snapshot = ref;
        }
        if (op >= 8 && op < 40 && count < 300) {
            const int index = kinds[static_cast<std::size_t>(pick(static_cast<int>(kinds.size())))];
            const int row = p.append_block_row(index);
            ASSERT_EQ(row, count);
            auto& b = t.row(row);
            b.x = pick(2000);
            b.y = pick(2000);
            // Numbers are drawn from 1 to 4000 without a check for duplicates, so two blocks can
            // share one; the deletion below depends on that case. Zero is never drawn, as it
            // stands for a cleared reference.
            b.block_number = 1 + pick(4000);
            b.sheet_id = sheets[pick(3)];
            const auto& d = t.type_descriptor_table[static_cast<std::size_t>(index)];
            // The row is copied after its position, number and sheet are set; an earlier copy
            // would miss them.
            RefBlock e{b, {}, {}, {}};
            for (int i = 0; i < d.n_int; ++i) {
                std::int32_t v = pick(30000);
                // An X-Pin needs a valid row reference, not a random number. Each variable row
                // replaces the choice with a chance of one half, so the last one accepted wins,
                // and with two variables the pin stays unconnected a quarter of the time.
                if (index == x_pin) {
                    v = 0;
                    for (int r = 0; r < count; ++r) {
                        if (t.row(r).type_index == y_var && pick(2) == 0) {
                            v = r + 1;
                        }
                    }
                }
                t.int_value(row, i) = v;
                e.ints.push_back(v);
            }
            for (int i = 0; i < d.n_float; ++i) {
                t.float_value(row, i) = static_cast<float>(pick(1000)) / 4.0f;
                e.floats.push_back(t.float_value(row, i));
            }
            for (int i = 0; i < d.n_text; ++i) {
                const std::string s = "T" + std::to_string(pick(100000));
                t.text(row, i) = make_text(s.c_str());
                e.texts.push_back(t.text(row, i));
            }
            ref.blocks.push_back(e);
        } else if (op >= 40 && op < 62 && count > 0) {
            const int row = pick(count);
            p.delete_block_row(row);
            // The number must be read before the erase, which destroys the block holding it.
            const int gone = ref.blocks[static_cast<std::size_t>(row)].fields.block_number;
            ref.blocks.erase(ref.blocks.begin() + row);
            // A block list's references to the number go when no other block carries it.
            if (std::none_of(ref.blocks.begin(), ref.blocks.end(),
                             [&](const RefBlock& e) { return e.fields.block_number == gone; })) {
                for (auto& e : ref.blocks) {
                    // Even positions hold block numbers, odd ones value numbers. With 130 gone,
                    // the values 130, 130, 100 become 0, 130, 100.
                    for (std::size_t i = 0; e.fields.type_index == list && i < e.ints.size(); i += 2) {
                        e.ints[i] = e.ints[i] == gone ? 0 : e.ints[i];
                    }
                }
            }
            for (auto& e : ref.blocks) {
                if (e.fields.type_index == x_pin) {
                    // References are one-based. Deleting row 4 clears a reference of 5, turns 6
                    // into 5 and leaves 4 alone.
                    if (e.ints[0] == row + 1) {
                        e.ints[0] = 0;
                    } else if (e.ints[0] > row + 1) {
                        --e.ints[0];
                    }
                }
            }
            std::vector<connection_row> kept;
            for (auto c : ref.connections) {
                if (c.source_row == row || c.dest_row == row) {
                    continue;
                }
                // An end equal to the deleted row was dropped above, so a strict comparison is
                // enough. Deleting row 2 turns a connection from 3 to 5 into one from 2 to 4.
                c.source_row -= c.source_row > row ? 1 : 0;
                c.dest_row -= c.dest_row > row ? 1 : 0;
                kept.push_back(c);
            }
            ref.connections = kept;
        } else if (op >= 62 && op < 72 && count > 0) {
            const int row = pick(count);
            auto& b = t.row(row);
            b.x += 12;
            b.y -= 12;
            if (pick(4) == 0) {
                b.sheet_id = sheets[pick(3)];
            }
            auto& e = ref.blocks[static_cast<std::size_t>(row)].fields;
            e.x = b.x;
            e.y = b.y;
            e.sheet_id = b.sheet_id;
        } else if (op >= 72 && op < 88 && count > 0) {
            const int row = pick(count);
            auto& e = ref.blocks[static_cast<std::size_t>(row)];
            if (!e.ints.empty()) {
                const int i = pick(static_cast<int>(e.ints.size()));
                // A single pick feeds both sides, so they can't differ. The result lies between
                // -499 and 0, so in an X-Pin or a block list it matches no row or block number,
                // and later deletions must leave it as it is.
                e.ints[static_cast<std::size_t>(i)] = t.int_value(row, i) = -pick(500);
            }
            if (!e.floats.empty()) {
                const int i = pick(static_cast<int>(e.floats.size()));
                e.floats[static_cast<std::size_t>(i)] = t.float_value(row, i) = 0.5f * static_cast<float>(pick(99));
            }
            if (!e.texts.empty()) {
                e.texts[0] = t.text(row, 0) = make_text("changed");
            }
        } else if (op >= 88 && count > 1) {
            // Braced initializers are evaluated from left to right, which keeps the order of the
            // picks fixed. Both ends may be the same row, and the pins need not exist on the
            // chosen types.
            const connection_row c{pick(count), 7 + pick(3), pick(count), 8 + pick(3), 0};
            ASSERT_GE(f.connect(c.source_row, c.source_pin, c.dest_row, c.dest_pin), 0);
            ref.connections.push_back(c);
        }
        expect_same(f, ref, step);
        // Without this return, one mismatch would be followed by failures from the remaining
        // steps, hiding the step that caused it.
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace zm::model::test
