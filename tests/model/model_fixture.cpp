/*
 * Sets up a loaded model for the tests and appends blocks and connections straight to its project.
 * The constructor picks the block server, and add_block fills each new row with that server's
 * defaults. It returns the row that connect needs, so blocks come before their wires.
 */
#include "model_fixture.h"

#include <cstring>

namespace zm::model::test {

ModelOn::ModelOn(int combined, const char* folder) : model(std::make_unique<Model>(prompt, hooks)) {
    model->language = 1;
    model->versions.set_program_folder(folder);
    model->versions.probe_block_servers();
    model->versions.enable_version_menus(combined);
    // The ASSERT macros cannot be used in a constructor, so a failed load is reported and the test
    // runs on.
    EXPECT_EQ(model->init_model(), 0) << "no block server for version " << combined << " in " << folder;
}

int ModelOn::add_block(int type, int number, int x, int y) {
    const int index = index_of(type);
    const int row = model->project.append_block_row(index);
    if (row < 0) {
        return row;
    }
    auto& r = t().row(row);
    r.block_number = number;
    r.x = x;
    r.y = y;
    auto& types = model->types;
    // The count and default calls below take no type; they work on the one selected here.
    types.select_block_type(type);
    value_counts c;
    types.get_type_value_count(c);
    type_value v{};
    std::int32_t extra = 0;
    for (int i = 0; i < c.sp; ++i) {
        types.get_type_value_default(ZB84_SHORT_PARAM, i, v, extra);
        t().int_value(row, i) = v.s;
    }
    for (int i = 0; i < c.sc; ++i) {
        types.get_type_value_default(ZB84_SHORT_CONFIG, i, v, extra);
        // Configuration follows the parameters: with one of each, the parameter is in slot 0 and
        // the configuration value in slot 1.
        t().int_value(row, c.sp + i) = v.s;
    }
    for (int i = 0; i < c.fp; ++i) {
        types.get_type_value_default(ZB84_FLOAT_PARAM, i, v, extra);
        t().float_value(row, i) = v.f;
    }
    for (int i = 0; i < c.fc; ++i) {
        types.get_type_value_default(ZB84_FLOAT_CONFIG, i, v, extra);
        t().float_value(row, c.fp + i) = v.f;
    }
    for (int i = 0; i < c.tx; ++i) {
        // Clears what the previous value left in v before the full field is copied.
        std::memset(&v, 0, sizeof v);
        types.get_type_value_default(ZB84_TEXT_FIELD, i, v, extra);
        std::memcpy(t().text(row, i).data(), v.text, kTextSize);
    }
    return row;
}

int ModelOn::connect(int from_row, int from_pin, int to_row, int to_pin) {
    return model->project.append_connection(connection_row{from_row, from_pin, to_row, to_pin, 0}, route_row{});
}

} // namespace zm::model::test
