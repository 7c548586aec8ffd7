#pragma once
// Constant descriptions of the device's own values and of the values some block types
// offer over the ISO 1745 link, for the XML export: name, three descriptions, data
// type, access, address (number and code) and limits.
#include <cstdint>
#include <span>
#include <string>

namespace zm::model {

enum TableDataType : std::int16_t { table_int = 2, table_float = 4 };
enum TableAccess : std::int16_t { access_read = 1, access_write = 2, access_read_write = 3 };

struct table_row {
    std::int16_t data_type;
    std::int16_t access;
    std::int16_t iso_number;
    std::int16_t iso_code;
    float minimum;
    float maximum;
    std::int16_t off_flag;
    // "name|German|English|French", 1252 bytes.
    const char* text;
};

// Field n (from 0) of a text separated by `separator`; empty when the text has fewer.
std::string get_text_field(const char* text, int n, char separator = '|');

class DeviceTables {
public:
    // 0 for tables 0 to 2, else -1 (the current table stays).
    int select_device_table(int n);
    // 0 for types 0 to 247, else -1 and an empty table becomes current.
    int select_block_value_table(int block_type);
    // 0 for 0 (German) to 2 (French), else 1 and the language stays.
    int select_device_table_language(int language);
    int select_block_value_table_language(int language);
    int get_device_table_count(int& count) const;
    int get_block_value_table_count(int& count) const;
    // Rows from 1; -1 outside 1 to the count.
    int get_device_table_row(int row, const table_row*& out, std::string& name, std::string& description) const;
    int get_block_value_table_row(int row, const table_row*& out, std::string& name, std::string& description) const;

private:
    static int get_row(std::span<const table_row> table, int language, int row, const table_row*& out,
                       std::string& name, std::string& description);

    std::span<const table_row> device_;
    std::span<const table_row> block_;
    int device_language_ = 0;
    int block_language_ = 0;
};

} // namespace zm::model
