#include "tool/sheet/sheet_symbols.h"

#include "tool/model/model.h"

namespace zm::editor {

int32_t ModelSymbolSource::block_type_of_index(int32_t index) {
    return index >= 0 && index < model::kTypeSlots ? m_.types.get_block_type_of_index(index) : 0;
}

int16_t ModelSymbolSource::select_type(int32_t block_type) { return m_.types.select_block_type(block_type); }

int16_t ModelSymbolSource::value_counts(int16_t counts[5]) {
    model::value_counts c;
    const int16_t result = m_.types.get_type_value_count(c);
    counts[0] = c.sc, counts[1] = c.fc, counts[2] = c.sp, counts[3] = c.fp, counts[4] = c.tx;
    return result;
}

int16_t ModelSymbolSource::pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) {
    model::pin_counts p;
    const int16_t result = m_.types.get_type_pin_count(p);
    ai = p.analog_in, di = p.digital_in, ao = p.analog_out, dout = p.digital_out;
    return result;
}

std::string ModelSymbolSource::pin_name(int32_t kind, int32_t index) {
    std::string short_text, long_text;
    m_.types.get_type_value_text(kind, index, short_text, long_text);
    return short_text;
}

void ModelSymbolSource::type_text(std::string& short_name, std::string& long_name) {
    m_.types.get_type_text(short_name, long_name);
}

int32_t build_model_symbols(model::Model& model, diagram::SymbolTables& tables, const diagram::SymbolOptions& options) {
    ModelSymbolSource source(model);
    model.types.save_selected_block_type();
    // Sizes and pins of every type now, which needs no text measured; each type's picture
    // when it is first shown, as most types of a start are never shown.
    diagram::SymbolOptions outline = options;
    outline.measure = {};
    const int32_t built = diagram::build_block_symbols(source, tables, outline);
    model.types.restore_selected_block_type();
    for (auto& symbol : tables.symbols) {
        symbol.reset();
    }
    // The box of a failed type was shown once, by the build above.
    diagram::SymbolOptions picture = options;
    picture.error_box = {};
    const int language = model.block_server_language();
    tables.draw_later = [&model, picture, language](int32_t type_index) -> std::optional<diagram::EnhancedMetafile> {
        // In the texts of the build, which fixed the sizes, should the language have changed since.
        const int now = model.block_server_language();
        if (now != language) {
            model.server.call_dll_set_language(language);
        }
        ModelSymbolSource source(model);
        model.types.save_selected_block_type();
        auto scratch = std::make_unique<diagram::SymbolTables>();
        int32_t cursor = 0;
        std::unique_ptr<platform::MetafileRecorder> recorder;
        const int32_t result = diagram::build_block_symbol(source, type_index, *scratch, cursor, recorder, 0, 0, picture);
        model.types.restore_selected_block_type();
        if (now != language) {
            model.server.call_dll_set_language(now);
        }
        if (result != 0 || !recorder) {
            return std::nullopt;
        }
        return recorder->close();
    };
    return built;
}

} // namespace zm::editor
