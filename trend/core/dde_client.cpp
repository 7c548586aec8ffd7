/*
 * Runs the program's side of the DDE conversation as a chain of single requests and pokes, one
 * pending at a time. pump() takes messages in, trend_apply_dde_data() stores an answer and asks
 * for the next item, and acknowledge() handles refusals, time-outs and the steps of an upload. A
 * full load fetches the list of defined trends, the definitions, then wiring, title and sources
 * set by set from the highest down. load_counter holds the stage: kLoadStart up to the last
 * definition, then 100 plus the set index, and 0 outside a full load.
 */
#include "trend/core/dde_client.h"

#include <algorithm>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/numbers.h"
#include "platform/os/scan_c.h"

namespace zm::trend {

using platform::format_c;
using platform::scan_c;
namespace dde = platform::dde;

namespace {

constexpr int kPoke = 3, kRequest = 4;
constexpr int kInputs = 19;
constexpr std::size_t kDataChars = 300, kItemChars = 50;

struct Item {
    int block = 0, kind = 0, index = 0;
};

// All three numbers must be there: "b1x5x20" gives block 1, kind 5, index 20. For "bl7x3x1" the
// first pattern stops at the l and the second one reads it.
bool parse_item(const std::string& text, Item* item) {
    const std::string s = text.substr(0, kItemChars);
    return scan_c(s.c_str(), "b%dx%dx%d", &item->block, &item->kind, &item->index) == 3 ||
           scan_c(s.c_str(), "bl%dx%dx%d", &item->block, &item->kind, &item->index) == 3;
}

// The text after "t=", at most `most` characters up to a line end; false without "t=".
bool title_of(const std::string& text, char* out, int most) {
    const std::size_t at = text.find("t=");
    // The reply "ENDE" has no "t=", and this false is what ends the list of definitions.
    if (at == std::string::npos) return false;
    copy_field(out, most, text.c_str() + at + 2);
    return true;
}

} // namespace

void DdeClient::trend_dde_ensure_connection() {
    if (client_.connected()) return;
    std::string endpoint = endpoint_;
    if (endpoint.empty()) {
        const auto from_environment = dde::Client::endpoint_from_environment();
        if (!from_environment) return;
        endpoint = from_environment->string();
    }
    // The tool answers an empty topic.
    client_.connect(endpoint, kToolApplication, "", kDdeTimeoutMs);
    call(hooks.repaint);
}

// Refused while another operation waits, since pending_item_ and deadline_ have room for just one.
bool DdeClient::trend_dde_request(const std::string& item) {
    if (!client_.connected() || pending_ != 0) return false;
    if (!client_.request(item)) return false;
    pending_ = kRequest;
    pending_item_ = item;
    deadline_ = tick_() + kDdeTimeoutMs;
    return true;
}

bool DdeClient::trend_dde_poke(const std::string& item, const std::string& data) {
    if (!client_.connected() || pending_ != 0) return false;
    if (!client_.poke(item, data)) return false;
    pending_ = kPoke;
    pending_item_ = item;
    deadline_ = tick_() + kDdeTimeoutMs;
    return true;
}

void DdeClient::pump() {
    while (client_.connected()) {
        const auto m = client_.receive(0);
        if (!m) break;
        switch (m->kind) {
        case dde::Kind::Data:
            // Cleared before the data is applied, because applying it sends the next request,
            // which would be refused while one is pending.
            if (pending_ == kRequest) pending_ = 0;
            trend_apply_dde_data(m->item.substr(0, kItemChars), m->data.substr(0, kDataChars));
            break;
        case dde::Kind::Ack:
            acknowledge(m->positive(), false);
            break;
        case dde::Kind::Terminate:
            pending_ = 0;
            call(hooks.repaint);
            break;
        default:
            break;
        }
    }
    if (pending_ != 0 && platform::deadline_reached(tick_(), deadline_)) acknowledge(false, true);
    // A connection lost without a Terminate would otherwise leave pending_ set and block the
    // requests of the next one.
    if (!client_.connected()) pending_ = 0;
}

void DdeClient::acknowledge(bool positive, bool timed_out) {
    // Copied, and pending_ freed, before anything is sent: a follow-up overwrites pending_item_
    // and needs the slot empty.
    const int op = pending_;
    const std::string item = pending_item_;
    pending_ = 0;
    Item it;
    const bool trend_item = parse_item(item, &it) && it.kind == 5;
    // A load goes on past what the tool refuses: a trend item past the last one ends the
    // definitions as "ENDE" does, a block it does not hold counts as unwired, an unnamed
    // title or source as none.
    if (!positive && op == kRequest && !timed_out && parse_item(item, &it)) {
        if (it.kind == 5 && load_counter == kLoadStart) {
            trend_apply_dde_data(item, "ENDE");
            return;
        }
        if (it.kind == 3 || it.kind == 2) {
            trend_apply_dde_data(item, it.kind == 2 ? "--" : "");
            return;
        }
        if (it.kind == 4) {
            request_source(tables_.current, it.index + 1);
            return;
        }
    }
    const bool upload = op == kPoke && trend_item && it.block == 1;
    // The tool no longer takes our definitions. Said before the box: its loop runs the
    // program's timers, and an upload they start meanwhile would be refused in a box of its own.
    if (upload && !positive)
        from_tool = false;
    // Time-outs come here too, since silence is not taken as a refusal to skip past: an unanswered
    // poke reads "DDE POKE acknowledge time out".
    if (!positive) {
        const std::string what = op == kPoke ? "POKE " : op == kRequest ? "REQUEST " : " ";
        if (hooks.warning) hooks.warning("DDE " + what + (timed_out ? "acknowledge time out" : "operation failed"));
    }
    // The acknowledgement drives the upload: once "b1x5x7" is taken, item 8 goes out.
    if (upload && positive)
        trend_dde_upload_item(it.index + 1);
}

void DdeClient::start_full_load() {
    load_counter = kLoadStart;
    loading = true;
    trend_dde_ensure_connection();
    trend_dde_request("b1x6x0");
}

void DdeClient::load_set(int set) {
    if (set < 0 || set >= kSets) return;
    tables_.current = set;
    if (tables_.sets[set].bl == 0 || !client_.connected()) {
        clear_stale_windows(tables_);
        call(hooks.repaint);
        return;
    }
    // -1 stands for not read, so no wiring of the set loaded before can pass as this one's. Block
    // 12 then asks for "b12x3x1".
    std::fill(std::begin(inputs_), std::end(inputs_), -1);
    trend_dde_request(format_c("b%dx3x1", tables_.sets[set].bl));
}

void DdeClient::load_next() {
    // Lowered before use, which turns a trend number from 1 into a set index from 0: with trend 3
    // the highest, 103 becomes 102 and set 2 is asked for.
    --load_counter;
    const int set = load_counter % 100;
    if (tables_.sets[set].bl != 0 && (trend_dde_ensure_connection(), client_.connected())) {
        std::fill(std::begin(inputs_), std::end(inputs_), -1);
        trend_dde_request(format_c("b%dx3x1", tables_.sets[set].bl));
        return;
    }
    clear_stale_windows(tables_);
    call(hooks.repaint);
}

void DdeClient::set_done(int) {
    // Looks for a defined trend below the set just done. With trends 2 and 3, set 2 ends at 102
    // and trend 2 is found, so set 1 follows; it ends at 101, trend 1 is not defined, and the load
    // is over.
    int rest = load_counter % 100;
    if (rest > 0) {
        for (int number = 1; number <= rest; ++number) {
            if (tables_.defined[number] != 0) {
                load_next();
                return;
            }
        }
        // 100 tells end_load() that a full load is complete; a single set arrives there with 0 and
        // leaves the list alone.
        load_counter = 100;
        rest = 0;
    }
    end_load();
}

void DdeClient::end_load() {
    if (load_counter == 100) call(hooks.refill_list);
    // The flag falls before the menu hook runs, which copies it into the window.
    loading = false;
    load_counter = 0;
    clear_stale_windows(tables_);
    call(hooks.reload_menu);
    call(hooks.repaint);
    if (pending_upload_) {
        pending_upload_ = false;
        trend_dde_upload_item(0);
    }
}

void DdeClient::request_source(int set, int from) {
    for (int k = from; k < kInputs; ++k) {
        if (inputs_[k] > 0) {
            trend_dde_request(format_c("b%dx4x%d", tables_.sets[set].bl, k));
            return;
        }
    }
    set_done(set);
}

void DdeClient::trend_apply_dde_data(const std::string& item_text, const std::string& data) {
    Item item;
    if (!parse_item(item_text, &item)) return;
    // Title and source answers name a block, not a set, so they go to the current set, which
    // load_set() or the wiring branch has chosen before them.
    const int set = tables_.current;
    TrendSet& s = tables_.sets[set];
    switch (item.kind) {
    case 6: {
        // "count n1 n2 ...": the defined trends; numbers outside 1..20 are not ours.
        tables_.defined.fill(0);
        const char* p = data.c_str();
        int count = 0, used = 0;
        if (scan_c(p, "%d %n", &count, &used) >= 1) {
            p += used;
            // The count is the tool's, so the loop is capped and also stops when the numbers run
            // out. "2 3 7" marks defined[3] and defined[7], indexed by trend number, one above the
            // set index.
            for (int i = 0; i < count && i < kSets + 2; ++i) {
                int number = 0;
                if (scan_c(p, "%d %n", &number, &used) < 1) break;
                p += used;
                if (number >= 1 && number <= kSets) tables_.defined[number] = 1;
            }
        }
        trend_dde_request("b1x5x0");
        return;
    }
    case 5:
        // Each stored definition asks for the next index. "ENDE", a refusal or an index past the
        // last item fails the parse and moves a full load on to the wiring.
        if (trend_parse_definition(item.index, data)) {
            trend_dde_request(format_c("b1x5x%d", item.index + 1));
        } else if (load_counter == kLoadStart) {
            int highest = 0;
            for (int number = 1; number <= kSets; ++number) {
                if (tables_.defined[number] != 0) highest = number;
            }
            load_counter = 100 + highest;
            load_next();
        }
        return;
    case 3: {
        if (load_counter > 0) tables_.current = load_counter % 100;
        const int target = tables_.current;
        int read = 0;
        const char* p = data.c_str();
        for (; read < kInputs; ++read) {
            int used = 0;
            // Without the semicolon %n is not reached and used stays 0, so a number cut off at the
            // end does not count as read.
            if (scan_c(p, "%d;%n", &inputs_[read], &used) < 1 || used == 0) break;
            p += used;
        }
        zcl_channel_config& c = tables_.channels[target];
        if (read == kInputs) {
            for (int k = 0; k < kInputs; ++k) {
                char* name = k < kAnalogUsed ? c.analog[k].szName : c.digital[k - kAnalogUsed].szName;
                std::uint16_t& visible = k < kAnalogUsed ? c.analog[k].bVisible : c.digital[k - kAnalogUsed].bVisible;
                if (inputs_[k] == 0) std::memset(name, 0, kNameChars + 1);
                // A full load keeps the visibility the definitions gave; for a set loaded alone
                // the wiring decides it.
                if (load_counter == 0) visible = inputs_[k] != 0 ? 1 : 0;
            }
            trend_dde_request(format_c("b%dx2x1", tables_.sets[target].bl));
            return;
        }
        // A row short of 19, like the empty text put in for a refused block, counts as unwired:
        // title and sources are not asked for.
        if (load_counter == 0) {
            for (auto& a : c.analog) a.bVisible = 0;
            for (auto& d : c.digital) d.bVisible = 0;
        }
        if (load_counter % 100 > 0) load_next();
        else end_load();
        return;
    }
    case 2: {
        char title[kTitleChars + 1];
        copy_field(title, kTitleChars, data.c_str());
        std::string t = title;
        // The default name padded to 16 places counts as no name. Block 12 then becomes
        // "L1READ_12", while a real title is filled up with blanks.
        const bool unnamed = t.empty() || t == "--" || t == "L1READ          ";
        if (unnamed) {
            t = format_c("L1READ_%d", s.bl);
        } else {
            t.resize(kTitleChars, ' ');
        }
        copy_field(s.t, kTitleChars, t.c_str());
        // Input 0 is asked for even when unwired; its answer is then dropped and the search goes
        // on from 1.
        trend_dde_request(format_c("b%dx4x%d", s.bl, 0));
        return;
    }
    case 4: {
        const int k = item.index;
        if (k < 0 || k >= kInputs) return;
        if (inputs_[k] > 0) {
            zcl_channel_config& c = tables_.channels[set];
            char* source = k < kAnalogUsed ? c.analog[k].szSource : c.digital[k - kAnalogUsed].szSource;
            copy_field(source, kSourceChars, data.c_str());
        }
        request_source(set, k + 1);
        return;
    }
    default:
        return;
    }
}

// The checks come before the first write, so a false return leaves the tables as they were. Item
// 25 is set 1, entry 5; entry 0 is the set's head, followed by the analog and then the digital
// inputs.
bool DdeClient::trend_parse_definition(int n, const std::string& text) {
    if (n < 0 || n >= kTrendItems) return false;
    const int set = n / 20, entry = n % 20;
    TrendSet& s = tables_.sets[set];
    zcl_channel_config& c = tables_.channels[set];
    char title[kSourceChars + 1];
    if (!title_of(text, title, kTitleChars)) return false;
    if (entry == 0) {
        int v[14] = {};
        const int got = scan_c(text.c_str(), "%d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3],
                               &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]);
        if (got < 13) return false;
        s.bl = v[0];
        s.ts = v[1];
        s.ns = v[2];
        s.ak = v[3];
        s.bI = v[4];
        c.iScaleLeft = static_cast<std::int16_t>(std::clamp(v[5], 0, 7));
        c.iScaleRight = static_cast<std::int16_t>(std::clamp(v[6], 0, 7));
        c.bAbsTime = v[7] != 0 ? 1 : 0;
        c.bChangeTime = v[8] != 0 ? 1 : 0;
        copy_field(s.t, kTitleChars, title);
        // The protocol first: the link may open again with the new parameters.
        link_.set_modbus(got == 14 && v[13] != 0);
        link_.trend_set_link_params(v[9], v[10], bound_address(v[11], link_.modbus()));
        if (hooks.language) hooks.language(std::clamp(v[12], 0, 2));
    } else if (entry <= kAnalogUsed) {
        int visible = 0;
        long colour = 0;
        float lo = 0, hi = 0;
        if (scan_c(text.c_str(), "%d %ld %f %f", &visible, &colour, &lo, &hi) != 4) return false;
        zcl_analog_record& a = c.analog[entry - 1];
        a.bVisible = visible != 0 ? 1 : 0;
        a.crLine = static_cast<std::int32_t>(colour);
        a.fScaleMin = lo;
        a.fScaleMax = hi;
        copy_field(a.szName, kNameChars, title);
    } else {
        int visible = 0;
        long colour = 0;
        if (scan_c(text.c_str(), "%d %ld", &visible, &colour) != 2) return false;
        zcl_digital_record& d = c.digital[entry - 1 - kAnalogUsed];
        d.bVisible = visible != 0 ? 1 : 0;
        d.crLine = static_cast<std::int32_t>(colour);
        copy_field(d.szName, kNameChars, title);
    }
    // The head's first five numbers were stored as they came, so bound_set() goes over the set
    // after each accepted record.
    bound_set(tables_, set);
    return true;
}

void DdeClient::upload_all() {
    if (!from_tool) return;
    // Repeated calls while busy fold into one later upload, started by end_load() or at the end of
    // the running upload.
    if (pending_ != 0 || loading) {
        pending_upload_ = true;
        return;
    }
    trend_dde_upload_item(0);
}

void DdeClient::trend_dde_upload_item(int n) {
    if (!from_tool) return;
    if (n >= kTrendItems) {
        call(hooks.uploaded);
        // Starts again from item 0, since items sent before the repeated call may hold older
        // values.
        if (pending_upload_) {
            pending_upload_ = false;
            trend_dde_upload_item(0);
        }
        return;
    }
    const int set = n / 20, entry = n % 20;
    const TrendSet& s = tables_.sets[set];
    const zcl_channel_config& c = tables_.channels[set];
    std::string data;
    if (entry == 0) {
        // Sends the set's own nine numbers; the link parameters and language of a received head
        // stay out. Semicolons part the values here, where trend_parse_definition() expects
        // blanks.
        data = format_c("%d;%d;%d;%d;%d;%d;%d;%d;%d t=%.16s", s.bl, s.ts, s.ns, s.ak, s.bI, c.iScaleLeft, c.iScaleRight,
                        c.bAbsTime, c.bChangeTime, s.t);
    } else if (entry <= kAnalogUsed) {
        const zcl_analog_record& a = c.analog[entry - 1];
        data = format_c("%d;%ld;%f;%f t=%.16s", a.bVisible, static_cast<long>(a.crLine), static_cast<double>(a.fScaleMin),
                        static_cast<double>(a.fScaleMax), a.szName);
    } else {
        const zcl_digital_record& d = c.digital[entry - 1 - kAnalogUsed];
        data = format_c("%d;%ld t=%.16s", d.bVisible, static_cast<long>(d.crLine), d.szName);
    }
    trend_dde_poke(format_c("b1x5x%d", n), data);
}

void DdeClient::trend_dde_terminate_all() {
    if (client_.connected()) client_.terminate();
    // Left set, it would make a later pump() report a time-out for a conversation that is over.
    pending_ = 0;
}

} // namespace zm::trend
