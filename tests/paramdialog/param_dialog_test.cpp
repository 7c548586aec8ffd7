// The parameter dialog and the bit editor without widgets, over the device-library
// server's request table in this process (the block server of version 33).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "devlibserver/requests.h"
#include "paramdialog/param_dialog.h"
#include "paramdialog/status_dialog.h"
#include "paramdialog/text_tools.h"
#include "platform/ui/prompt.h"
#include "tests/support/build_paths.h"

namespace zm::paramdialog {
namespace {

using platform::Answer;
using platform::CParamGrid;

// The request table of the server, answering in this process. `tamper` may change an
// answer after the table gave it; `reported_size` is the data size the dialogs are told.
// `stop_at` stops the server (as SIGSTOP does) before the request it picks: that request
// stays unanswered until resume() lets the server take it, late, and while it waits every
// later one goes unanswered without being sent, as the channel client has it.
class InProcessServer final : public ItemServer {
public:
    InProcessServer() : table(zm::test::bin_dir()), buffer(DEVLIB_DATA_SIZE + 64, 0xA5) {}
    std::int32_t request(std::int32_t code, std::int32_t argument = 0) override {
        if (!stopped_ && stop_at && stop_at(code)) {
            stopped_ = true;
            stop_at = nullptr;
        }
        answered_ = !stopped_;
        if (stopped_) {
            if (!waiting_) waiting_ = {code, argument};
            return DEVLIB_NO_ANSWER;
        }
        if (before) before(code, buffer.data());
        const std::int32_t r = table.dispatch(code, argument, buffer.data());
        if (tamper) tamper(code, buffer.data());
        return r;
    }
    std::uint8_t* data() override { return buffer.data(); }
    std::size_t data_size() const override { return reported_size; }
    bool answered() const override { return answered_; }
    void resume() {
        stopped_ = false;
        if (waiting_) table.dispatch(waiting_->first, waiting_->second, buffer.data());
        waiting_.reset();
    }
    bool stopped() const { return stopped_; }

    devlib::RequestServer table;
    std::vector<std::uint8_t> buffer;
    std::size_t reported_size = DEVLIB_DATA_SIZE;
    std::function<void(std::int32_t, std::uint8_t*)> tamper, before;
    std::function<bool(std::int32_t code)> stop_at;

private:
    bool stopped_ = false, answered_ = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> waiting_;
};

// Picks the n-th request of that code.
std::function<bool(std::int32_t)> nth(std::int32_t code, int n) {
    return [code, n, seen = 0](std::int32_t c) mutable { return c == code && ++seen == n; };
}

// A clipboard in memory.
struct Board final : ArchiveClipboard {
    std::string held;
    std::optional<std::string> text() override { return held; }
    bool set_text(std::string_view t) override {
        held = t;
        return true;
    }
};

struct Counts {
    int sc = 0, fc = 0, sp = 0, fp = 0, texts = 0;
};

class ParameterDialogTest : public ::testing::Test {
protected:
    ParameterDialogTest() { EXPECT_EQ(server.request(DEVLIB_REQ_SELECT_VERSION, 33), 0); }

    // The first type whose counts pass `wanted`.
    std::int32_t find_type(const std::function<bool(const Counts&)>& wanted) {
        for (std::int32_t type = 1; type < 256; ++type) {
            devlib::BlockRecord r;
            r.type = type;
            if (!r.fill(server.table.library())) continue;
            const Counts c{r.short_configs, r.float_configs, r.short_params, r.float_params, r.text_count};
            if (wanted(c)) {
                counts = c;
                return type;
            }
        }
        return 0;
    }
    // As the export prepares the block, then the dialog opens.
    void open(std::int32_t type, bool parameters_only = false, bool signal_rows = false) {
        server.request(DEVLIB_REQ_DELETE_BLOCKS);
        server.put32(DEVLIB_ADD_BLOCK_TYPE_OFFSET, type);
        ASSERT_EQ(server.request(DEVLIB_REQ_ADD_BLOCK, 100), 1);
        dialog = std::make_unique<CParameterDialog>(server, grid, prompt, parameters_only, &auto_manual, &set_point,
                                                    signal_rows);
        dialog->set_block(100, type);
        dialog->set_buffers({texts.data(), shorts.data(), floats.data()});
        dialog->set_language(1);
        dialog->open();
    }
    // The row of an item by kind and position, -1 when none.
    int row_of(int kind, int position = 0) const {
        for (int r = 1; r < grid.rows(); ++r) {
            if (grid.GetCellUserValue(r, 2) == kind + 65536 * position) return r;
        }
        return -1;
    }
    void type_into(int row, const std::string& text) {
        ASSERT_TRUE(grid.BeginEdit(row, 2, nullptr));
        grid.EditEnded(row, 2, text);
    }
    // Opens the first type whose grid has a row that `wanted` takes; that row, or -1.
    int open_with_row(const std::function<bool(int row)>& wanted) {
        for (std::int32_t type = 1; type < 256; ++type) {
            devlib::BlockRecord r;
            r.type = type;
            if (!r.fill(server.table.library())) continue;
            counts = Counts{r.short_configs, r.float_configs, r.short_params, r.float_params, r.text_count};
            grid.SetRows(1);
            open(type);
            for (int row = 1; row < grid.rows(); ++row) {
                if (wanted(row)) return row;
            }
        }
        return -1;
    }
    // An editable value cell of the kinds, of that cell type.
    std::function<bool(int)> value_cell(std::vector<int> kinds, std::uint8_t type) const {
        return [this, kinds, type](int row) {
            const int kind = grid.GetCellUserValue(row, 2) & 0xFFFF;
            return std::find(kinds.begin(), kinds.end(), kind) != kinds.end() && grid.GetCellType(row, 2) == type &&
                   grid.IsCellEditable(row, 2) && grid.GetCellUserValue(row, 1) != -1;
        };
    }
    // The caller's values as they stand.
    std::string given() const {
        return std::string(reinterpret_cast<const char*>(texts.data()), texts.size() * sizeof(zm84_text_record)) +
               std::string(reinterpret_cast<const char*>(shorts.data()), shorts.size() * sizeof(std::int16_t)) +
               std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(double));
    }
    // The limits of an item, from the server.
    std::pair<double, double> limits(std::int32_t key, bool is_float) {
        server.request(DEVLIB_REQ_SELECT_ITEM, key);
        server.request(DEVLIB_REQ_ITEM_FORMAT);
        if (is_float) return {server.getf(DEVLIB_FORMAT_MIN), server.getf(DEVLIB_FORMAT_MAX)};
        return {server.get16(DEVLIB_FORMAT_MIN), server.get16(DEVLIB_FORMAT_MAX)};
    }

    InProcessServer server;
    CParamGrid grid;
    platform::ScriptedPrompt prompt;
    std::unique_ptr<CParameterDialog> dialog;
    Counts counts;
    std::vector<zm84_text_record> texts = std::vector<zm84_text_record>(100);
    std::vector<std::int16_t> shorts = std::vector<std::int16_t>(256, 0);
    std::vector<double> floats = std::vector<double>(256, 0.0);
    std::int32_t auto_manual = 0;
    float set_point = 0;
};

TEST_F(ParameterDialogTest, RowsShowTheBlockAndEditsComeBackWithinLimits) {
    const std::int32_t type = find_type([](const Counts& c) { return c.sp >= 1 && c.fp >= 1 && c.texts >= 1; });
    ASSERT_NE(type, 0);
    std::memset(texts.data(), 0, texts.size() * sizeof(zm84_text_record));
    std::strcpy(texts[0], "Pump 1");
    open(type);
    EXPECT_EQ(grid.GetCellText(0, 0), "Name");
    EXPECT_NE(dialog->title().find("Pump 1"), std::string::npos) << dialog->title();
    EXPECT_NE(dialog->title().find("100"), std::string::npos);

    const int fp = row_of(kKindFloatParam), sp = row_of(kKindShortParam), tx = row_of(kKindText);
    ASSERT_GT(fp, 0);
    ASSERT_GT(sp, 0);
    ASSERT_GT(tx, 0);
    const std::int32_t float_key = grid.GetCellUserValue(fp, 1);
    const auto [flo, fhi] = limits(float_key, true);
    EXPECT_EQ(grid.GetCellText(fp, 4), number_to_text(static_cast<float>(flo), 6, 3) + "..." +
                                           number_to_text(static_cast<float>(fhi), 6, 3));

    // Typed above its maximum: written as typed, shown red, limited when OK copies it back.
    type_into(fp, "1e30");
    EXPECT_EQ(grid.cell(fp, 2).fore, kRed);
    server.request(DEVLIB_REQ_SELECT_ITEM, float_key);
    server.request(DEVLIB_REQ_READ_ITEM);
    EXPECT_FLOAT_EQ(server.getf(DEVLIB_VALUE), 1e30f);

    server.request(DEVLIB_REQ_SELECT_ITEM, grid.GetCellUserValue(sp, 1));
    server.request(DEVLIB_REQ_READ_ITEM);
    const std::int16_t before = server.get16(DEVLIB_VALUE);

    // A short past the 16-bit range is refused before it wraps; the server keeps its value.
    int plain = -1;
    for (int r = 1; r < grid.rows() && plain < 0; ++r) {
        const int kind = grid.GetCellUserValue(r, 2) & 0xFFFF;
        if ((kind == kKindShortParam || kind == kKindShortConfig) && grid.GetCellType(r, 2) == platform::kCellText) {
            plain = r;
        }
    }
    ASSERT_GT(plain, 0) << "a short typed as a number";
    const std::int32_t short_key = grid.GetCellUserValue(plain, 1);
    server.request(DEVLIB_REQ_SELECT_ITEM, short_key);
    server.request(DEVLIB_REQ_READ_ITEM);
    const std::int16_t kept = server.get16(DEVLIB_VALUE);
    type_into(plain, "70000"); // would wrap to 4464
    server.request(DEVLIB_REQ_SELECT_ITEM, short_key);
    server.request(DEVLIB_REQ_READ_ITEM);
    EXPECT_EQ(server.get16(DEVLIB_VALUE), kept);
    EXPECT_NE(dialog->status().find("-32768...32767"), std::string::npos);

    type_into(tx, "  Mixer  ");
    dialog->ok();
    EXPECT_DOUBLE_EQ(floats[static_cast<std::size_t>(counts.fc)], static_cast<float>(fhi)) << "limited to the maximum";
    EXPECT_STREQ(texts[0], "Mixer");
    EXPECT_EQ(shorts[static_cast<std::size_t>(counts.sc)], before);
}

TEST_F(ParameterDialogTest, DefaultRestoresTheServersValuesAndOffSurvivesTheArchive) {
    const std::int32_t type = find_type([](const Counts& c) { return c.sp >= 1 && c.fp >= 1; });
    ASSERT_NE(type, 0);
    // What the server gives a new block: its defaults, which Default brings back.
    open(type);
    prompt.answer(Answer::yes);
    dialog->OnDefault();
    dialog->ok();
    const std::vector<std::int16_t> default_shorts = shorts;
    const std::vector<double> default_floats = floats;

    // The caller's values differ; Default brings the server's back.
    for (int i = 0; i < counts.sp; ++i) shorts[static_cast<std::size_t>(counts.sc + i)] = -32000;
    floats[static_cast<std::size_t>(counts.fc)] = 12345;
    grid.SetRows(1);
    open(type);
    const int sp = row_of(kKindShortParam);
    const bool off_allowed = grid.cell(sp, 3).check != platform::kCheckNone;
    if (off_allowed) {
        EXPECT_EQ(grid.GetCellText(sp, 2), "off");
        EXPECT_FALSE(grid.IsCellChecked(sp, 3));
        EXPECT_FALSE(grid.col_hidden(3));
    }
    // The snapshot was taken before the caller's values went in.
    CApArcFile& snapshot = dialog->default_snapshot();
    ASSERT_TRUE(snapshot.select_section("\\SingleEngineering"));
    EXPECT_EQ(snapshot.get_long("FbType"), type);

    prompt.answer(Answer::no);
    dialog->OnDefault();
    prompt.answer(Answer::yes);
    dialog->OnDefault();
    ASSERT_EQ(prompt.asked().size(), 3u);
    EXPECT_NE(prompt.asked()[1].text.find("reset to default"), std::string::npos);
    dialog->ok();
    EXPECT_EQ(shorts, default_shorts);
    EXPECT_EQ(floats, default_floats);

    // The off marker goes into an archive as 33536 and comes back as -32000.
    CApArcFile archive;
    archive.file_type = kArchiveType;
    archive.open_section("\\SingleEngineering\\Entries");
    server.request(DEVLIB_REQ_SELECT_ITEM, grid.GetCellUserValue(sp, 1));
    server.request(DEVLIB_REQ_ITEM_NAMES);
    const std::string name = "PArA_" + server.text(0);
    ASSERT_TRUE(snapshot.select_section("\\SingleEngineering\\Entries"));
    EXPECT_EQ(snapshot.get_long(name), static_cast<std::uint16_t>(default_shorts[static_cast<std::size_t>(counts.sc)]));
}

// A value typed in the grid goes back to the block's own with Default.
TEST_F(ParameterDialogTest, DefaultUndoesWhatWasTyped) {
    open(90);
    for (const int kind : {kKindFloatConfig, kKindFloatParam, kKindShortParam}) {
        const int row = row_of(kind);
        if (row < 0 || grid.GetCellType(row, 2) != platform::kCellText) continue;
        const std::string shown = grid.GetCellText(row, 2);
        type_into(row, "7");
        EXPECT_NE(grid.GetCellText(row, 2), shown) << kind;
        prompt.answer(Answer::yes);
        dialog->OnDefault();
        EXPECT_EQ(grid.GetCellText(row, 2), shown) << kind;
    }
}

TEST_F(ParameterDialogTest, ParametersOnlyListsNoConfigurationAndNoTexts) {
    const std::int32_t type = find_type([](const Counts& c) { return c.sc >= 1 && c.sp >= 1 && c.texts >= 1; });
    ASSERT_NE(type, 0);
    open(type, true);
    EXPECT_EQ(row_of(kKindShortConfig), -1);
    EXPECT_EQ(row_of(kKindText), -1);
    ASSERT_GT(row_of(kKindShortParam), 0);
    shorts.assign(256, 7777);
    dialog->ok();
    EXPECT_NE(shorts[0], 7777) << "the short parameters from index 0";
    EXPECT_EQ(shorts[static_cast<std::size_t>(counts.sp)], 7777);
}

TEST_F(ParameterDialogTest, SignalRowsTakeAutoManualAndLimitTheSetPoint) {
    const std::int32_t type = find_type([](const Counts& c) { return c.fp >= 2; });
    ASSERT_NE(type, 0);
    floats.assign(256, 0.0);
    floats[static_cast<std::size_t>(counts.fc)] = 10.0;
    floats[static_cast<std::size_t>(counts.fc + 1)] = 100.0;
    set_point = 5.0f;
    open(type, false, true);
    ASSERT_EQ(grid.GetCellText(1, 0), "Signals");
    const int ah = row_of(kKindAutoManual, 0), w = row_of(kKindSetPoint, 0);
    ASSERT_EQ(ah, 2);
    ASSERT_EQ(w, 3);
    EXPECT_EQ(grid.GetCellText(ah, 2), "0: off");
    grid.BeginEdit(ah, 2, nullptr);
    grid.ChoiceMade(1);
    EXPECT_EQ(auto_manual, 1);
    EXPECT_EQ(dialog->status(), "off text eng");
    // The server may limit the two parameters; the set point follows what it holds.
    server.request(DEVLIB_REQ_SELECT_ITEM, dialog->all_items()[static_cast<std::size_t>(counts.sc + counts.fc + counts.sp)]);
    server.request(DEVLIB_REQ_READ_ITEM);
    const float low = server.getf(DEVLIB_VALUE);
    EXPECT_EQ(grid.cell(w, 2).fore, 5.0f < low ? kRed : platform::kColourWindowText);
    type_into(w, " 2,5 ");
    EXPECT_FLOAT_EQ(set_point, 2.5f);
    dialog->ok();
    EXPECT_FLOAT_EQ(set_point, std::max(2.5f, low));
}

// Texts are bounded on their way in and out: a pasted text goes no further than the data
// area reaches, and a long text the server gives back fills one slot and no more.
TEST_F(ParameterDialogTest, TextsStayInsideTheDataAreaAndTheirSlots) {
    const std::int32_t type = find_type([](const Counts& c) { return c.texts >= 2; });
    ASSERT_NE(type, 0);
    std::memset(texts.data(), 0, texts.size() * sizeof(zm84_text_record));
    std::strcpy(texts[1], "second");
    open(type);
    server.tamper = [](std::int32_t code, std::uint8_t* data) {
        if (code == DEVLIB_REQ_READ_ITEM && data[DEVLIB_VALUE_TEXT] != 0) {
            std::memset(data + DEVLIB_VALUE_TEXT, 'L', 40);
            data[DEVLIB_VALUE_TEXT + 40] = 0;
        }
    };
    dialog->ok();
    EXPECT_EQ(std::string(texts[0], 16), std::string(16, 'L'));
    EXPECT_EQ(texts[0][16], 0);
    EXPECT_EQ(std::string(texts[1], 16), std::string(16, 'L')) << "slot 1 holds its own text, not slot 0's tail";
    server.tamper = nullptr;

    // An archive text longer than the data area the server reports.
    server.reported_size = 64;
    CApArcFile archive;
    archive.file_type = kArchiveType;
    archive.open_section("\\SingleEngineering\\Entries");
    server.request(DEVLIB_REQ_SELECT_ITEM, dialog->all_items().back());
    server.request(DEVLIB_REQ_ITEM_NAMES);
    archive.set_string("ConF_" + server.text(0), std::string(500, 'P'));
    std::size_t written = 0;
    server.before = [&](std::int32_t code, std::uint8_t* data) {
        if (code != DEVLIB_REQ_WRITE_ITEM) return;
        written = std::max(written, strnlen(reinterpret_cast<const char*>(data + DEVLIB_VALUE_TEXT), 1000));
    };
    const std::string text = archive.write_text("<CLIPBOARD>", false);
    Board board;
    board.held = text;
    dialog->set_clipboard(&board);
    EXPECT_TRUE(dialog->CanPaste());
    prompt.answer(Answer::yes);
    dialog->OnPaste();
    EXPECT_EQ(written, 64u - DEVLIB_VALUE_TEXT - 1);
    server.before = nullptr;
}

// A change of the dialog that the server left unanswered (stopped, it did not take it in
// time) never reached it: OK says that the values could not be taken and ends as Cancel,
// with the caller's values as they were, even when the server answers again before OK. A
// write that the server took after the time-out did reach it: OK takes it.
TEST_F(ParameterDialogTest, OKTakesOnlyChangesThatReachedTheServer) {
    Board board;
    bool editor_ran = false;
    struct Step {
        const char* what;
        std::function<bool(int)> row;
        std::function<void(int)> act;
        std::function<bool(std::int32_t)> stop;
        bool resume;  // the server answers again before OK
        bool reaches; // the change reached the server after all
    };
    const auto type = [&](const char* text) { return [&, text](int row) { type_into(row, text); }; };
    const auto float_text = value_cell({kKindFloatParam}, platform::kCellText);
    const Step steps[] = {
        {"a float typed, its select", value_cell({kKindFloatParam, kKindFloatConfig}, platform::kCellText), type("7"),
         nth(DEVLIB_REQ_SELECT_ITEM, 1), true, false},
        {"a float typed, its write never taken", float_text, type("7"), nth(DEVLIB_REQ_WRITE_ITEM, 1), false, false},
        {"a float typed, its write taken late", float_text, type("7"), nth(DEVLIB_REQ_WRITE_ITEM, 1), true, true},
        {"a short typed", value_cell({kKindShortParam, kKindShortConfig}, platform::kCellText), type("7"),
         nth(DEVLIB_REQ_SELECT_ITEM, 1), true, false},
        {"a text typed", value_cell({kKindText}, platform::kCellText), type("Lost"), nth(DEVLIB_REQ_SELECT_ITEM, 1),
         true, false},
        {"the on box",
         [&](int row) { return grid.cell(row, 3).check != platform::kCheckNone && grid.IsCellEditable(row, 3); },
         [&](int row) { grid.ToggleCheck(row, 3); }, nth(DEVLIB_REQ_SELECT_ITEM, 1), true, false},
        {"a choice", value_cell({kKindShortParam, kKindShortConfig}, platform::kCellChoice),
         [&](int row) {
             grid.BeginEdit(row, 2, nullptr);
             grid.ChoiceMade(static_cast<std::uint32_t>(grid.GetChosenValue(row, 2) == 0 ? 1 : 0));
         },
         nth(DEVLIB_REQ_SELECT_ITEM, 1), true, false},
        {"the bit editor, the value it shows",
         value_cell({kKindShortParam, kKindShortConfig, kKindFloatParam}, platform::kCellButton),
         [&](int row) { grid.ButtonClicked(row, 2); }, nth(DEVLIB_REQ_READ_ITEM, 1), true, false},
        {"Default, its third item", float_text,
         [&](int) {
             prompt.answer(Answer::yes);
             dialog->OnDefault();
         },
         nth(DEVLIB_REQ_SELECT_ITEM, 3), true, false},
        {"Paste, its first write", float_text,
         [&](int) {
             prompt.answer(Answer::yes);
             dialog->OnPaste();
         },
         nth(DEVLIB_REQ_WRITE_ITEM, 1), true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::memset(texts.data(), 0, texts.size() * sizeof(zm84_text_record));
        std::strcpy(texts[0], "Given");
        shorts.assign(256, 0);
        floats.assign(256, 0.0);
        const int row = open_with_row(step.row);
        ASSERT_GT(row, 0) << "no block has such a row";
        dialog->set_clipboard(&board);
        dialog->set_bit_editor([&](const BitEditRequest& r) -> std::optional<std::int32_t> {
            editor_ran = true;
            return r.value ^ 1;
        });
        dialog->OnCopy();
        editor_ran = false;
        const std::string before = given();
        prompt.clear();
        server.stop_at = step.stop;
        step.act(row);
        EXPECT_TRUE(server.stopped()) << "the server was never stopped";
        EXPECT_FALSE(editor_ran) << "an editor over a value the server did not give";
        if (step.resume) server.resume();
        const bool ok = dialog->ok();
        server.resume();
        if (step.reaches) {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(prompt.asked().empty());
            EXPECT_EQ(floats[static_cast<std::size_t>(counts.fc + (grid.GetCellUserValue(row, 2) >> 16))], 7.0);
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(std::count_if(prompt.asked().begin(), prompt.asked().end(),
                                [](const platform::MessageBox& box) {
                                    return box.text.find("The values could not be taken") != std::string::npos;
                                }),
                  1);
        EXPECT_EQ(given(), before) << "the caller's values changed";
    }
}

// The caller's values that the opening puts into the server, a value the copy-back on OK
// does not get, a value Copy does not get: none is taken as if it had come.
TEST_F(ParameterDialogTest, OpeningCopyAndOKTakeNothingTheServerDidNotGive) {
    const std::int32_t type = find_type([](const Counts& c) { return c.sp >= 1 && c.fp >= 2; });
    ASSERT_NE(type, 0);
    for (std::size_t i = 0; i < 256; ++i) floats[i] = 1.0 + static_cast<double>(i);
    // The opening: its first write of the caller's values.
    server.stop_at = nth(DEVLIB_REQ_WRITE_ITEM, 1);
    open(type);
    server.resume();
    std::string before = given();
    EXPECT_FALSE(dialog->ok());
    EXPECT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(given(), before);

    // OK: the second value it reads, after the first went into its copy.
    grid.SetRows(1);
    open(type);
    before = given();
    prompt.clear();
    server.stop_at = nth(DEVLIB_REQ_READ_ITEM, 2);
    EXPECT_FALSE(dialog->ok());
    EXPECT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(given(), before) << "values went to the caller before the transfer was whole";
    server.resume();
    EXPECT_TRUE(dialog->ok()) << "the server answers again";

    // Copy: nothing of a copy the server did not give goes to the clipboard.
    Board board;
    board.held = "kept";
    dialog->set_clipboard(&board);
    prompt.clear();
    server.stop_at = nth(DEVLIB_REQ_READ_ITEM, 1);
    dialog->OnCopy();
    server.resume();
    EXPECT_EQ(board.held, "kept");
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_NE(prompt.asked()[0].text.find("The values could not be taken"), std::string::npos);
    dialog->OnCopy();
    EXPECT_NE(board.held, "kept");
}

TEST(ValueTexts, NumbersDigitsAndTextCharacters) {
    struct Number {
        double value;
        int width, decimals;
        const char* text;
    };
    for (const Number& n : std::vector<Number>{{3.14159, 4, 3, "3.142"},
                                               {3.14159, 2, 3, "3.1"},
                                               {-2.5, 4, 1, "-2.5"},
                                               {12, -4, 0, "12.00"},
                                               {123, -4, 0, "123"},
                                               {1234.5678, 6, 3, "1234.57"},
                                               {0.5, 6, -1, "0.5"}}) {
        EXPECT_EQ(number_to_text(n.value, n.width, n.decimals), n.text) << n.value;
    }
    struct Digits {
        double maximum;
        int binary, decimal;
    };
    for (const Digits& d : std::vector<Digits>{
             {255, 8, 3}, {111111, 16, 6}, {1, 1, 1}, {0, 1, 1}, {-5, 1, 1}, {1e20, 16, 10}, {65535, 16, 5}}) {
        EXPECT_EQ(binary_digits(d.maximum), d.binary) << d.maximum;
        EXPECT_EQ(decimal_digits(d.maximum), d.decimal) << d.maximum;
    }
    EXPECT_FALSE(CParameterDialog::HasInvalidTextChars("Temp \xB0" "C \xE4\xF6\xFC\xDF \x80"));
    EXPECT_TRUE(CParameterDialog::HasInvalidTextChars("a~b"));
    EXPECT_TRUE(CParameterDialog::HasInvalidTextChars("a`b"));
    EXPECT_TRUE(CParameterDialog::HasInvalidTextChars("\xA7"));
}

TEST(BitEditor, SplitsShowsAndRebuildsTheValue) {
    struct Case {
        bool decimal;
        int digits;
        std::int32_t value;
        std::vector<int> states;
        std::int32_t back;
    };
    for (const Case& k : std::vector<Case>{{true, 6, 101, {0, 0, 0, 1, 0, 1}, 101},
                                           {true, 3, 120, {1, 1, 0}, 110},
                                           {false, 3, 6, {1, 1, 0}, 6},
                                           {false, 8, 5, {0, 0, 0, 0, 0, 1, 0, 1}, 5}}) {
        CParamGrid grid;
        CStatusParamDialog d(grid);
        d.decimal = k.decimal;
        d.digits = k.digits;
        d.value = k.value;
        d.open();
        std::vector<int> states;
        for (int c = 0; c < k.digits; ++c) {
            states.push_back(d.state(c));
            EXPECT_EQ(grid.IsCellChecked(1, c), d.state(c) == 1);
        }
        EXPECT_EQ(states, k.states) << k.value;
        EXPECT_EQ(d.ok(), k.back) << k.value;
    }
    // Ticking the last column of binary 6 gives 7; the labels of the parameter dialog.
    CParamGrid grid;
    CStatusParamDialog d(grid);
    d.digits = 4;
    d.value = 6;
    d.labels = "6|5|4|3|2|1|";
    d.open();
    EXPECT_EQ(grid.GetCellText(0, 0), "6");
    EXPECT_EQ(grid.GetCellText(0, 3), "3");
    EXPECT_TRUE(grid.col_hidden(4));
    EXPECT_TRUE(grid.col_hidden(15));
    EXPECT_FALSE(grid.col_hidden(3));
    ASSERT_TRUE(grid.ToggleCheck(1, 3));
    EXPECT_EQ(d.ok(), 7);
}

// More digits than columns, or than a 32-bit value holds, are bounded: every state has its
// column and the rebuilt value does not overflow.
TEST(BitEditor, DigitCountIsBounded) {
    for (const auto& [decimal, digits, shown] : std::vector<std::tuple<bool, int, int>>{
             {true, 16, 10}, {true, 40, 10}, {false, 40, 16}, {false, 0, 1}, {true, -3, 1}}) {
        CParamGrid grid;
        CStatusParamDialog d(grid);
        d.decimal = decimal;
        d.digits = digits;
        d.value = decimal ? 1111111111 : 0xFFFF;
        d.open();
        EXPECT_EQ(d.shown_digits(), shown) << digits;
        for (int c = 0; c < shown; ++c) grid.ToggleCheck(1, c), grid.ToggleCheck(1, c);
        const std::int32_t v = d.ok();
        EXPECT_GE(v, 0) << digits;
    }
}

} // namespace
} // namespace zm::paramdialog
