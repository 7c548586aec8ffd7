/*
 * Moves marked blocks with their values, connections and texts through the clipboard as lines of
 * text, and pastes such text back as new rows. Copying fills a part, whose rows and list positions
 * count from 0, and writes it out as text. Pasting reads the text into a fresh part and checks it
 * as a whole before the insert methods change the tables: rows first, then connections, then text
 * objects. insert_part takes out a part that does not fit. The parameter set of a single block is
 * kept in members instead of the clipboard, and the jumps to a block or net source are separate
 * from both.
 */
#include "tool/model/clipboard.h"

#include <algorithm>
#include <cstring>

#include "platform/os/line_io.h"
#include "platform/os/numbers.h"
#include "platform/ui/strings.h"
#include "tool/model/listing.h"
#include "tool/model/model.h"
#include "tool/model/scan_numbers.h"

namespace zm::model {

namespace {

// A part may hold as many values as the pools of a whole engineering; the same limits bound the
// copy in add_block_to_part and the read in read_part_text.
constexpr int kMaxPartInts = kIntPoolSize;
constexpr int kMaxPartFloats = kFloatPoolSize;
constexpr int kMaxPartTexts = kTextPoolSize;
// The text-object lines of all texts a sheet holds: 250 lines of at most 120 characters.
constexpr std::size_t kTextLinesSize = 250 * 128;
// Refused connections of a paste named in its box.
constexpr int kNamedDroppedConnections = 10;

// Blank-separated numbers of one line, each read up to the next blank.
class Numbers {
public:
    explicit Numbers(std::string_view s) : s_(s) {}
    // Gives the next word without its blanks, or nothing at the end of the line. Callers that must
    // tell the end of a list from a bad number take the word here first and parse it themselves,
    // because next_int and next_float return nothing in both cases.
    std::optional<std::string_view> next() {
        while (pos_ < s_.size() && s_[pos_] == ' ') {
            ++pos_;
        }
        if (pos_ >= s_.size()) {
            return std::nullopt;
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ') {
            ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }
    std::optional<std::int32_t> next_int() {
        const auto t = next();
        return t ? platform::parse_int<std::int32_t>(*t) : std::nullopt;
    }
    std::optional<float> next_float() {
        const auto t = next();
        if (!t) {
            return std::nullopt;
        }
        const auto v = platform::parse_double(*t);
        // The range is checked while the number is still a double, because narrowing a value
        // beyond the float range is undefined.
        if (!v || *v < -3.4e38 || *v > 3.4e38) {
            return std::nullopt;
        }
        return static_cast<float>(*v);
    }

private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Cuts the header at its two markers and leaves the results untouched unless all three numbers
// parse. After the prefix, "300 nB=2 NReg=1" has its markers at 3 and 8, so the block count is the
// one character from 7 on; the 4 and 6 below are the marker lengths. The prefix and markers must
// stay in step with kClipboardHeader, which format_part_text writes.
bool scan_header(std::string_view line, int& version, int& blocks, int& pairs) {
    constexpr std::string_view a = "ZQ84 ENG Part B_Ver= ";
    if (line.substr(0, a.size()) != a) {
        return false;
    }
    line.remove_prefix(a.size());
    const auto nb = line.find(" nB=");
    const auto nr = line.find(" NReg=");
    if (nb == std::string_view::npos || nr == std::string_view::npos || nr < nb) {
        return false;
    }
    const auto v = platform::parse_int<int>(line.substr(0, nb), platform::Blanks::allow);
    const auto b = platform::parse_int<int>(line.substr(nb + 4, nr - nb - 4), platform::Blanks::allow);
    const auto r = platform::parse_int<int>(line.substr(nr + 6), platform::Blanks::allow);
    if (!v || !b || !r) {
        return false;
    }
    version = *v;
    blocks = *b;
    pairs = *r;
    return true;
}

// Accepts exactly two numbers after the prefix, so "E>Flag =0 800" gives flag 0 and count 800,
// while a third word refuses the line.
bool scan_end(std::string_view line, int& flag, int& count) {
    constexpr std::string_view a = "E>Flag =";
    if (line.substr(0, a.size()) != a) {
        return false;
    }
    Numbers n(line.substr(a.size()));
    const auto f = n.next_int();
    const auto c = n.next_int();
    if (!f || !c || n.next()) {
        return false;
    }
    flag = *f;
    count = *c;
    return true;
}

} // namespace

EngineeringClipboard::EngineeringClipboard(Model& model) : m_(model), part_(std::make_unique<ClipboardPart>()) {
    part_->part_version = m_.versions.get_operating_version();
}

EngineeringClipboard::~EngineeringClipboard() = default;

void EngineeringClipboard::warn(int caption, const std::string& text) const {
    platform::MessageBox box;
    box.caption = std::string(platform::load_string(m_.language, caption));
    box.text = text;
    box.buttons = platform::Buttons::ok;
    box.icon = platform::Icon::warning;
    m_.prompt.ask(box);
}

// Rows outside the table count as unmarked, so add_connections_to_part can ask about the ends of a
// connection without checking them first.
bool EngineeringClipboard::is_block_marked(int row) const {
    return row >= 0 && row < kMaxBlocks && marks_[static_cast<std::size_t>(row)] != 0;
}

void EngineeringClipboard::set_block_marked(int row, bool marked) {
    if (row >= 0 && row < kMaxBlocks) {
        marks_[static_cast<std::size_t>(row)] = marked ? 1 : 0;
    }
}

void EngineeringClipboard::clear_marks() { std::fill(marks_.begin(), marks_.end(), 0); }

// Marks the blocks that lie wholly inside the rectangle and returns 1 if there are any, 0 if there
// are none and -1 if the zoom is too small. The old marks are gone in all three cases.
int EngineeringClipboard::mark_blocks_in_rect(mark_rect r, double zoom, int scroll_y,
                                              const std::function<block_extent(int)>& extent) {
    clear_marks();
    if (r.left == r.right || r.top == r.bottom) {
        return 0;
    }
    if (zoom < 0.02) {
        platform::MessageBox box;
        box.caption = "ERROR";
        box.text = "int overflow no select possible";
        box.buttons = platform::Buttons::ok;
        box.icon = platform::Icon::information;
        m_.prompt.ask(box);
        return -1;
    }
    // Window positions become sheet positions. The corners may come in any order, and the scroll
    // offset is taken off before dividing: with zoom 0.5 and scroll_y -100, a top of 100 gives
    // (100 + 100) / 0.5 = 400.
    const int left = static_cast<int>(std::min(r.left, r.right) / zoom);
    const int right = static_cast<int>(std::max(r.left, r.right) / zoom);
    const int top = static_cast<int>((std::min(r.top, r.bottom) - scroll_y) / zoom);
    const int bottom = static_cast<int>((std::max(r.top, r.bottom) - scroll_y) / zoom);
    int any = 0;
    const auto& t = m_.tables;
    for (int row = 0; row < t.block_count; ++row) {
        const block_row& b = t.row(row);
        const block_extent e = extent(row);
        // The comparisons are strict, so a block whose edge lies exactly on the rectangle stays
        // unmarked.
        if (left < b.x + e.left && b.x + e.right < right && top < b.y && b.y + e.height < bottom) {
            marks_[static_cast<std::size_t>(row)] = 1;
            any = 1;
        }
    }
    return any;
}

void EngineeringClipboard::reset_clipboard_part() {
    part_ = std::make_unique<ClipboardPart>();
    part_->part_version = m_.versions.get_operating_version();
}

// Appends one row with its values to the part, with its position relative to x0, y0. All limits
// are checked before the first change, so a refused block leaves the part as it was.
bool EngineeringClipboard::add_block_to_part(int row, int x0, int y0) {
    auto& t = m_.tables;
    auto& p = *part_;
    if (row < 0 || row >= t.block_count || p.block_count() >= kMaxBlocks) {
        return false;
    }
    const block_row& b = t.row(row);
    const type_descriptor& d = t.descriptor_of_row(row);
    const bool slot = uses_value_slot(m_.types.get_block_type_of_index(b.type_index));
    if (static_cast<int>(p.ints.size()) + d.n_int > kMaxPartInts ||
        static_cast<int>(p.floats.size()) + d.n_float > kMaxPartFloats ||
        static_cast<int>(p.texts.size()) + d.n_text > kMaxPartTexts ||
        (slot && static_cast<int>(p.slot_pairs.size()) >= kPartSlotPairs)) {
        return false;
    }
    // The last entry of the block list is a closing one that holds the list sizes. The new block
    // takes its place and a new closing entry follows. If the first block has 3 integers and 1
    // float, it starts at 0 and 0 and the closing entry holds 3 and 1, which is where the next
    // block's values begin.
    part_block& pb = p.blocks.back();
    pb = {b.x - x0, b.y - y0, b.type_index, static_cast<std::int32_t>(p.ints.size()),
          static_cast<std::int32_t>(p.floats.size()), static_cast<std::int32_t>(p.texts.size()),
          b.block_number, b.sample_code, 0, b.value_slot};
    for (int i = 0; i < d.n_int; ++i) {
        p.ints.push_back(t.int_value(row, i));
    }
    for (int i = 0; i < d.n_float; ++i) {
        p.floats.push_back(t.float_value(row, i));
    }
    for (int i = 0; i < d.n_text; ++i) {
        p.texts.push_back(t.text(row, i));
    }
    if (slot) {
        const auto& slots = m_.records.value_slots;
        // The pair is stored without its block: pairs stand in the order of the blocks that use a
        // slot, and insert_part_block hands them out in that same order.
        p.slot_pairs.emplace_back(slots.get_slot_int(b.value_slot), slots.get_slot_float(b.value_slot));
    }
    // The index has to be taken before the new closing entry is pushed, while the count still
    // equals the position of the block just written.
    p.row_map[static_cast<std::size_t>(row)] = p.block_count();
    part_block closing{};
    closing[3] = static_cast<std::int32_t>(p.ints.size());
    closing[4] = static_cast<std::int32_t>(p.floats.size());
    closing[5] = static_cast<std::int32_t>(p.texts.size());
    p.blocks.push_back(closing);
    return true;
}

// Takes the connections whose two ends are both marked and both in the part, and turns their rows
// into part indices. It needs the finished row_map, so the blocks must all be added before it
// runs. Routes are pushed in step with the connections, because later code pairs the two lists by
// index.
void EngineeringClipboard::add_connections_to_part() {
    const auto& t = m_.tables;
    auto& p = *part_;
    for (int c = 0; c < t.connection_count && static_cast<int>(p.connections.size()) < kPartConnections; ++c) {
        connection_row con = t.connection(c);
        if (!is_block_marked(con.source_row) || !is_block_marked(con.dest_row)) {
            continue;
        }
        const int source = p.row_map[static_cast<std::size_t>(con.source_row)];
        const int dest = p.row_map[static_cast<std::size_t>(con.dest_row)];
        if (source < 0 || dest < 0) {
            continue;
        }
        con.source_row = source;
        con.dest_row = dest;
        p.connections.push_back(con);
        p.routes.push_back(t.route_table[static_cast<std::size_t>(c)]);
    }
}

// Builds one "T>x y text" line per text object, relative to x0, y0, and returns 1 if there are
// any. A line that would exceed the limit is left out, though a shorter one after it may still
// fit.
int EngineeringClipboard::collect_text_params(const std::vector<int>& marked_texts, int x0, int y0) {
    const auto& texts = m_.records.texts;
    auto& lines = part_->text_lines;
    lines.clear();
    for (const int i : marked_texts) {
        if (i < 0 || i >= texts.text_count()) {
            continue;
        }
        const text_object& o = texts.object(i);
        std::string line = platform::format_c("T>%d %d ", o.x - x0, o.y - y0);
        // The text is brought to one line because a line break inside it would start a new line of
        // the part when it is read.
        line += platform::one_line_text(texts.get_text_string(i));
        if (lines.size() + line.size() + 1 <= kTextLinesSize) {
            lines += line;
            lines += '\n';
        }
    }
    return lines.empty() ? 0 : 1;
}

// Writes the part as lines whose first character tells their kind, between the header and the
// closing E> line. read_part_text is the counterpart, so a change to a line's layout or its number
// of values has to be made in both.
std::string EngineeringClipboard::format_part_text() const {
    const auto& p = *part_;
    std::string out;
    out.reserve(kClipboardTextSize + 64);
    int overflow = 0;
    const auto add = [&](const std::string& s) {
        if (out.size() >= kClipboardTextSize) {
            return;
        }
        if (out.size() + s.size() > kClipboardTextSize) {
            // A line cut at the size limit sets the flag in the closing line, and read_part_text
            // refuses a text whose flag is not 0.
            overflow = 1;
            out.append(s, 0, kClipboardTextSize - out.size());
            return;
        }
        out += s;
    };
    add(platform::format_c(kClipboardHeader, p.part_version, p.block_count(), static_cast<int>(p.slot_pairs.size())) +
        "\n");
    // The closing entry is written as well, so the text has one p> line more than the block count
    // in its header.
    for (const part_block& b : p.blocks) {
        std::string line = "p>";
        for (const std::int32_t v : b) {
            line += platform::format_c("%d ", v);
        }
        add(line + "\n");
    }
    // Lists in lines of a fixed number of values; a full line opens the next one.
    const auto list = [&](const char* head, std::size_t count, std::size_t per_line, auto&& item) {
        std::string line = head;
        for (std::size_t i = 0; i < count; ++i) {
            line += item(i);
            if ((i + 1) % per_line == 0) {
                add(line + "\n");
                line = head;
            }
        }
        // The line still open is written even when it holds no value: 11 integers give a full line
        // and a bare "i>", and an empty list gives just the bare head. The reader takes a bare
        // head as zero values.
        add(line + "\n");
    };
    list("i>", p.ints.size(), 11, [&](std::size_t i) { return platform::format_c("%d ", p.ints[i]); });
    // Floats travel with three decimals, so 0.12345 is pasted as 0.123.
    list("f>", p.floats.size(), 6,
         [&](std::size_t i) { return platform::format_c("%.3f ", static_cast<double>(p.floats[i])); });
    for (const text_value& t : p.texts) {
        // A text's line ends where the next line of the part begins, whatever it holds.
        add("t>" + platform::one_line_text(text_value_string(t)) + "\n");
    }
    for (std::size_t c = 0; c < p.connections.size(); ++c) {
        const connection_row& con = p.connections[c];
        std::string line = platform::format_c("w>%d %d %d %d %d ", con.source_row, con.source_pin, con.dest_row,
                                              con.dest_pin, con.route_points);
        for (const std::int32_t v : p.routes[c]) {
            line += platform::format_c("%d ", v);
        }
        add(line + "\n");
    }
    list("r>", p.slot_pairs.size(), 6, [&](std::size_t i) {
        return platform::format_c("%d %.3f ", p.slot_pairs[i].first, static_cast<double>(p.slot_pairs[i].second));
    });
    for (int row = 0; row < kMaxBlocks; ++row) {
        // Only rows that went into the part get a c> line. The paste needs this map to find the
        // variable that a pin block refers to by its old row.
        if (p.row_map[static_cast<std::size_t>(row)] != -1) {
            add(platform::format_c("c>%d %d\n", row, p.row_map[static_cast<std::size_t>(row)]));
        }
    }
    if (out.size() + p.text_lines.size() < kClipboardTextSize) {
        out += p.text_lines;
    }
    // The count is the text's length before this line is appended. With 800 bytes before it, the
    // line reads "E>Flag =0 800", 13 characters, and the whole text is 800 + 13 + 1 = 814 bytes;
    // the reader checks this sum to detect a shortened or changed text.
    out += platform::format_c("E>Flag =%d %d\n", overflow, static_cast<int>(out.size()));
    return out;
}

int EngineeringClipboard::copy_part_to_clipboard(ClipboardText& clipboard) {
    return clipboard.set_text(format_part_text()) ? 0 : 1;
}

// Returns 1 when the text reached the clipboard and 0 otherwise, the reverse of
// copy_part_to_clipboard. Marked texts alone are not copied: without a block in the part, the
// clipboard is left as it is.
int EngineeringClipboard::copy_marked_part(ClipboardText& clipboard, const std::vector<int>& marked_texts, int x0,
                                           int y0) {
    reset_clipboard_part();
    for (int row = 0; row < m_.tables.block_count; ++row) {
        if (is_block_marked(row)) {
            add_block_to_part(row, x0, y0);
        }
    }
    collect_text_params(marked_texts, x0, y0);
    if (part_->block_count() == 0) {
        return 0;
    }
    add_connections_to_part();
    return copy_part_to_clipboard(clipboard) == 0 ? 1 : 0;
}

int EngineeringClipboard::paste_part_from_clipboard(ClipboardText& clipboard) {
    const std::optional<std::string> text = clipboard.get_text();
    if (!text || text->size() > kClipboardTextSize) {
        return 1;
    }
    return read_part_text(*text);
}

// Returns 0 and replaces the current part when the text passes every check, or returns 1 and
// leaves the current part alone. Types and free space are not judged here but when the blocks are
// inserted.
int EngineeringClipboard::read_part_text(std::string_view text) {
    if (text.size() > kClipboardTextSize) {
        return 1;
    }
    // Check pass: the lines, the header and the closing E> line with its count.
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::size_t length = (end == std::string_view::npos ? text.size() : end + 1) - pos;
        // An overlong line stops the split with pos short of the end, and the check of the closing
        // line below then refuses the text.
        if (length > kClipboardLineSize) {
            break;
        }
        std::string_view line = text.substr(pos, end == std::string_view::npos ? length : length - 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        pos += length;
    }
    int version = 0, n_blocks = 0, n_pairs = 0;
    if (lines.size() < 2 || !scan_header(lines.front(), version, n_blocks, n_pairs)) {
        return 1;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The read pass takes line[0] and everything from the third character on without asking
        // again, so shorter lines must be refused here.
        if (lines[i].size() < 2 || lines[i][1] != '>') {
            return 1;
        }
    }
    int flag = 0, count = 0;
    const std::string_view last = lines.back();
    if (!scan_end(last, flag, count) || flag != 0 || count < 0 ||
        text.size() != static_cast<std::size_t>(count) + last.size() + 1 || pos != text.size()) {
        return 1;
    }
    if (n_blocks < 0 || n_blocks > kMaxBlocks || n_pairs < 0 || n_pairs > kPartSlotPairs) {
        return 1;
    }

    // Read pass into a fresh part: every count and index bounded by the part's capacities.
    auto p = std::make_unique<ClipboardPart>();
    p->part_version = version;
    // A fresh part starts with a closing entry of its own, which add_block_to_part relies on. Here
    // it has to go, because the text brings its closing entry as the last p> line.
    p->blocks.clear();
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        Numbers n(line.substr(2));
        switch (line[0]) {
        case 'p': {
            // Lets n_blocks + 1 lines through: with 2 blocks announced, the third p> line is the
            // closing entry and a fourth is refused.
            if (static_cast<int>(p->blocks.size()) > n_blocks) {
                return 1;
            }
            part_block b{};
            for (auto& v : b) {
                const auto x = n.next_int();
                if (!x) {
                    return 1;
                }
                v = *x;
            }
            if (!within_bound(b[0], kMaxSheetCoordinate) || !within_bound(b[1], kMaxSheetCoordinate)) {
                return 1;
            }
            p->blocks.push_back(b);
            break;
        }
        case 'i':
            for (int k = 0; k < 11; ++k) {
                // The word is fetched first and parsed separately, so that the end of the line
                // ends the list while a word that is no number refuses the whole text.
                const auto t = n.next();
                if (!t) {
                    break;
                }
                const auto v = platform::parse_int<std::int32_t>(*t);
                if (!v || static_cast<int>(p->ints.size()) >= kMaxPartInts) {
                    return 1;
                }
                p->ints.push_back(*v);
            }
            break;
        case 'f':
            for (int k = 0; k < 6; ++k) {
                const auto t = n.next();
                if (!t) {
                    break;
                }
                const auto v = Numbers(*t).next_float();
                if (!v || static_cast<int>(p->floats.size()) >= kMaxPartFloats) {
                    return 1;
                }
                p->floats.push_back(*v);
            }
            break;
        case 't': {
            if (static_cast<int>(p->texts.size()) >= kMaxPartTexts) {
                return 1;
            }
            text_value t{};
            put_text(t, line.substr(2, kTextSize));
            p->texts.push_back(t);
            break;
        }
        case 'w': {
            if (static_cast<int>(p->connections.size()) >= kPartConnections) {
                return 1;
            }
            // The first 5 numbers are the connection's ends and its route point count; the other 7
            // are the route.
            std::array<std::int32_t, 12> v{};
            for (auto& x : v) {
                const auto y = n.next_int();
                if (!y) {
                    return 1;
                }
                x = *y;
            }
            p->connections.push_back({v[0], v[1], v[2], v[3], v[4]});
            route_row route{};
            std::copy(v.begin() + 5, v.end(), route.begin());
            if (std::any_of(route.begin(), route.end(),
                            [](std::int32_t r) { return !within_bound(r, kMaxRouteOffset); })) {
                return 1;
            }
            p->routes.push_back(route);
            break;
        }
        case 'r':
            for (int k = 0; k < 6; ++k) {
                const auto a = n.next();
                if (!a) {
                    break;
                }
                const auto slot_int = platform::parse_int<std::int32_t>(*a);
                const auto slot_float = n.next_float();
                if (!slot_int || !slot_float || static_cast<int>(p->slot_pairs.size()) >= kPartSlotPairs) {
                    return 1;
                }
                p->slot_pairs.emplace_back(*slot_int, *slot_float);
            }
            break;
        case 'c': {
            const auto a = n.next_int();
            const auto b = n.next_int();
            if (!a || !b) {
                // A c> line without two numbers ends the read pass, since the loop condition fails
                // from here on. What has been read so far still has to pass the checks below.
                i = lines.size();
                break;
            }
            // Both numbers are used as indices later: the first is a row of the table copied from,
            // the second a block of this part.
            if (*a < 0 || *a >= kMaxBlocks || *b < 0 || *b >= n_blocks) {
                return 1;
            }
            p->row_map[static_cast<std::size_t>(*a)] = *b;
            break;
        }
        case 'T': {
            // The position as the text's reader will take it.
            int x = 0, y = 0;
            const int read = scan_numbers(std::string(line.substr(2)).c_str(), "%d %d", &x, &y);
            if (read == kNumberOutOfRange || (read == 2 && (!within_bound(x, kMaxSheetCoordinate) ||
                                                            !within_bound(y, kMaxSheetCoordinate)))) {
                return 1;
            }
            if (p->text_lines.size() + line.size() + 1 > kTextLinesSize) {
                return 1;
            }
            p->text_lines.append(line).append("\n");
            break;
        }
        default:
            break;
        }
    }
    // The part must hang together: the announced counts, list positions inside the lists,
    // connections between part blocks.
    if (static_cast<int>(p->blocks.size()) != n_blocks + 1 || static_cast<int>(p->slot_pairs.size()) != n_pairs) {
        return 1;
    }
    const part_block& closing = p->blocks.back();
    if (closing[3] != static_cast<int>(p->ints.size()) || closing[4] != static_cast<int>(p->floats.size()) ||
        closing[5] != static_cast<int>(p->texts.size())) {
        return 1;
    }
    for (int b = 0; b < n_blocks; ++b) {
        const part_block& pb = p->blocks[static_cast<std::size_t>(b)];
        // A position equal to the list size is valid, because a last block without such values
        // starts at the end of the list. Whether enough values follow is checked in
        // insert_part_block, where the type's counts are at hand.
        if (pb[2] < 0 || pb[2] >= kTypeSlots || pb[3] < 0 || pb[3] > closing[3] || pb[4] < 0 ||
            pb[4] > closing[4] || pb[5] < 0 || pb[5] > closing[5]) {
            return 1;
        }
        // A number the file cannot keep would be pasted as it is when no block has it, and
        // lost with the block's wires at the next save.
        if (!is_file_block_number(pb[6])) {
            return 1;
        }
    }
    for (const connection_row& c : p->connections) {
        if (c.source_row < 0 || c.source_row >= n_blocks || c.dest_row < 0 || c.dest_row >= n_blocks) {
            return 1;
        }
    }
    part_ = std::move(p);
    return 0;
}

// Writes block i of the part into row r and returns part_inserted, part_done once i is past the
// last block, or the reason for a refusal. Blocks have to be inserted in ascending order from 0,
// because the value slot pairs are handed out in sequence and only i == 0 starts that sequence
// again.
int EngineeringClipboard::insert_part_block(int i, int r, int dy) {
    auto& t = m_.tables;
    auto& p = *part_;
    if (p.block_count() == 0) {
        return part_refused;
    }
    // Parts are taken only from the same operating version, because their blocks name types by
    // index and carry values in the layout of that version.
    if (p.part_version != m_.versions.get_operating_version()) {
        warn(4027, std::string(platform::load_string(m_.language, 4021)));
        return part_refused;
    }
    if (i < 0 || i >= p.block_count()) {
        return part_done;
    }
    // The last row of the table is kept free, so the highest row a paste can fill is kMaxBlocks -
    // 2.
    if (r >= kMaxBlocks - 1 || r < 0) {
        return part_blocks_full;
    }
    if (i == 0) {
        slot_reader_ = 0;
    }
    const part_block& pb = p.blocks[static_cast<std::size_t>(i)];
    const int type_index = pb[2];
    if (type_index < 0 || type_index >= m_.types.type_count()) {
        return part_refused;
    }
    const type_descriptor& d = t.type_descriptor_table[static_cast<std::size_t>(type_index)];
    // The part's lists must hold what the type needs from the block's positions on.
    if (pb[3] + d.n_int > static_cast<int>(p.ints.size()) || pb[4] + d.n_float > static_cast<int>(p.floats.size()) ||
        pb[5] + d.n_text > static_cast<int>(p.texts.size())) {
        return part_refused;
    }
    block_row next = t.next_pool_offsets(r);
    // One entry of each pool has to stay free. With 5 integers to add, an offset of kIntPoolSize -
    // 5 is refused and kIntPoolSize - 6 is accepted. The three pool checks come before the first
    // write to the tables.
    if (next.int_offset + d.n_int >= kIntPoolSize) {
        return part_ints_full;
    }
    if (next.float_offset + d.n_float >= kFloatPoolSize) {
        return part_floats_full;
    }
    if (next.text_offset + d.n_text >= kTextPoolSize) {
        return part_texts_full;
    }
    next.x = pb[0];
    next.y = pb[1] + dy;
    next.type_index = type_index;
    next.block_number = pb[6];
    next.sample_code = pb[7];
    next.value_slot = pb[9];
    // The row keeps the sheet id it already has; it must be read before the row is overwritten
    // below.
    next.sheet_id = t.row(r).sheet_id;
    const int type = m_.types.get_block_type_of_index(type_index);
    auto& slots = m_.records.value_slots;
    // From here on a refusal leaves row r written but not counted, since insert_part_blocks raises
    // block_count only after part_inserted.
    t.row(r) = next;
    if (uses_value_slot(type)) {
        const int slot = slots.allocate_value_slot();
        if (slot < 0) {
            t.row(r).value_slot = -2;
            slots.assign_value_slots(t, m_.types);
            return part_no_value_slot;
        }
        // The slot number that came with the part belongs to the engineering copied from, so the
        // block gets a newly allocated one and only the slot's two values are carried over.
        t.row(r).value_slot = slot;
        if (slot_reader_ < p.slot_pairs.size()) {
            slots.set_slot_int(slot, p.slot_pairs[slot_reader_].first);
            slots.set_slot_float(slot, p.slot_pairs[slot_reader_].second);
            ++slot_reader_;
        }
    }
    if (is_vuser_block(type) && slots.increment_vuser_count() == 0) {
        slots.count_vuser_blocks(t, m_.types);
        return part_too_many_vuser;
    }
    for (int k = 0; k < d.n_int; ++k) {
        t.int_value(r, k) = p.ints[static_cast<std::size_t>(pb[3] + k)];
    }
    for (int k = 0; k < d.n_float; ++k) {
        t.float_value(r, k) = p.floats[static_cast<std::size_t>(pb[4] + k)];
    }
    for (int k = 0; k < d.n_text; ++k) {
        t.text(r, k) = p.texts[static_cast<std::size_t>(pb[5] + k)];
    }
    // A pin block keeps its variable only when that one came along.
    if ((type == kTypeXPin || type == kTypeDPin) && d.n_int > 0) {
        // The first integer of a pin block is the variable's row plus 1, with 0 for none. A
        // reference of 13 means old row 12; if row_map puts that row at part index 2, the value
        // becomes 3. It still counts from the start of the part, and offset_pin_references later
        // adds the first new row.
        const int ref = t.int_value(r, 0);
        int mapped = 0;
        if (ref > 0 && ref <= kMaxBlocks) {
            const int target = p.row_map[static_cast<std::size_t>(ref - 1)];
            if (target >= 0 && target < p.block_count()) {
                const int target_type =
                    m_.types.get_block_type_of_index(p.blocks[static_cast<std::size_t>(target)][2]);
                if (target_type == kTypeYVar || target_type == kTypeZVar) {
                    mapped = target + 1;
                }
            }
        }
        t.int_value(r, 0) = mapped;
    }
    return part_inserted;
}

// Inserts blocks until insert_part_block returns something other than part_inserted, so success is
// part_done. row_count and block_count grow together with each block, and on a refusal both still
// include the blocks already inserted; insert_part sets the table back.
int EngineeringClipboard::insert_part_blocks(int& row_count, int dy) {
    int result = part_inserted;
    for (int i = 0;; ++i) {
        result = insert_part_block(i, row_count, dy);
        if (result != part_inserted) {
            break;
        }
        ++row_count;
        m_.tables.block_count = row_count;
    }
    // The check needs the new rows in the table, so it runs after the loop, and its result
    // replaces the loop's. Exactly 100 % still passes, and without a memory_percent function there
    // is no check.
    if (memory_percent) {
        const double percent = memory_percent();
        if (percent > 100.0) {
            warn(126, platform::format_c("%s=%.1f%%", std::string(platform::load_string(m_.language, 70)).c_str(),
                                         percent));
            return part_memory_full;
        }
    }
    return result;
}

// Adds the part's connections, shifted to the new rows: part index 2 with first_new_row 40 becomes
// row 42. Returns 0 even when some were left out with a warning; only a full connection table
// makes the paste fail.
int EngineeringClipboard::insert_part_connections(int first_new_row) {
    auto& t = m_.tables;
    const auto& p = *part_;
    if (p.part_version != m_.versions.get_operating_version()) {
        return 0;
    }
    // The wiring rules of the sheet: an output into an input of its signal kind, and one
    // source per input. A connection that breaks them stays out, and the box says which.
    std::string dropped;
    int dropped_count = 0;
    const int first_connection = t.connection_count;
    for (std::size_t c = 0; c < p.connections.size(); ++c) {
        if (t.connection_count >= kPartConnections) {
            return part_memory_full;
        }
        connection_row con = p.connections[c];
        con.source_row += first_new_row;
        con.dest_row += first_new_row;
        const PinKind from = pin_kind(t.descriptor_of_row(con.source_row), con.source_pin);
        const PinKind to = pin_kind(t.descriptor_of_row(con.dest_row), con.dest_pin);
        const bool fits = pins_match(from, to);
        bool taken = false;
        // The search covers only the connections added by this call, because the inputs concerned
        // belong to rows that have just been created.
        for (int k = first_connection; fits && k < t.connection_count && !taken; ++k) {
            taken = t.connection(k).dest_row == con.dest_row && t.connection(k).dest_pin == con.dest_pin;
        }
        if (!fits || taken) {
            // The first few name their blocks; a text full of bad connections stays one box.
            if (++dropped_count <= kNamedDroppedConnections) {
                dropped += (dropped.empty() ? "" : "\n") +
                           platform::format_string(m_.language, 158, t.row(con.source_row).block_number,
                                                   t.row(con.dest_row).block_number);
                // The sheet's wiring refusals; other ends (no such pin, not an output into an
                // input) have no text of their own.
                const bool out_to_in = (from == PinKind::analog_out || from == PinKind::digital_out) &&
                                       (to == PinKind::analog_in || to == PinKind::digital_in);
                const int reason = taken ? 4072 : out_to_in ? 4071 : 0;
                if (reason != 0) {
                    dropped += ": " + std::string(platform::load_string(m_.language, reason));
                }
            }
            continue;
        }
        t.connection(t.connection_count) = con;
        t.route_table[static_cast<std::size_t>(t.connection_count)] = p.routes[c];
        ++t.connection_count;
    }
    if (dropped_count > kNamedDroppedConnections) {
        // The number is the total, not the rest: 14 refused connections give ten named lines and
        // "... (14)".
        dropped += platform::format_c("\n... (%d)", dropped_count);
    }
    if (dropped_count > 0) {
        warn(152, dropped);
    }
    return 0;
}

void EngineeringClipboard::parse_text_params() {
    std::string_view lines = part_->text_lines;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        if (line.size() >= 2) {
            line.remove_prefix(2);
        }
        // The T> head is replaced by the one the text reader expects, so "T>5 7 abc" becomes
        // "TXT=5 7 abc". The limit of 120 characters includes the new head.
        m_.records.texts.read_text_object_line(("TXT=" + std::string(line)).substr(0, 120));
    }
}

// Returns the first new row, -1 when the clipboard holds no readable part, or the code of the
// refusal. paste_part tells failure from a row by the sign, so refusal codes have to stay
// negative. The references of pin blocks are still relative to the part on return.
int EngineeringClipboard::insert_part(ClipboardText& clipboard, int dy) {
    if (paste_part_from_clipboard(clipboard) != 0) {
        return -1;
    }
    auto& t = m_.tables;
    auto& slots = m_.records.value_slots;
    auto edit = m_.project.begin_edit();
    const int first = t.block_count;
    const int connections = t.connection_count;
    const int texts = m_.records.texts.text_count();
    // Slots and the VUSER count are saved before the first block goes in, because discard goes
    // back to exactly this state.
    slots.backup_value_slots();
    slots.commit_vuser_count();
    // A part that does not fit is taken out by hand: this also works without project
    // memory, and the VUSER count goes back to what was committed.
    const auto discard = [&] {
        edit.keep();
        t.block_count = first;
        t.connection_count = connections;
        slots.restore_value_slots();
        slots.restore_vuser_count();
        while (m_.records.texts.text_count() > texts) {
            m_.records.texts.delete_text(m_.records.texts.text_count() - 1);
        }
    };
    int rows = first;
    const int result = insert_part_blocks(rows, dy);
    if (result != part_done) {
        discard();
        return result;
    }
    if (insert_part_connections(first) != 0) {
        discard();
        return part_memory_full;
    }
    m_.records.texts.mark_text_count();
    parse_text_params();
    slots.commit_vuser_count();
    // Marking the engineering modified is the caller's, once the part is placed.
    edit.keep();
    return first;
}

// Shifts the variable references of the pin blocks from row first on. 0 means no variable and
// stays 0. It has to run exactly once per paste, since a second run would shift the references
// again.
void offset_pin_references(Model& m, int first, int offset) {
    auto& t = m.tables;
    for (int r = first; r < t.block_count; ++r) {
        const int type = m.types.get_block_type_of_index(t.row(r).type_index);
        if ((type == kTypeXPin || type == kTypeDPin) && t.descriptor_of_row(r).n_int > 0 && t.int_value(r, 0) != 0) {
            t.int_value(r, 0) += offset;
        }
    }
}

// Does the whole paste: inserts the part, makes its references and block numbers fit the
// engineering, and leaves the new blocks as the only marked ones. Returns the first new row, or
// the negative code from insert_part with nothing renumbered or marked.
int EngineeringClipboard::paste_part(ClipboardText& clipboard, int dy) {
    const int first = insert_part(clipboard, dy);
    if (first < 0) {
        return first;
    }
    auto& t = m_.tables;
    // Part references count from 1 at the start of the part, so the offset equals the first new
    // row: with first 40, a reference of 3 becomes 43, which is row 42.
    offset_pin_references(m_, first, first);
    // The index is built while the new rows still carry the numbers from the part, and the
    // references are renumbered only after the loop has given out the final numbers. Keep this
    // order.
    m_.services.build_block_number_index_range(first, t.block_count);
    for (int r = first; r < t.block_count; ++r) {
        const int type = m_.types.get_block_type_of_index(t.row(r).type_index);
        // A taken number gives way to the first free one of the type's ranges.
        if (!is_fixed_block_type(type)) {
            const auto [number, last] = m_.services.first_free_number(type, t.row(r).block_number, r);
            (void)last;
            // Without a free number the block keeps the one it came with.
            if (number >= 0) {
                t.row(r).block_number = number;
            }
        }
    }
    m_.services.renumber_block_references_range(first, t.block_count);
    m_.project.set_project_modified(1);
    clear_marks();
    for (int r = first; r < t.block_count; ++r) {
        set_block_marked(r, true);
    }
    return first;
}

// Keeps one block's values for paste_parameter_set. A row outside the table leaves the set copied
// earlier in place.
void EngineeringClipboard::copy_parameter_set(int row) {
    const auto& t = m_.tables;
    if (row < 0 || row >= t.block_count) {
        return;
    }
    const type_descriptor& d = t.descriptor_of_row(row);
    set_valid_ = true;
    set_number_ = t.row(row).block_number;
    set_type_index_ = t.row(row).type_index;
    set_version_ = m_.versions.get_operating_version();
    set_ints_.clear();
    set_floats_.clear();
    set_texts_.clear();
    for (int i = 0; i < d.n_int; ++i) {
        set_ints_.push_back(t.int_value(row, i));
    }
    for (int i = 0; i < d.n_float; ++i) {
        set_floats_.push_back(m_.tables.float_value_pool[static_cast<std::size_t>(t.row(row).float_offset + i)]);
    }
    for (int i = 0; i < d.n_text; ++i) {
        set_texts_.push_back(t.text(row, i));
    }
}

bool EngineeringClipboard::can_paste_parameter_set(int row) const {
    const auto& t = m_.tables;
    // The type is compared by its index, which is only meaningful within one operating version, so
    // the version has to match as well.
    return set_valid_ && row >= 0 && row < t.block_count && t.row(row).type_index == set_type_index_ &&
           set_version_ == m_.versions.get_operating_version();
}

bool EngineeringClipboard::paste_parameter_set(int row) {
    if (!can_paste_parameter_set(row)) {
        return false;
    }
    auto& t = m_.tables;
    const type_descriptor& d = t.descriptor_of_row(row);
    // The counts are compared before the first write, so a row gets either the whole set or
    // nothing. Only values are replaced; position, block number and connections stay as they are.
    if (static_cast<int>(set_ints_.size()) != d.n_int || static_cast<int>(set_floats_.size()) != d.n_float ||
        static_cast<int>(set_texts_.size()) != d.n_text) {
        return false;
    }
    for (int i = 0; i < d.n_int; ++i) {
        t.int_value(row, i) = set_ints_[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < d.n_float; ++i) {
        t.float_value(row, i) = set_floats_[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < d.n_text; ++i) {
        t.text(row, i) = set_texts_[static_cast<std::size_t>(i)];
    }
    return true;
}

// Finds the block that feeds the first input of the row and returns its block number, or 0 without
// a source, in which case the other results are untouched.
int EngineeringClipboard::find_net_by_name(int row, int& pin, std::string& name, std::string& pin_text) {
    const EngineeringTables& t = m_.tables;
    int connection = -1;
    for (int c = 0; c < t.connection_count; ++c) {
        if (t.connection(c).dest_row == row && t.connection(c).dest_pin == kFirstPin) {
            connection = c;
            break;
        }
    }
    if (connection < 0) {
        return 0;
    }
    int source_pin = 0;
    const int source = m_.services.find_chain_source(connection, source_pin);
    // A chain that comes back to itself has no source either.
    if (source < 0) {
        return 0;
    }
    const block_row& src = t.row(source);
    const type_descriptor& d = t.descriptor_of_row(source);
    if (d.n_text > 0) {
        const text_value& text = t.text(source, 0);
        // The length is bounded by the array, so a text that fills it without a final zero is read
        // correctly too.
        name.assign(text.data(), strnlen(text.data(), text.size()));
    } else {
        name = " ";
    }
    pin_text = format_pin_reference(m_, src.type_index, source_pin);
    // Output pins count from kFirstPin, analog ones first. pin becomes the position within its own
    // kind: with 2 analog outputs, source pin kFirstPin + 2 gives 3, and 3 - 2 = 1 is the first
    // digital output.
    pin = source_pin - (kFirstPin - 1);
    if (pin > d.analog_out) {
        pin -= d.analog_out;
    }
    return src.block_number;
}

// In mode 4 index names a text object, otherwise a table row. An index that does not exist leaves
// the results and the view alone. A text object does not change the current block row or
// type_index.
void EngineeringClipboard::go_to_block(int index, int& x, int& y, int& type_index, int mode) {
    SheetHooks& h = m_.hooks.sheet;
    if (mode == 4) {
        int tx = 0, ty = 0;
        if (!h.text_object_position(index, tx, ty)) {
            return;
        }
        int width = 0, height = 0;
        h.sheet_client_size(width, height);
        // The cursor is kept in the upper left part of the window: at a client width of 800, a
        // text at 1000 puts it at 402 instead of 1002.
        h.set_mouse_cursor(std::clamp(tx + 2, 0, width / 2 + 2), std::clamp(ty + 2, 0, height / 2 + 2));
        x = tx;
        y = ty;
        h.scroll_view_to(x, y);
        return;
    }
    EngineeringTables& t = m_.tables;
    if (index < 0 || index >= t.block_count) {
        return;
    }
    t.current_block_row = index;
    x = t.row(index).x;
    y = t.row(index).y;
    type_index = t.row(index).type_index;
    for (const int command : {14, 554, 1}) {
        m_.hooks.window.enable_command(command, true);
    }
    if (mode == 0 || mode == 1) {
        h.collect_net_partners(index);
    }
    h.scroll_view_to(x, y);
}

int EngineeringClipboard::go_to_block_number(int number, int& x, int& y) {
    const int row = find_row_for_go_to(number);
    if (row < 0) {
        return -1;
    }
    int type_index = 0;
    // Mode 3 selects and shows the block without collecting its net partners, which only modes 0
    // and 1 do.
    go_to_block(row, x, y, type_index, 3);
    return 0;
}

int EngineeringClipboard::find_row_for_go_to(int number) const {
    // The service counts rows from 1, so its 0 for an unknown number becomes -1 here, which
    // go_to_block_number takes as not found.
    return m_.services.find_row_by_number(number) - 1;
}

} // namespace zm::model
