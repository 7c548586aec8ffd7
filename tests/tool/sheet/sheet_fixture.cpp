/*
 * Builds the sheet over the test model, symbols first because the sheet refers to them, and places
 * geometry whenever a block is added or renamed.
 */
#include "sheet_fixture.h"

#include <cstring>

#include "tool/sheet/sheet_symbols.h"

namespace zm::editor::test {

SheetOn::SheetOn(int combined, const char* folder) : ModelOn(combined, folder) {
    build_model_symbols(m(), *symbols);
    sheet = std::make_unique<Sheet>(m(), *symbols);
    sheet->name_width = [](std::string_view s) { return int32_t(10 * s.size()); };
    sheet->view.client_rect = {0, 0, 1920, 1080};
}

int SheetOn::block(int type, int number, int x, int y) {
    const int row = add_block(type, number, x, y);
    if (row >= 0) {
        sheet->place_block_geometry(row);
    }
    return row;
}

void SheetOn::name(int row, const char* text) {
    auto& v = t().text(row, 0);
    // Clearing first removes the rest of a longer old name; a text that fills the field has no
    // closing zero.
    v.fill(0);
    std::memcpy(v.data(), text, std::min(std::strlen(text), v.size()));
    sheet->place_block_geometry(row);
}

int SheetOn::pin_of(int row, int32_t kind) {
    for (int pin = 7; pin < 7 + 64; ++pin) {
        int32_t base = 0;
        const int32_t code = sheet->connections.get_pin_position(row, pin, base);
        if (code == 0) {
            return 0;
        }
        // Plain division, so code 18 counts as kind 1 and 52 as kind 3.
        if (code / 16 == kind) {
            return pin;
        }
    }
    return 0;
}

} // namespace zm::editor::test
