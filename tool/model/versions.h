#pragma once
// Device line and operating version: which block-server library is loaded, the
// libraries found in the program folder, and the change of version with the
// conversion of the engineering to the new block server.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zm::model {

struct Model;

constexpr int kVersionsPerLine = 10;

// Line of a combined operating version: above 30 ZM84-2, 20 or below X, else F.
int line_of_operating_version(int combined);
// The version within its line.
int version_within_line(int combined);
int combined_version(int line, int version);
// "ZM84", "ZM84-1" or "ZM84-2".
const char* line_device_name(int line);
// The highest block number a device of the combined version holds.
int max_block_number_of(int combined);

class Versions {
public:
    explicit Versions(Model& model);

    int get_device_line() const { return line_; }
    int get_type_device_line() const { return type_line_; }
    void set_type_device_line(int device_type);
    void set_device_line_from_type(int device_type);

    int get_operating_version() const { return combined_version(line_, current_[static_cast<std::size_t>(line_)]); }
    int get_line_version(int line) const;
    void select_operating_version(int v);
    void enable_version_menus(int combined);
    void set_operating_version(int v);

    int count_versions() const;
    int select_version_by_ordinal(int k) const;
    bool has_version_library(int v) const;
    bool is_valid_version(int combined) const;
    std::filesystem::path get_version_library_path(int combined) const;
    int get_max_block_number() const;

    // Loads the block server of the combined version and converts the engineering to
    // it. 1 changed; 0 not changed: the previous library, version and engineering stay
    // exactly as they were and the reasons went to the message window.
    int change_operating_version(int combined);
    // Loads the library of the current version and tells it the hardware and language.
    int load_current_block_server();
    // The same, unless the library of the current version is the one loaded: then it only
    // gets the hardware and the language again.
    int ensure_current_block_server();

    // After cache_value_counts(0) before and (1) after a change: the parameter
    // references of every VPARA block follow the new short-parameter counts.
    void check_vpara_blocks();

    void set_program_folder(std::filesystem::path folder) { program_folder_ = std::move(folder); }
    const std::filesystem::path& program_folder() const { return program_folder_; }
    // Probes "ZB84<letter>01" to "...10" in the program folder; the highest number found.
    int find_block_server_files(char letter);
    void set_available_versions();
    // The probe of all three lines in the order X, F, N, then set_available_versions.
    void probe_block_servers();
    const std::string& library_name(int line, int version) const;

    const std::string& conversion_messages() const { return messages_; }

    // Command 546 and start-up: the user-interface language (0 German, 1 English,
    // 2 French; others count as 0), the block server's language and the function names
    // follow. 0 when the menus of the language could not be built: nothing else changed.
    int switch_language(int language);

private:
    struct line_state {
        int line, type_line;
        std::array<int, 3> current, chosen;
    };
    line_state save_state() const { return {line_, type_line_, current_, chosen_}; }
    void restore_state(const line_state& s);
    void apply_block_server_setup();
    bool convert_engineering(int old_version, int chosen_version);
    std::string format_conversion_messages(int requested, int current);

    Model& m_;
    int line_ = 2;
    int type_line_ = 2;
    std::array<int, 3> current_{1, 1, 1};
    std::array<int, 3> chosen_{1, 1, 1};
    std::array<std::array<std::string, kVersionsPerLine>, 3> libraries_;
    std::filesystem::path program_folder_;

    // Findings of the last conversion: per block number the type it concerns (missing
    // type, or number not allowed), and the connection errors as block-number pairs.
    std::vector<std::pair<int, int>> missing_types_;
    std::vector<std::pair<int, int>> numbers_not_allowed_;
    std::vector<std::pair<int, int>> connection_errors_;
    std::string pool_overflow_;
    std::string messages_;
};

} // namespace zm::model
