#pragma once
// The symbol builder's view of a block server loaded with dlopen: the type map (library
// types 1 to 129 the server accepts, the six fixed functions 130 to 135, library types
// 150 to 255) and the answers for the fixed functions the tool serves itself. Stands in
// for the model's binding where only symbols are wanted (the resource generator, tests).
#include <filesystem>
#include <optional>
#include <vector>

#include "blockserver/binding/binding.h"
#include "tool/diagram/block_symbols.h"

namespace zm::diagram {

class BlockServerTypeSource final : public SymbolTypeSource {
public:
    static std::optional<BlockServerTypeSource> open(const std::filesystem::path& library, std::string* error = nullptr);

    int32_t block_type_of_index(int32_t index) override;
    int16_t select_type(int32_t block_type) override;
    int16_t value_counts(int16_t counts[5]) override;
    int16_t pin_counts(int32_t& ai, int32_t& di, int32_t& ao, int32_t& dout) override;
    std::string pin_name(int32_t kind, int32_t index) override;
    void type_text(std::string& short_name, std::string& long_name) override;

    const std::vector<int32_t>& type_map() const { return type_map_; }

private:
    explicit BlockServerTypeSource(blockserver::LoadedServer server);

    blockserver::LoadedServer server_;
    std::vector<int32_t> type_map_;
    int32_t selected_ = 0;
};

} // namespace zm::diagram
