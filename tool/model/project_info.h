#pragma once
// The project record of an engineering: name, version, change date, operator and a
// free multi-line description, with their engineering-file lines.
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zm::model {

constexpr std::size_t kProjectFieldSize = 48;
// The change date is free text; this bounds what a file can put there.
constexpr std::size_t kChangeDateSize = 79;
// What the dialog takes; a read keeps room for the line break of the last line.
constexpr std::size_t kDescriptionSize = 6398;
inline constexpr std::string_view kDescriptionMarker = "X=========================================";

struct project_info {
    std::string name;
    std::string version;
    std::string change_date;
    std::string operator_name;
    // Lines separated by CR LF.
    std::string description;
    friend bool operator==(const project_info&, const project_info&) = default;
};

class ProjectInfo {
public:
    void clear_project_info() { info = {}; }

    // The four "Proj_..." lines without line ends; the change date is set to now first.
    std::vector<std::string> project_info_lines(int language);
    // 1 when the line was a project-information line.
    int read_project_info_line(std::string_view line);

    // The marker line and one "!" line per description line, without line ends.
    std::vector<std::string> project_description_lines() const;
    // One line of the file after the marker; false when the description is full and the
    // line was dropped.
    bool add_description_line(std::string_view line);

    // "%02d-%s-%d %02d:%02d:%02d": the local date, month in the language, and local time.
    void set_change_date_now(int language);
    // Day, month (1 to 12, 13 when unknown), year, hour, minute, second of the change date.
    struct date_parts {
        int day = 0, month = 13, year = 0, hour = 0, minute = 0, second = 0;
    };
    date_parts parse_project_change_date(int language);

    // Lines of the listing header: kind 3 operator, 2 version, 1 first description line,
    // 0 the next one; false at the end.
    bool get_project_text_line(std::string& out, int kind, int language);

    project_info info;
    // The PC's time: the change date's, and the time Set time writes into a device. Tests
    // set their own.
    std::function<std::time_t()> now = [] { return std::time(nullptr); };

private:
    std::size_t text_cursor_ = 0;
};

// What a one-line field of the record keeps of a text: each line break and every other
// control character a blank (a pasted line break included), cut to the field's size.
std::string project_field_text(std::string_view text, std::size_t size = kProjectFieldSize);
// What the description keeps of a text: its breaks as CR LF, a zero byte a blank and every
// other byte as it is (a table pasted from a spreadsheet keeps its tabs), cut to its size.
std::string description_text(std::string_view text);

// Splits a text at CR or LF, a CR LF or LF CR pair counting as one break; trailing
// breaks give no empty pieces.
std::vector<std::string_view> split_description(std::string_view text);

// "JAN" ... in the language (0 German, 1 English, 2 French), month 1 to 12.
const char* month_abbreviation(int language, int month);

} // namespace zm::model
