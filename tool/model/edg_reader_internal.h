#pragma once
// What the engineering reader's files share: the reader of one file's lines. Each kind of
// line has its file: the head (version and device lines) in edg_reader_head.cpp, the blocks
// and their values in edg_reader_blocks.cpp, the wiring in edg_reader_wiring.cpp, and the
// pass over the lines with the other records in edg_reader.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/edg_file.h"
#include "tool/model/model.h"

namespace zm::model::edg_reader {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

// Files of programs before this major version numbered display and variable blocks lower.
constexpr int kRenumberBelowMajor = 7;

// Lines far beyond anything the writer makes are not an engineering file.
constexpr std::size_t kMaxFileLine = 64 * 1024;

// Why the file could not be opened or read to its end, in the language.
std::string file_failure_text(int language, const platform::OsError& error, std::size_t line);

inline bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

enum class Mode { open, merge };

// One pass over the lines of a file into a copy of the engineering. Open starts from an
// empty engineering, merge from the open one; either is taken over only when the whole
// file was read.
class Reader {
public:
    Reader(Model& m, Mode mode, int dx, int dy);

    EdgStatus run(platform::LineReader& lines);

private:
    // message: in the user's language, as the box that names the line shows it.
    bool fail(int result, const std::string& message) {
        status_.result = result;
        status_.line = line_no_;
        status_.message = line_no_ > 0 ? say(4600, static_cast<int>(line_no_), message.c_str()) : message;
        return false;
    }
    // The user answered one of the reader's questions with Cancel: the file is not read,
    // and nothing failed that a box would have to report.
    bool cancelled() {
        status_.cancelled = true;
        return fail(edg_refused, say(4629));
    }
    // A number that does not fit its field, or a float that is nan or inf.
    bool out_of_range() { return fail(edg_refused, say(4601)); }
    // what: the string that names the thing, 4603 the page size, 4604 a block's position.
    bool beyond_sheet(int what, std::int32_t x, std::int32_t y) {
        return fail(edg_refused, say(4602, str(what).c_str(), x, y, kMaxSheetCoordinate));
    }
    // A text of the tool's string table in the user's language; the arguments as printf
    // takes them (int, not size_t).
    template <typename... Args> std::string say(int n, Args... args) const {
        return platform::format_string(m_.language, n, args...);
    }
    bool ask_ok(int caption, const std::string& text, Buttons buttons = Buttons::ok_cancel,
                Icon icon = Icon::warning) {
        const platform::MessageBox box{std::string(platform::load_string(m_.language, caption)), text, buttons, icon};
        const Answer a = m_.prompt.ask(box);
        return a == Answer::ok || a == Answer::yes;
    }
    std::string str(int n) const { return std::string(platform::load_string(m_.language, n)); }

    bool line(std::string_view l);
    bool version_line(std::string_view l);
    bool missing_version_check();
    bool switch_version(int combined);
    bool device_line(std::string_view l);
    bool pin_references();
    bool block_line(std::string_view l);
    bool value_line(std::string_view l);
    bool connection_line(std::string_view l);
    bool text_line(std::string_view l);
    void commit();
    void restore_version();

    Model& m_;
    Mode mode_;
    int dx_, dy_;
    TablesPtr t_;
    EngineeringRecords rec_;
    device_record device_;
    std::int32_t co_ = 0;
    EdgStatus status_;
    std::size_t line_no_ = 0;

    int old_line_;
    int file_line_;
    int major_ = kRenumberBelowMajor;
    bool version_seen_ = false;
    bool asked_missing_version_ = false;
    std::unique_ptr<EngineeringTables> live_backup_;
    int old_version_ = 0;

    int base_blocks_ = 0, base_connections_ = 0;
    int run_int_ = 0, run_float_ = 0, run_text_ = 0;
    int base_int_ = 0, base_float_ = 0, base_text_ = 0;
    // 64 bits: the file's offsets may be anything an int holds, and so may their distances.
    std::int64_t diff_int_ = 0, diff_float_ = 0, diff_text_ = 0;
    int prev_number_ = 0;
    int current_row_ = -1;
    int cur_int_ = 0, cur_float_ = 0, cur_text_ = 0;
    bool in_values_ = false;
    // The zero byte that hides the rest of the line being read (npos: none).
    std::size_t hiding_zero_ = std::string_view::npos;
    std::size_t block_line_no_ = 0;
    // The pin blocks read, with the line of each: their references are checked once every
    // block of the file is known.
    std::vector<std::pair<int, std::size_t>> pin_rows_;
    int dropped_ = 0;
    bool description_ = false;
    bool description_full_ = false;
    bool device_seen_ = false;
    bool texts_full_told_ = false;
};

} // namespace zm::model::edg_reader
