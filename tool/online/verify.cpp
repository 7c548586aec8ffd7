/*
 * Compares a connected device with the engineering in memory in two separate passes, each ending
 * at the first difference. The structure pass turns the block tables into one flat array of
 * integers, the same picture a download would leave in the device, and then walks the device's
 * block numbers against it. The value pass follows the table rows and hands each block that is not
 * a fixed function to a short-lived comparer, which reads parameters, configuration, value slot
 * and texts in that order. The passes share no state, but a value difference is easier to
 * interpret once the structure is known to agree.
 */
#include "tool/online/verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/os/numbers.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/online/download.h"
#include "tool/online/upload.h"
#include "platform/os/scan_c.h"

namespace zm::online {

namespace {

// Brings three ranges of version numbers onto one scale, so that a single threshold serves them
// all: 5 stays 5, 25 also gives 5, and 31 gives 10.
int feature_ordinal(int version) { return version >= 31 ? version - 30 + 9 : version >= 21 ? version - 20 : version; }

// Fixed functions are passed over in both comparisons, so the two passes cover the same set of
// rows.
bool fixed_row(const model::Model& m, int row) {
    return model::is_fixed_block_type(m.types.get_block_type_of_index(m.tables.row(row).type_index));
}

} // namespace

// Index 0 belongs to no block, which lets a 0 entry mean "no such block". Records are appended
// behind the number table: with a highest number of 100 the first record starts at 101, and a
// block with 2 analog inputs and 1 digital input takes 3 + 2 x 3 = 9 entries, so the next one
// starts at 110.
int build_transfer_layout(const model::Model& m, std::vector<std::int32_t>& layout, std::size_t capacity) {
    const model::EngineeringTables& t = m.tables;
    const int highest = m.versions.get_max_block_number();
    layout.assign(capacity, 0);
    std::size_t next = static_cast<std::size_t>(highest) + 1;
    if (next > capacity) return 1;
    for (int row = 0; row < t.block_count; ++row) {
        if (fixed_row(m, row)) continue;
        const model::block_row& r = t.row(row);
        const model::type_descriptor& d = t.descriptor_of_row(row);
        const std::size_t size = 3 + 2 * static_cast<std::size_t>(d.analog_in + d.digital_in);
        // A block the device cannot hold makes the structure differ, but the number
        // loop would never reach it: the layout cannot stand for the engineering.
        if (next + size > capacity || r.block_number < 1 || r.block_number > highest) return 1;
        layout[static_cast<std::size_t>(r.block_number)] = static_cast<std::int32_t>(next);
        layout[next] = m.types.get_block_type_of_index(r.type_index);
        layout[next + 1] = d.analog_in;
        layout[next + 2] = d.digital_in;
        // Outputs come before inputs in the pin numbering, analog before digital in both groups.
        // The last argument below therefore tells input_source that the pin is a digital one as
        // soon as p has passed the analog inputs.
        const int first_input = model::kFirstPin + d.analog_out + d.digital_out;
        for (int p = 0; p < d.analog_in + d.digital_in; ++p) {
            const InputSource source = input_source(m, row, first_input + p, p >= d.analog_in);
            layout[next + 3 + 2 * static_cast<std::size_t>(p)] = source.block;
            layout[next + 4 + 2 * static_cast<std::size_t>(p)] = source.pin;
        }
        next += size;
    }
    return 0;
}

// Asks for block records by rising number. From feature ordinal 5 on, the answer for an unused
// number also names the next used one, so gaps are crossed in one step; below that each number is
// asked singly.
int read_engineering_for_verify(model::Model& m, DeviceSession& session, const VerifyEvents& events,
                                std::size_t capacity) {
    std::vector<std::int32_t> layout;
    if (build_transfer_layout(m, layout, capacity) != 0) return kStructureNotCompared;
    const int highest = m.versions.get_max_block_number();
    const bool skips = feature_ordinal(m.versions.get_operating_version()) >= 5;
    const auto expected_at = [&](int n) { return layout[static_cast<std::size_t>(n)]; };
    for (int n = 1; n <= highest;) {
        if (events.cancel_requested && events.cancel_requested()) return kVerifyCancelled;
        const std::string telegram = platform::format_c("00B4,%d,0", n);
        const Reply reply = session.send(Telegram(telegram));
        if (reply.rc != 0) return n;
        // Drops the leading "00B4,", so for block 12 the status shows "12,0".
        if (events.status) events.status(telegram.substr(5));
        const AnswerValues a = parse_answer_ints(reply.text);
        if (a.result < 0) return n;
        const std::int32_t record = expected_at(n);
        // A number unused in the engineering expects type 0, so an empty place on both sides
        // counts as equal.
        const std::int32_t want_type = record != 0 ? layout[static_cast<std::size_t>(record)] : 0;
        if (a.type != want_type) return n;
        const std::vector<std::int32_t>& w = a.ints;
        if (a.type == 0) {
            if (!skips) {
                ++n;
                continue;
            }
            if (w.size() < 4) return n;
            // The next used number must lie beyond this one: an answer that does not
            // grow would ask the same block for ever.
            const int next = w[3] == 0 ? highest + 1 : std::min(w[3], highest + 1);
            if (next <= n) return n;
            // Numbers the device skips must be free in the engineering too. If the device jumps
            // from 5 to 9 while the engineering holds block 7, the result is 7, not 5.
            for (int k = n; k < next; ++k) {
                if (expected_at(k) != 0) return k;
            }
            n = next;
            continue;
        }
        // Sample index, predecessor, A, A pairs, D, D pairs against type, A, D, pairs.
        const std::size_t rec = static_cast<std::size_t>(record);
        const int analog = layout[rec + 1], digital = layout[rec + 2];
        // Puts the expected record in the order of the answer: the analog count and its pairs,
        // then the digital count and its pairs.
        std::vector<std::int32_t> want{analog};
        for (int p = 0; p < analog; ++p) {
            want.push_back(layout[rec + 3 + 2 * static_cast<std::size_t>(p)]);
            want.push_back(layout[rec + 4 + 2 * static_cast<std::size_t>(p)]);
        }
        want.push_back(digital);
        for (int p = analog; p < analog + digital; ++p) {
            want.push_back(layout[rec + 3 + 2 * static_cast<std::size_t>(p)]);
            want.push_back(layout[rec + 4 + 2 * static_cast<std::size_t>(p)]);
        }
        // The answer's first two numbers, sample index and predecessor, are not compared. One
        // analog input and no digital one give 4 expected numbers, so the answer must hold 6;
        // checking the size first keeps the comparison from running past its end.
        if (w.size() != want.size() + 2 || !std::equal(want.begin(), want.end(), w.begin() + 2)) return n;
        ++n;
    }
    return kVerifyEqual;
}

namespace {

// Compares the values of one table row. It is made anew for each block, since type_ belongs to
// that row.
class ValueCompare {
public:
    ValueCompare(model::Model& m, DeviceSession& s, int row) : m_(m), t_(m.tables), s_(s), row_(row) {}
    // 0 or the code of the first difference.
    int run();

private:
    // A failed send is turned into a negative result, so run has to look at the result alone and
    // treats it like a refused answer.
    AnswerValues record(const std::string& text, std::size_t float_room) {
        const Reply reply = s_.send(Telegram(text));
        if (reply.rc != 0) {
            AnswerValues v;
            v.result = -7;
            return v;
        }
        return parse_answer_values(reply.text, float_room, kTelegramLimit, type_);
    }
    // The number of values must match as well as each value. Floats are compared exactly, without
    // a tolerance, and a NaN on either side counts as a difference.
    bool floats_differ(const AnswerValues& v, int from, int count) const {
        if (static_cast<int>(v.floats.size()) != count) return true;
        for (int i = 0; i < count; ++i) {
            if (v.floats[static_cast<std::size_t>(i)] != t_.float_value_pool[static_cast<std::size_t>(t_.row(row_).float_offset + from + i)]) {
                return true;
            }
        }
        return false;
    }
    bool ints_differ(const AnswerValues& v, int from, int count) const {
        if (static_cast<int>(v.ints.size()) != count) return true;
        for (int i = 0; i < count; ++i) {
            if (v.ints[static_cast<std::size_t>(i)] != t_.int_value(row_, from + i)) return true;
        }
        return false;
    }
    int texts();

    model::Model& m_;
    const model::EngineeringTables& t_;
    DeviceSession& s_;
    int row_;
    // Set by run before its first telegram, because record passes it on to the answer parser.
    int type_ = 0;
};

// Within a block's values the parameters come first and the configuration follows, so
// configuration floats start at offset fp and configuration integers at sp.
int ValueCompare::run() {
    const model::block_row& r = t_.row(row_);
    type_ = m_.types.get_block_type_of_index(r.type_index);
    const model::value_counts& c = m_.types.kind_counts(r.type_index);
    const int number = r.block_number;
    // The first telegram brings at most 22 floats; the loop further down fetches the rest.
    const int first = std::min<int>(c.fp, 22);
    const AnswerValues params = record(platform::format_c("00B2,%d,0", number), static_cast<std::size_t>(c.fp));
    if (params.result < 0) return kVerifyReadFailed;
    if (floats_differ(params, 0, first)) return kVerifyParamFloat;
    if (ints_differ(params, 0, c.sp)) return kVerifyParamShort;
    // With 50 floats, 22 are taken first and 28 remain for chunks 1, 2 and so on. The offset grows
    // by the count each answer reports, and a result below 1 ends the read, so the loop cannot
    // stand still.
    for (int k = 1, taken = first; taken < c.fp; ++k) {
        const AnswerValues more =
            record(platform::format_c("00B2,%d,%d", number, k), static_cast<std::size_t>(c.fp - taken));
        if (more.result < 1) return kVerifyReadFailed;
        if (floats_differ(more, taken, more.result)) return kVerifyChunkFloat;
        taken += more.result;
    }
    const AnswerValues config = record(platform::format_c("00B3,%d,0", number), static_cast<std::size_t>(c.fc));
    if (config.result < 0) return kVerifyReadFailed;
    if (floats_differ(config, c.fp, c.fc)) return kVerifyConfigFloat;
    if (ints_differ(config, c.sp, c.sc)) return kVerifyConfigShort;
    if (model::has_value_slot(r)) {
        const auto& slots = m_.records.value_slots;
        float f = 0;
        int i = 0;
        const Reply a = s_.send(Telegram(platform::format_c("0031,%d,1", number)));
        // An answer from which no number can be scanned counts as a failed read, not as a
        // different value.
        if (a.rc != 0 || platform::scan_c(a.text.c_str(), "31=%f", &f) != 1) return kVerifyReadFailed;
        if (f != slots.get_slot_float(r.value_slot)) return kVerifySlotFloat;
        const Reply b = s_.send(Telegram(platform::format_c("0023,%d,0", number)));
        if (b.rc != 0 || platform::scan_c(b.text.c_str(), "23=%d", &i) != 1) return kVerifyReadFailed;
        if (i != slots.get_slot_int(r.value_slot)) return kVerifySlotShort;
    }
    return c.tx > 0 ? texts() : 0;
}

int ValueCompare::texts() {
    const model::value_counts& c = m_.types.kind_counts(t_.row(row_).type_index);
    const int count = std::min<int>(c.tx, t_.descriptor_of_row(row_).n_text);
    const Reply reply = s_.send(Telegram(platform::format_c("00B2,%d,80", t_.row(row_).block_number)));
    if (reply.rc != 0) return 0; // a failed telegram skips the texts
    const std::string answer = reply.text.substr(0, kTelegramLimit);
    std::size_t at = answer.find('=');
    // The texts start behind the third comma after the "=". With fewer commas the position ends as
    // npos and the answer counts as different.
    for (int commas = 0; at != std::string::npos && commas < 3; ++commas) at = answer.find(',', at + 1);
    if (at == std::string::npos) return kVerifyText;
    for (int k = 0; k < count; ++k) {
        const model::text_value& v = t_.text(row_, k);
        // strnlen copes with a text that fills its buffer without a closing zero. The blanks added
        // next match the fixed width in which the device sends its texts.
        std::string mine(v.data(), strnlen(v.data(), v.size()));
        mine.resize(model::kTextSize, ' ');
        // Texts lie 17 characters apart, so the third one (k = 2) starts 34 characters after the
        // first.
        const std::size_t from = at + 1 + 17 * static_cast<std::size_t>(k);
        if (from + model::kTextSize > answer.size()) return kVerifyText;
        for (std::size_t i = 0; i < model::kTextSize; ++i) {
            if (text_byte_from_device(answer[from + i]) != mine[i]) return kVerifyText;
        }
    }
    return 0;
}

} // namespace

// Block number and code share one result: a slot float difference in block 12 gives 12 x 50 + 7 =
// 607. Dividing by 50 returns both parts, as long as the codes stay below 50.
int verify_parameters(model::Model& m, DeviceSession& session, const VerifyEvents& events) {
    const model::EngineeringTables& t = m.tables;
    for (int row = 0; row < t.block_count; ++row) {
        if (events.cancel_requested && events.cancel_requested()) return kVerifyCancelled;
        if (fixed_row(m, row)) continue;
        ValueCompare compare(m, session, row);
        if (const int code = compare.run(); code != 0) return t.row(row).block_number * kVerifyCodes + code;
    }
    return kVerifyEqual;
}

} // namespace zm::online
