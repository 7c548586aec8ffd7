#include "tool/model/project_info.h"

#include <algorithm>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"
#include "platform/ui/strings.h"

namespace zm::model {

namespace {

constexpr const char* kMonths[3][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAI", "JUN", "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"},
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    // July is "JUT" in the French row; dates already stored carry it.
    {"JAN", "FEV", "MAR", "AVR", "MAI", "JUN", "JUT", "AOU", "SEP", "OCT", "NOV", "DEC"},
};

struct field_key {
    const char* key;
    std::string project_info::*field;
    std::size_t size;
};

constexpr field_key kKeys[] = {
    {"Proj_nam:", &project_info::name, kProjectFieldSize},
    {"Proj_ver:", &project_info::version, kProjectFieldSize},
    {"Proj_upd:", &project_info::change_date, kChangeDateSize},
    {"Proj_bna:", &project_info::operator_name, kProjectFieldSize},
};

} // namespace

std::string project_field_text(std::string_view text, std::size_t size) {
    return platform::one_line_text(text).substr(0, size);
}

std::string description_text(std::string_view text) {
    std::string out = platform::crlf_text(text);
    // A zero byte would end its line for every reader of the file, and the rest of the line
    // with it.
    std::replace(out.begin(), out.end(), '\0', ' ');
    out.resize(std::min(out.size(), kDescriptionSize));
    return out;
}

const char* month_abbreviation(int language, int month) {
    if (language < 0 || language > 2 || month < 1 || month > 12) {
        return "???";
    }
    return kMonths[language][month - 1];
}

std::vector<std::string> ProjectInfo::project_info_lines(int language) {
    std::vector<std::string> lines;
    for (const auto& k : kKeys) {
        if (k.field == &project_info::change_date) {
            set_change_date_now(language);
        }
        lines.push_back(std::string(k.key) + info.*k.field);
    }
    return lines;
}

int ProjectInfo::read_project_info_line(std::string_view line) {
    for (const auto& k : kKeys) {
        if (line.substr(0, 9) == k.key) {
            // A lone CR inside the line is part of it (it ends no line), and a blank here.
            info.*k.field = project_field_text(line.substr(9), k.size);
            return 1;
        }
    }
    return 0;
}

std::vector<std::string_view> split_description(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        pieces.push_back(text.substr(start, i - start));
        ++i;
        if (i < text.size() && (text[i] == '\r' || text[i] == '\n') && text[i] != c) {
            ++i;
        }
        start = i;
    }
    pieces.push_back(text.substr(start));
    while (!pieces.empty() && pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

// A description line is written whole: our reader takes lines of any length, and
// cutting it at 199 characters would lose the rest.
std::vector<std::string> ProjectInfo::project_description_lines() const {
    std::vector<std::string> lines{std::string(kDescriptionMarker)};
    for (const auto piece : split_description(info.description)) {
        lines.push_back("!" + std::string(piece));
    }
    return lines;
}

// The limit leaves room for the break that reading adds to the last line, so a
// description the dialog accepted always reads back whole. A lone CR inside the line breaks
// it in two, as in the description itself; every other byte of the line is kept.
bool ProjectInfo::add_description_line(std::string_view line) {
    if (!line.empty() && line[0] == '!') {
        line.remove_prefix(1);
    }
    const std::string lines = platform::crlf_text(line);
    if (info.description.size() + lines.size() + 2 > kDescriptionSize + 2) {
        return false;
    }
    info.description.append(lines);
    info.description.append("\r\n");
    return true;
}

// Date and time of day both local: a date taken in UTC beside a local time names the
// wrong day around midnight for every zone but UTC.
void ProjectInfo::set_change_date_now(int language) {
    const std::time_t t = now();
    std::tm local{};
    if (t < 0 || ::localtime_r(&t, &local) == nullptr) {
        // The time of day still goes in, so the field keeps its layout for readers.
        const std::time_t any = t < 0 ? 0 : t;
        ::localtime_r(&any, &local);
        info.change_date =
            platform::format_c("tt-mon-jahr %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
        return;
    }
    info.change_date = platform::format_c("%02d-%s-%d %02d:%02d:%02d", local.tm_mday,
                                          month_abbreviation(language, local.tm_mon + 1), local.tm_year + 1900,
                                          local.tm_hour, local.tm_min, local.tm_sec);
}

ProjectInfo::date_parts ProjectInfo::parse_project_change_date(int language) {
    if (info.change_date.empty()) {
        set_change_date_now(language);
    }
    date_parts p;
    const std::string& d = info.change_date;
    platform::scan_c(d.c_str(), "%d", &p.day);
    if (d.size() > 7) {
        platform::scan_c(d.c_str() + 7, "%d", &p.year);
    }
    if (d.size() > 12) {
        platform::scan_c(d.c_str() + 12, "%d:%d:%d", &p.hour, &p.minute, &p.second);
    }
    p.month = 13;
    if (d.size() >= 6) {
        const std::string_view abbr = std::string_view(d).substr(3, 3);
        for (int m = 1; m <= 12 && p.month == 13; ++m) {
            for (int lang = 0; lang < 3; ++lang) {
                if (abbr == month_abbreviation(lang, m)) {
                    p.month = m;
                    break;
                }
            }
        }
    }
    return p;
}

bool ProjectInfo::get_project_text_line(std::string& out, int kind, int language) {
    if (kind == 3) {
        out = std::string(platform::load_string(language, 271)) + info.operator_name;
        return true;
    }
    if (kind == 2) {
        out = std::string(platform::load_string(language, 272)) + info.version;
        return true;
    }
    if (kind == 1) {
        text_cursor_ = 0;
    }
    const std::string_view text(info.description);
    if (text_cursor_ >= text.size()) {
        out.clear();
        return false;
    }
    std::size_t end = text.find_first_of("\r\n", text_cursor_);
    if (end == std::string_view::npos) {
        end = text.size();
    }
    out = std::string(text.substr(text_cursor_, std::min<std::size_t>(end - text_cursor_, 199)));
    std::size_t next = end;
    if (next < text.size()) {
        const char c = text[next++];
        if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != c) {
            ++next;
        }
    }
    text_cursor_ = next;
    return true;
}

} // namespace zm::model
