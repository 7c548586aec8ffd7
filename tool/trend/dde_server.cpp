/*
 * Answers the trend program's conversations from the tool's model. A request runs from on_request
 * through request_texts to item_text, which picks the text by the item's kind; a poke runs from
 * on_poke to dde_poke_value, which writes into the tables or the trend definitions. Two orders
 * matter: an input-list request fills input_names_, which later input-name requests read, and a
 * conversation must have read a trend item before its trend pokes are taken.
 */
#include "tool/trend/dde_server.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "include/zb84_blockserver.h"
#include "platform/dde/endpoint.h"
#include "platform/os/numbers.h"
#include "tool/model/model.h"
#include "tool/model/param_check.h"
#include "tool/model/scan_numbers.h"
#include "tool/trend/trend_items.h"

namespace zm::trend {

using platform::format_c;
namespace dde = platform::dde;

namespace {

constexpr std::size_t kItemChars = 19;
constexpr std::size_t kPokeChars = 255;
constexpr std::size_t kInputNameChars = 33;
constexpr int kFloatsPerAnswer = 40;
constexpr std::size_t kFloatAnswerChars = 240;
// A request of block values goes on this many values further while the block has them.
constexpr int kFurtherStep = 22;

// The numbers are the middle field of an item name: "b5x1x3" asks for float 3 of block 5. Their
// order counts, since range checks treat kInt to kText as block values, which can be poked and
// continued, and kInt to kInputList as the kinds that need an existing block.
enum ItemKind {
    kInt = 0,
    kFloat = 1,
    kText = 2,
    kInputList = 3,
    kInputName = 4,
    kTrendItem = 5,
    kTrendList = 6
};

} // namespace

std::optional<DdeItem> parse_dde_item(std::string_view name) {
    const std::string s(name.substr(0, kItemChars));
    DdeItem item;
    if (model::scan_numbers(s.c_str(), "b%dx%dx%d", &item.block, &item.kind, &item.index) != 3 &&
        model::scan_numbers(s.c_str(), "bl%dx%dx%d", &item.block, &item.kind, &item.index) != 3) {
        return std::nullopt;
    }
    if (item.block < 1) {
        return std::nullopt;
    }
    return item;
}

ToolDdeServer::ToolDdeServer(DdeServerServices services)
    : s_(std::move(services)), server_(*this, kApplication, kTopic, kMaxConversations) {}

ToolDdeServer::~ToolDdeServer() {
    const char* named = std::getenv(dde::kEndpointVariable);
    // The variable is removed only while it still holds this server's endpoint; a value set since
    // by something else stays.
    if (named != nullptr && !server_.endpoint().empty() && server_.endpoint() == named) {
        ::unsetenv(dde::kEndpointVariable);
    }
}

bool ToolDdeServer::dde_enable_initiate(platform::OsError* error) {
    if (server_.endpoint().empty()) {
        // The process id keeps the endpoints of two tools running at once apart. A failed listen
        // returns before the variable is set or the server armed; later calls find the endpoint in
        // place and only arm again.
        const auto path = dde::endpoint_path("ZMTOOL-" + std::to_string(::getpid()), error);
        if (!path || !server_.listen(*path, error)) {
            return false;
        }
        ::setenv(dde::kEndpointVariable, path->c_str(), 1);
    }
    server_.arm();
    return true;
}

std::string ToolDdeServer::item_text(const DdeItem& item) {
    model::Model& m = s_.model;
    if (item.kind == kTrendItem) {
        const LinkInfo link{m.link.get_link_line_number(), m.link.get_link_baud(), m.link.get_link_address(),
                            m.language, m.settings.values().modbus_protocol};
        return dde_trend_item(m.records.trends, link, item.index);
    }
    if (item.kind == kTrendList) {
        return dde_trend_list(m.records.trends);
    }
    if (item.kind == kInputName) {
        // The index counts from 0 here, while block values count from 1. Index kTrendInputs passes
        // because the array has one entry more; input_list never fills that one, so it answers
        // "-NC-".
        if (item.index < 0 || item.index > kTrendInputs) {
            return "--";
        }
        const std::string& entry = input_names_[static_cast<std::size_t>(item.index)];
        // The first character is a marker and is dropped: "=NC" answers "NC", and a lone marker
        // answers "-NN-".
        return entry.empty() ? "-NC-" : entry.size() == 1 ? "-NN-" : entry.substr(1);
    }
    const int row_1 = m.services.find_row_by_number(item.block);
    if (row_1 == 0 || item.kind < kInt || item.kind > kInputList) {
        return "--";
    }
    const int row = row_1 - 1;
    const auto& t = m.tables;
    const auto& d = t.descriptor_of_row(row);
    switch (item.kind) {
    case kInt:
        return item.index >= 1 && item.index <= d.n_int ? format_c("%d", t.int_value(row, item.index - 1))
                                                        : "";
    case kFloat: {
        std::string out;
        // The test against n_float comes before the addition, so an index near INT_MAX ends the
        // loop before the sum could overflow. An index outside the block leaves the text empty.
        for (int i = item.index; i >= 1 && i <= d.n_float && i < item.index + kFloatsPerAnswer; ++i) {
            out += model::format_float_7(
                t.float_value_pool[static_cast<std::size_t>(t.row(row).float_offset + i - 1)]);
            out += ';';
            if (out.size() > kFloatAnswerChars)
                break;
        }
        return out;
    }
    case kText: {
        if (item.index < 1 || item.index > d.n_text)
            return "";
        const auto& text = t.text(row, item.index - 1);
        return std::string(text.data(), ::strnlen(text.data(), text.size()));
    }
    default:
        return input_list(row);
    }
}

// Answers kTrendInputs numbers, each followed by a semicolon: the connection feeding that input,
// counted from 1, or 0 for none. Connection index 4 ending on pin kFirstPin + 2 puts "5;" in third
// place. When several connections end on one input, the last one in the table counts.
std::string ToolDdeServer::input_list(int row) {
    model::Model& m = s_.model;
    const auto& t = m.tables;
    if (m.types.get_block_type_of_index(t.row(row).type_index) != model::kTypeTrendBlock) {
        return "--";
    }
    input_names_ = {};
    std::array<int, kTrendInputs> feeding{};
    // input_name selects the source block's type while it looks up an output name; the selection
    // found here is put back after the loop.
    m.types.save_selected_block_type();
    const int count = std::clamp(t.connection_count, 0, model::kMaxConnections);
    for (int c = 0; c < count; ++c) {
        const auto& con = t.connection(c);
        const int input = con.dest_pin - model::kFirstPin;
        if (con.dest_row != row || input < 0 || input >= kTrendInputs) {
            continue;
        }
        feeding[static_cast<std::size_t>(input)] = c + 1;
        input_names_[static_cast<std::size_t>(input)] = input_name(row, c).substr(0, kInputNameChars);
    }
    m.types.restore_selected_block_type();
    std::string out;
    for (int f : feeding) {
        out += format_c("%d;", f);
    }
    return out;
}

// Prefers the net text; without one it names the source block and its output, such as -B12 "Pump"
// OUT. item_text strips the leading marker.
std::string ToolDdeServer::input_name(int, int connection) {
    model::Model& m = s_.model;
    const auto& t = m.tables;
    std::string net;
    if (m.services.get_net_text_of_row(net, connection) == 1) {
        return net;
    }
    const auto& con = t.connection(connection);
    if (con.source_row < 0 || con.source_row >= t.block_count) {
        return "=NC";
    }
    const auto& source = t.row(con.source_row);
    const auto& d = t.descriptor_of_row(con.source_row);
    std::string name = d.n_text > 0 ? m.services.get_row_name_text(con.source_row + 1) : "--";
    // The short name of the source output: analog outputs come first in the pin list.
    std::string output, long_text;
    const int index = con.source_pin - model::kFirstPin;
    // With 2 analog outputs, pin kFirstPin + 3 gives index 3, a digital output, and 3 - 2 = 1 is
    // its index among the digital ones. An index outside the outputs, or a type that cannot be
    // selected, leaves the output name empty.
    const int kind = index < d.analog_out ? ZB84_ANALOG_OUTPUT : ZB84_DIGITAL_OUTPUT;
    if (index >= 0 && index < d.analog_out + d.digital_out &&
        m.types.select_block_type(m.types.get_block_type_of_index(source.type_index)) == 0) {
        m.types.get_type_value_text(kind, kind == ZB84_ANALOG_OUTPUT ? index : index - d.analog_out, output,
                                    long_text);
    }
    return format_c("-B%d \"%s\" %s", source.block_number, name.c_str(), output.c_str());
}

std::vector<std::string> ToolDdeServer::request_texts(const std::string& name) {
    const auto item = parse_dde_item(name);
    if (!item) {
        return {};
    }
    std::vector<std::string> out;
    const std::string first = item_text(*item);
    out.push_back(first.empty() ? "--" : first);
    if (item->kind < kInt || item->kind > kText) {
        return out;
    }
    const int row_1 = s_.model.services.find_row_by_number(item->block);
    if (row_1 == 0) {
        return out;
    }
    const auto& d = s_.model.tables.descriptor_of_row(row_1 - 1);
    const int count = item->kind == kInt ? d.n_int : item->kind == kFloat ? d.n_float : d.n_text;
    // With 50 values and a start at 1, the limit is 50 - 22 = 28, so parts start at 1, 23 and 45.
    // Float parts can overlap, as one holds up to 40 values.
    DdeItem next = *item;
    // Checked before the step, so that no index the caller sends can step past INT_MAX.
    while (next.index <= count - kFurtherStep) {
        next.index += kFurtherStep;
        if (next.index < 1) {
            break;
        }
        const std::string text = item_text(next);
        out.push_back(text.empty() ? "--" : text);
    }
    return out;
}

bool ToolDdeServer::dde_poke_value(const DdeItem& item, std::string_view data) {
    model::Model& m = s_.model;
    if (item.kind == kTrendItem) {
        if (dde_poke_trend(m.records.trends, item.index, data) != 1) {
            return false;
        }
        m.project.set_project_modified(1);
        return true;
    }
    if (item.index < 1 || item.kind < kInt || item.kind > kText) {
        return false;
    }
    const int row_1 = m.services.find_row_by_number(item.block);
    if (row_1 == 0) {
        return false;
    }
    const int row = row_1 - 1;
    auto& t = m.tables;
    const auto& d = t.descriptor_of_row(row);
    const std::string s(data);
    bool taken = false;
    if (item.kind == kText) {
        if (item.index <= d.n_text) {
            model::put_text(t.text(row, item.index - 1), s);
            taken = true;
        }
    } else if (item.kind == kInt) {
        std::int32_t v = 0;
        if (item.index <= d.n_int && model::scan_numbers(s.c_str(), "%d", &v) == 1) {
            t.int_value(row, item.index - 1) = v;
            taken = true;
        }
    } else {
        if (item.index > d.n_float) {
            return false;
        }
        // One poke can fill consecutive floats. "1.5;2;" at index 3 stores 1.5 in float 3, moves
        // to position 4 and stores 2 in float 4; the semicolon at 5 is the last character, so the
        // loop ends there instead of failing on an empty rest. Values beyond n_float are ignored.
        std::size_t at = 0;
        for (int i = item.index; i <= d.n_float; ++i) {
            float v = 0;
            if (model::scan_numbers(s.c_str() + at, "%f", &v) != 1) {
                // Values stored before the bad one stay.
                if (i > item.index)
                    m.project.set_project_modified(1);
                return false;
            }
            t.float_value(row, i - 1) = v;
            const std::size_t semicolon = s.find(';', at);
            if (semicolon == std::string::npos || semicolon > at + 15 || semicolon + 1 >= s.size()) {
                break;
            }
            at = semicolon + 1;
        }
        taken = true;
    }
    // A value the trend program changed is a change of the engineering: saving must not lose it.
    if (taken) {
        m.project.set_project_modified(1);
    }
    return taken;
}

bool ToolDdeServer::on_request(dde::Server& s, dde::ConversationId c, const std::string& item,
                               std::uint16_t format) {
    if (format != dde::kCfText) {
        return false;
    }
    const auto texts = request_texts(item);
    if (texts.empty()) {
        return false;
    }
    // A trend item of the table read: the conversation's trend pokes count from now on.
    const auto parsed = parse_dde_item(item);
    // Texts came back, so the name parses here too. An index past the table, answered with "ENDE",
    // does not count as a read.
    if (parsed->kind == kTrendItem && parsed->index >= 0 && parsed->index < kTrendItems && !has_read_trends(c)) {
        trend_readers_.push_back(c);
    }
    // All parts carry the requested name, so the receiver can tell them apart only by their order.
    // A failed send drops the rest, and the request still counts as answered.
    for (const auto& text : texts) {
        if (!s.send_data(c, item.substr(0, kItemChars), text, true))
            break;
    }
    return true;
}

bool ToolDdeServer::on_poke(dde::Server&, dde::ConversationId c, const std::string& item,
                            const std::string& data, std::uint16_t format) {
    const auto parsed = parse_dde_item(item);
    if (!parsed || format != dde::kCfText) {
        return false;
    }
    if (parsed->kind == kTrendItem && !has_read_trends(c)) {
        return false;
    }
    std::string_view text = std::string_view(data).substr(0, kPokeChars);
    text = text.substr(0, text.find('\r'));
    return dde_poke_value(*parsed, text);
}

void ToolDdeServer::on_execute(dde::Server&, dde::ConversationId, const std::string& command) {
    const std::string text = command.substr(0, 100);
    if (text.find("EXIT") != std::string::npos) {
        if (s_.exit_program)
            s_.exit_program();
        return;
    }
    box(text, "Server Received Execute Command");
}

bool ToolDdeServer::on_advise(dde::Server&, dde::ConversationId c, const std::string& item,
                              std::uint16_t format, std::uint16_t flags) {
    const auto parsed = parse_dde_item(item);
    if (!parsed) {
        return false;
    }
    if (links_.size() >= static_cast<std::size_t>(kMaxAdviseLinks)) {
        box("Maximum advisories exceeded", "Server");
        return false;
    }
    // One link per block and conversation: "b3x1x1" and "b3x2x4" share key 3, so the second is
    // refused, while another conversation may link block 3 as well.
    const bool linked = std::any_of(links_.begin(), links_.end(), [&](const AdviseLink& l) {
        return l.conversation == c && l.key == parsed->block;
    });
    if (linked) {
        box("Advisory (paste link) already established", "Server");
        return false;
    }
    links_.push_back({c, parsed->block, format,
                      static_cast<std::uint16_t>(flags & (dde::kAdviseAckRequested | dde::kAdviseDeferred))});
    return true;
}

// An empty item ends all the conversation's links; otherwise those for the item's block go,
// whatever its kind and index. False means nothing was removed.
bool ToolDdeServer::on_unadvise(dde::Server&, dde::ConversationId c, const std::string& item) {
    std::optional<DdeItem> parsed;
    if (!item.empty()) {
        parsed = parse_dde_item(item);
        if (!parsed)
            return false;
    }
    const auto before = links_.size();
    std::erase_if(links_, [&](const AdviseLink& l) {
        return l.conversation == c && (!parsed || l.key == parsed->block);
    });
    return links_.size() != before;
}

// Links left behind would go on counting toward kMaxAdviseLinks, and a leftover reader entry would
// let a later conversation with the same id poke trends it had not read.
void ToolDdeServer::on_close(dde::Server&, dde::ConversationId c) {
    std::erase_if(links_, [&](const AdviseLink& l) { return l.conversation == c; });
    std::erase(trend_readers_, c);
}

bool ToolDdeServer::has_read_trends(dde::ConversationId c) const {
    return std::find(trend_readers_.begin(), trend_readers_.end(), c) != trend_readers_.end();
}

void ToolDdeServer::box(const std::string& text, const std::string& caption) {
    s_.model.prompt.ask({caption, text, platform::Buttons::ok, platform::Icon::information});
}

} // namespace zm::trend
