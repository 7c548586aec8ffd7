#pragma once
// The text listing of an engineering (project header, then every library block with its
// wiring and values) and the per-type module help documents of "Modul_hilfe.txt".
// The writer hands every line to a sink: a file collects them, the printout draws them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os/os_error.h"
#include "tool/model/tables.h"

namespace zm::model {

struct Model;

// A 16-byte text value up to its zero (all 16 bytes when it has none).
std::string text_value_string(const text_value& t);

// Labels of the listing in the user-interface language, each cut to its buffer.
struct listing_labels {
    std::string block_number;  // 227
    std::string function;      // 36
    std::string sample_code;   // 230
    std::string from_block;    // 228
    std::string to_block;      // 229
    std::string to_net;        // 273
    std::string from_net;      // 274
    std::string pin;           // 74
    std::string off;           // 61
    std::array<std::string, 5> value_counts; // 209 to 213, for the printed engineering list
};
listing_labels load_print_labels(int language);

// Page state of the sink. A file has no pages: its sink keeps the line counter at 1.
struct listing_page {
    int line = 3;
    int page = 1;
    int lines_per_page = 1000;
};

// The sink gets one line at a time without a line end; a line may itself hold a line
// feed (the separator lines are a single "\n"). `new_page(false)` finishes the last page.
struct ListingSink {
    std::function<void(std::string_view line, listing_page& page)> line;
    std::function<void(listing_page& page, bool next)> new_page;
};

// Writes the whole listing through the sink; the labels follow m.language.
void write_listing(Model& m, ListingSink& sink, int lines_per_page = 1000);

// The listing as file bytes: 1252 text, every line feed written as CR LF.
std::string format_listing(Model& m);
// Writes the listing file atomically; false (and `error`) when it cannot be written.
bool write_listing_file(Model& m, const std::filesystem::path& path, platform::OsError* error = nullptr);

// The text of pin `pin` (from 7) of a type index: its short name from the block server,
// or "%d-%d-" of kind and index, cut or filled to exactly 6 characters.
std::string format_pin_reference(Model& m, int type_index, int pin);

inline constexpr std::string_view kModuleHelpFile = "Modul_hilfe.txt";

class ModuleHelp {
public:
    static constexpr int kPoolSize = 2000;
    static constexpr std::size_t kMaxLine = 80;

    // 0 when the file is missing (every text empty), else 1.
    int read_module_help(const std::filesystem::path& folder);
    // Parses the file's bytes, as read_module_help does.
    void read_module_help_text(std::string_view bytes);
    // 1 for a library type (it becomes current), 0 otherwise (none is current).
    int select_module_help(int block_type);
    const std::string& get_module_help_text() const;
    const std::string& text_of(int block_type) const { return texts_[static_cast<std::size_t>(block_type & 255)]; }

private:
    std::array<std::string, 256> texts_;
    int current_ = 0;
};

} // namespace zm::model
