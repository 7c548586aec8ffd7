#pragma once
// The block symbols of the engineering's operating version, built through the model's
// access layer (library types from the block server, fixed functions served by the tool).
#include "tool/diagram/block_symbols.h"

namespace zm::model {
struct Model;
}

namespace zm::editor {

class ModelSymbolSource final : public diagram::SymbolTypeSource {
public:
    explicit ModelSymbolSource(model::Model& model) : m_(model) {}
    int32_t block_type_of_index(int32_t index) override;
    int16_t select_type(int32_t block_type) override;
    int16_t value_counts(int16_t counts[5]) override;
    int16_t pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) override;
    std::string pin_name(int32_t kind, int32_t index) override;
    void type_text(std::string& short_name, std::string& long_name) override;

private:
    model::Model& m_;
};

// Builds the sizes and pins of every type of the model's type map; each picture is drawn
// when it is first shown. The number built.
int32_t build_model_symbols(model::Model& model, diagram::SymbolTables& tables,
                            const diagram::SymbolOptions& options = {});

} // namespace zm::editor
