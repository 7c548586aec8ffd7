// Opening an engineering of another operating version: after the switch the sheet is the
// sheet of the same file opened with that version installed, down to the pixel.
#include <QImage>
#include <cstring>
#include <fstream>
#include <regex>

#include "platform/ui/strings.h"
#include "tests/editor/shell_fixture.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"

namespace zm::editor::test {
namespace {

using platform::Answer;

// What a user sees of an opened engineering and what the sheet draws it from.
struct SheetState {
    std::vector<int> types, type_indexes;
    std::vector<model::type_descriptor> descriptors;
    std::vector<GeometryRect> rects;
    std::vector<std::array<int32_t, 22>> routes;
    std::vector<std::pair<Point, Point>> ends;
    std::string file;
    QImage picture;
};

class VersionSwitchTest : public ShellTest {
protected:
    Sheet& sheet() { return window->sheet_window()->sheet(); }

    void show() {
        window->resize(1400, 1000);
        window->show();
        events();
    }

    void set_installed_version(int combined) {
        const std::string bytes = slurp(settings.string());
        std::ofstream(settings, std::ios::binary) << std::regex_replace(
            bytes, std::regex("Bedienversion_alt=[0-9]+"), "Bedienversion_alt=" + std::to_string(combined));
    }

    int add(int type, int number, int x, int y) {
        model::Model& m = shell->model();
        const int row = m.project.append_block_row(m.types.get_type_index(type));
        EXPECT_GE(row, 0) << type;
        model::fill_block_defaults(m, row);
        auto& r = m.tables.row(row);
        r.block_number = number;
        r.sample_code = 11;
        r.value_slot = -2;
        r.x = x;
        r.y = y;
        return row;
    }

    // The first output of `from` to the first input of the kind on `to`; pins count
    // analog outputs, digital outputs, analog inputs, digital inputs.
    void wire(int from, int to, bool digital) {
        model::Model& m = shell->model();
        const auto& d = m.tables.descriptor_of_row(to);
        const int in = model::kFirstPin + d.analog_out + d.digital_out + (digital ? d.analog_in : 0);
        ASSERT_GE(m.project.append_connection(model::connection_row{from, model::kFirstPin, to, in, 0},
                                              model::route_row{}),
                  0);
    }

    // Blocks wired in a chain, saved by the tool at version 3. With `newer` the chain is
    // ABSV 100, ADSU 110, MUDI 120, CMP 130, AND_2 140, NOT 700 and a binary display:
    // CMP and AND_2 are not in version 1. Without, every type is in both versions. Either
    // way the fixed functions and the types above 108 sit at other type indexes there.
    std::string chain_file(bool newer) {
        start();
        model::Model& m = shell->model();
        EXPECT_EQ(m.versions.change_operating_version(33), 1);
        const int absv = add(1, 100, 40, 60), adsu = add(3, 110, 200, 60), mudi = add(5, 120, 360, 60);
        wire(absv, adsu, false);
        wire(adsu, mudi, false);
        int last = mudi;
        if (newer) {
            const int cmp = add(161, 130, 520, 60), and2 = add(160, 140, 680, 60);
            wire(mudi, cmp, false);
            wire(cmp, and2, true);
            last = and2;
        } else {
            const int limit = add(44, 130, 520, 60); // LIMIT: analog in, binary out
            wire(mudi, limit, false);
            last = limit;
        }
        const int inv = add(61, 700, 840, 60), disp = add(131, 2000, 1000, 60);
        wire(last, inv, true);
        wire(inv, disp, true);
        const std::string path = file("chain.edg", false);
        files.answer(path);
        run(cmd::kSaveAs);
        stop();
        return path;
    }

    void open(const std::string& path) {
        files.answer(path);
        run(cmd::kOpen);
        events();
    }

    SheetState state() {
        SheetState s;
        const auto& t = shell->model().tables;
        for (int r = 0; r < t.block_count; ++r) {
            s.types.push_back(shell->model().types.get_block_type_of_index(t.row(r).type_index));
            s.type_indexes.push_back(t.row(r).type_index);
            s.descriptors.push_back(t.descriptor_of_row(r));
            s.rects.push_back(sheet().geometry.get_block_rect(r));
        }
        for (int c = 0; c < t.connection_count; ++c) {
            s.routes.push_back(sheet().connections.connection_polyline(c).e);
            Point a, b;
            sheet().connections.get_connection_ends(c, a, b);
            s.ends.emplace_back(a, b);
        }
        const std::string saved = file("saved.edg", false);
        files.answer(saved);
        run(cmd::kSaveAs);
        s.file = without_change_date(slurp(saved));
        window->sheet_window()->paint_sheet();
        events();
        s.picture = window->sheet_window()->canvas().picture().copy();
        return s;
    }
};

void expect_same_sheet(const SheetState& got, const SheetState& want) {
    EXPECT_EQ(got.types, want.types);
    EXPECT_EQ(got.type_indexes, want.type_indexes);
    ASSERT_EQ(got.rects.size(), want.rects.size());
    for (std::size_t r = 0; r < want.rects.size(); ++r) {
        EXPECT_GT(want.rects[r][2], 0) << "row " << r << " has a body";
        EXPECT_EQ(got.rects[r], want.rects[r]) << "block of type " << want.types[r];
        EXPECT_EQ(std::memcmp(&got.descriptors[r], &want.descriptors[r], sizeof want.descriptors[r]), 0)
            << "pins and values of type " << want.types[r];
    }
    ASSERT_EQ(got.routes.size(), want.routes.size());
    for (std::size_t c = 0; c < want.routes.size(); ++c) {
        EXPECT_EQ(got.ends[c], want.ends[c]) << "connection " << c;
        EXPECT_EQ(got.routes[c], want.routes[c]) << "connection " << c;
    }
    EXPECT_EQ(got.file, want.file);
    ASSERT_FALSE(want.picture.isNull());
    EXPECT_EQ(got.picture.size(), want.picture.size());
    EXPECT_TRUE(got.picture == want.picture) << "the drawn sheet differs";
}

TEST_F(VersionSwitchTest, TheSheetAfterTheVersionQuestionIsTheSheetOfTheFileOpenedFresh) {
    const std::string path = chain_file(true);

    // Version 3 installed: the file opens without a question.
    start();
    show();
    prompt.clear();
    open(path);
    ASSERT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    ASSERT_EQ(shell->model().tables.block_count, 7);
    ASSERT_EQ(shell->model().tables.connection_count, 6);
    const SheetState fresh = state();
    stop();

    // Version 1 installed, the first start's default: the question, answered OK.
    set_installed_version(31);
    start();
    show();
    ASSERT_EQ(shell->model().versions.get_operating_version(), 31);
    prompt.clear();
    prompt.answer(Answer::ok);
    open(path);
    ASSERT_EQ(boxes_with(platform::format_string(0, 244, 3, "ZM84-2", 1, "ZM84-2")), 1);
    ASSERT_EQ(shell->model().versions.get_operating_version(), 33);
    expect_same_sheet(state(), fresh);
}

// The open engineering converted to version 1 (the device dialog's change) is drawn as
// the converted file opened with version 1 installed.
TEST_F(VersionSwitchTest, AnOpenEngineeringConvertedToAnotherVersionIsDrawnAsThatFileOpenedFresh) {
    const std::string path = chain_file(false);
    start();
    show();
    open(path);
    ASSERT_EQ(shell->model().tables.block_count, 6);
    ASSERT_EQ(shell->model().versions.change_operating_version(31), 1)
        << shell->model().versions.conversion_messages();
    events();
    const SheetState converted = state();
    const std::string saved = file("converted.edg", false);
    std::filesystem::copy_file(file("saved.edg", false), saved);
    stop();

    start();
    show();
    ASSERT_EQ(shell->model().versions.get_operating_version(), 31);
    prompt.clear();
    open(saved);
    ASSERT_TRUE(prompt.asked().empty()) << prompt.asked()[0].text;
    expect_same_sheet(converted, state());
}

} // namespace
} // namespace zm::editor::test
