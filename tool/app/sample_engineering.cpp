// Writes the sample engineering that the tool ships with: one temperature loop, an
// analog input measuring 0 to 150 degrees, a universal controller holding 60 degrees and
// a 4 to 20 mA output. Run by the build:
//   zm_sample_engineering OUT.edg
// The block server is the program folder's one of the default operating version.
#include <cstdio>
#include <cstring>

#include "include/zb84_blockserver.h"
#include "platform/os/program_folder.h"
#include "platform/ui/prompt.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace {

using namespace zm;

// Appends a block of the type with the block server's defaults; -1 when the type is missing.
int add_block(model::Model& m, int type, int number, int x, int y) {
    const int row = m.project.append_block_row(m.types.get_type_index(type));
    if (row < 0) {
        return -1;
    }
    auto& t = m.tables;
    auto& b = t.row(row);
    b.block_number = number;
    b.x = x;
    b.y = y;
    b.value_slot = model::uses_value_slot(type) ? -1 : -2; // only the controller gets one
    // As placing it on the sheet: the device's own I/O runs in every slice, the rest every
    // 100 ms, so the sample downloads without a visit to the timing dialog.
    b.sample_code = m.types.resource_id(type) != 0 ? 0 : 11;
    model::fill_block_defaults(m, row);
    return row;
}

void set_text(model::Model& m, int row, int index, const char* text) { m.tables.text(row, index) = model::make_text(text); }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zm_sample_engineering OUT.edg\n");
        return 2;
    }
    // Nobody answers boxes here: any box means the sample could not be made as meant.
    platform::ScriptedPrompt prompt;
    model::Model m(prompt);
    m.language = 1;
    m.versions.probe_block_servers();
    if (m.init_model() != 0) {
        std::fprintf(stderr, "zm_sample_engineering: no block server in %s\n", platform::program_folder().c_str());
        return 1;
    }
    auto& t = m.tables;
    const int input = add_block(m, 110, 61, 48, 84);      // AINP1
    const int controller = add_block(m, 90, 100, 300, 36); // CONTR
    const int output = add_block(m, 116, 81, 756, 84);    // OUT1
    if (input < 0 || controller < 0 || output < 0) {
        std::fprintf(stderr, "zm_sample_engineering: the block server lacks AINP1, CONTR or OUT1\n");
        return 1;
    }
    // AINP1: x0 and x100 of the measuring range (float configuration 0 and 1, behind 4 parameters).
    t.float_value(input, 4) = 0.0f;
    t.float_value(input, 5) = 150.0f;
    // CONTR: set-point limits W0 and W100, the span Xn0 and Xn100 (behind 28 float parameters).
    t.float_value(controller, 0) = 0.0f;
    t.float_value(controller, 1) = 150.0f;
    t.float_value(controller, 28) = 0.0f;
    t.float_value(controller, 29) = 150.0f;
    set_text(m, controller, 0, "TIC 100");
    set_text(m, controller, 1, "\xB0" "C");
    // OUT1: analog source, 4 to 20 mA.
    t.int_value(output, 0) = 1;
    t.int_value(output, 2) = 2;
    auto& slots = m.records.value_slots;
    slots.assign_value_slots(t, m.types);
    slots.set_slot_float(t.row(controller).value_slot, 60.0f);

    // Pins count from 7: analog outputs, digital outputs, analog inputs, digital inputs.
    const auto first_analog_input = [&](int row) {
        const auto& d = t.descriptor_of_row(row);
        return model::kFirstPin + d.analog_out + d.digital_out;
    };
    m.project.append_connection({input, model::kFirstPin, controller, first_analog_input(controller), 0}, {});
    m.project.append_connection({controller, model::kFirstPin + 2, output, first_analog_input(output), 0}, {});

    auto& info = m.records.project_info.info;
    info.name = "Sample";
    info.version = "1";
    info.description = "Temperature loop: AINP1 measures 0..150 \xB0" "C,\r\n"
                       "CONTR holds 60 \xB0" "C, OUT1 drives 4..20 mA.";
    for (const auto& box : prompt.asked()) {
        std::fprintf(stderr, "zm_sample_engineering: %s: %s\n", box.caption.c_str(), box.text.c_str());
    }
    if (!prompt.asked().empty()) {
        return 1;
    }
    const model::EdgStatus status = model::write_engineering_file(m, argv[1]);
    if (!status.ok()) {
        std::fprintf(stderr, "zm_sample_engineering: %s\n", status.message.c_str());
        return 1;
    }
    return 0;
}
