/*
 * Sends the values of one block to the device and reports the first step that failed. online_block
 * copies a model row into an OnlineBlock, and write_block_online sends that copy through a Writer
 * without going back to the model. A full write takes the device offline, sends configuration,
 * parameters, texts and value slot in that order and puts the device online again; a partial one
 * leaves out the offline phase, the configuration and the texts. update_block_on_device adds the
 * access check, the question about refused records, the error box and the logout.
 */
#include "tool/online/block_write.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/os/numbers.h"
#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"
#include "tool/model/block_types.h"
#include "tool/model/model.h"
#include "tool/online/password.h"

namespace zm::online {

namespace {

// The device needs this long after going offline before it takes records.
constexpr auto kOfflineSettle = std::chrono::milliseconds(200);
// Each text goes out at exactly this length: longer ones are cut, shorter ones filled with blanks.
constexpr std::size_t kTextWidth = 16;

// The device's character set differs from the tool's in four places.
char device_char(char c) {
    // Where plain char is signed, these codes are negative, and without the cast no case would
    // match.
    switch (static_cast<unsigned char>(c)) {
    case 176: return static_cast<char>(96);
    case 178: return static_cast<char>(127);
    case 179: return static_cast<char>(126);
    case 128: return static_cast<char>(168);
    default: return c;
    }
}

// Block 12 of type 40 with two texts starts as 00B2,12,80=40,0,2, followed by a comma and 16
// characters for each text. `count` may differ from the number of texts held: missing ones go out
// as blanks, surplus ones are not sent.
Telegram text_telegram(const OnlineBlock& b, std::size_t count) {
    Telegram t(platform::format_c("00B2,%d,80=%d,0,%d", b.number, b.type, static_cast<int>(count)));
    for (std::size_t i = 0; i < count; ++i) {
        std::string field = i < b.texts.size() ? b.texts[i].substr(0, kTextWidth) : std::string();
        field.resize(kTextWidth, ' ');
        std::transform(field.begin(), field.end(), field.begin(), device_char);
        t.append("," + field);
    }
    return t;
}

// The engineering's values, then the device's answered ones up to the device's count.
template <class T, class From> std::vector<T> widened(const std::vector<T>& own, const std::vector<From>& device, int count) {
    // The result has exactly `count` values. Own values beyond it are dropped, and positions that
    // neither side supplies become zero.
    std::vector<T> out;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (at < own.size()) {
            out.push_back(own[at]);
        } else {
            out.push_back(at < device.size() ? static_cast<T>(device[at]) : T{});
        }
    }
    return out;
}

// Keeps references, so session, block and question have to outlive it.
class Writer {
public:
    Writer(DeviceSession& session, const OnlineBlock& block, const SkipRecordQuestion& skip)
        : s_(session), b_(block), skip_(skip) {}

    bool ok(const Telegram& t) { return s_.send_traced(nullptr, t) == 0; }
    // Looks at the session's latest error, so it has to be asked right after a failed ok(), before
    // anything else is sent.
    bool refused() const { return s_.last_comm_error() == kTelegramRefused; }

    // A record the device refused is read back in the device's layout and sent once more
    // in that layout; refused again, the user decides whether the block goes on.
    int record(bool configuration, int failure) {
        const auto& floats = configuration ? b_.config_floats : b_.param_floats;
        const auto& ints = configuration ? b_.config_ints : b_.param_ints;
        std::vector<Telegram> telegrams = build(configuration, floats, ints);
        // The first telegram settles whether the layout fits; the chunks follow once it is
        // accepted. An error other than a refusal ends the step without a second try.
        if (ok(telegrams.front())) return send_chunks(telegrams);
        if (!refused()) return failure;
        // The counts in this answer set the size of the second attempt. With 2 own floats and a
        // float_count of 4, the rebuilt record carries the 2 own values and then the device's
        // third and fourth.
        const AnswerValues device = s_.read_values(telegrams.front());
        if (device.result < 0) return failure;
        // The parameter record holds the first floats; the rest of the device's floats
        // are its chunks, which the rebuilt telegrams carry too.
        telegrams = build(configuration, widened(floats, device.floats, device.float_count),
                          widened(ints, device.ints, device.int_count));
        if (ok(telegrams.front())) return send_chunks(telegrams);
        // A yes counts the record as written, so the write goes on with its next step. A no, or an
        // empty question function, gives the step's failure code.
        if (refused() && skip_ && skip_(configuration, b_.number)) return kBlockWritten;
        return failure;
    }

    int texts() {
        if (ok(text_telegram(b_, b_.texts.size()))) return kBlockWritten;
        if (!refused()) return kBlockOfflineFailed;
        // The device tells how many texts the type has: the number behind the second comma
        // after "=".
        const Reply r = s_.send(platform::format_c("xxB2,%d,80", b_.number));
        if (r.rc != 0) return kBlockOfflineFailed;
        const std::string head = r.text.substr(0, 30);
        const std::size_t eq = head.find('=');
        // A character that is not found passes npos on to the next search, so the single check on
        // `second` covers all three.
        const std::size_t first = eq == std::string::npos ? eq : head.find(',', eq);
        const std::size_t second = first == std::string::npos ? first : head.find(',', first + 1);
        if (second == std::string::npos) return kBlockOfflineFailed;
        // From a reply with =40,0,6,... this takes the 6. Without a third comma the length becomes
        // huge and substr stops at the end of the text.
        const auto count = platform::parse_int<int>(std::string_view(head).substr(second + 1, head.find(',', second + 1) - second - 1));
        // A negative number has to stop here, because the cast to size_t would turn it into an
        // enormous count.
        if (!count || *count < 0) return kBlockOfflineFailed;
        return ok(text_telegram(b_, static_cast<std::size_t>(*count))) ? kBlockWritten : kBlockOfflineFailed;
    }

private:
    std::vector<Telegram> build(bool configuration, const std::vector<float>& floats,
                                const std::vector<std::int32_t>& ints) const {
        // A configuration is always one telegram, while parameters may need several. record()
        // takes front() of the result, so the list must not be empty.
        if (configuration) return {configuration_telegram(b_.number, b_.type, floats, ints)};
        return parameter_telegrams(b_.number, b_.type, floats, ints);
    }

    int send_chunks(const std::vector<Telegram>& telegrams) {
        // Starts at 1 because record() has already sent the first telegram; for a configuration
        // there is nothing left to do.
        for (std::size_t i = 1; i < telegrams.size(); ++i) {
            if (!ok(telegrams[i])) return kBlockChunkFailed;
        }
        return kBlockWritten;
    }

    DeviceSession& s_;
    const OnlineBlock& b_;
    const SkipRecordQuestion& skip_;
};

} // namespace

OnlineBlock online_block(model::Model& m, int row) {
    const model::block_row& r = m.tables.row(row);
    OnlineBlock b;
    b.number = r.block_number;
    b.type = m.types.get_block_type_of_index(r.type_index);
    const model::value_counts& n = m.types.kind_counts(r.type_index);
    // In the pools the parameters come first and the configuration behind them.
    for (int i = 0; i < n.sp; ++i) b.param_ints.push_back(m.tables.int_value(row, i));
    for (int i = 0; i < n.sc; ++i) b.config_ints.push_back(m.tables.int_value(row, n.sp + i));
    for (int i = 0; i < n.fp; ++i) b.param_floats.push_back(m.tables.float_value(row, i));
    for (int i = 0; i < n.fc; ++i) b.config_floats.push_back(m.tables.float_value(row, n.fp + i));
    for (int i = 0; i < n.tx; ++i) {
        const model::text_value& t = m.tables.text(row, i);
        // The text ends at its first zero character or, if it has none, at the end of the array.
        b.texts.emplace_back(t.data(), std::find(t.begin(), t.end(), '\0'));
    }
    b.has_value_slot = model::has_value_slot(r);
    // The slot number in the row is used only after this check.
    if (b.has_value_slot) {
        b.slot_float = m.records.value_slots.get_slot_float(r.value_slot);
        b.slot_int = m.records.value_slots.get_slot_int(r.value_slot);
    }
    return b;
}

int write_block_online(DeviceSession& session, const OnlineBlock& block, bool full, const SkipRecordQuestion& skip) {
    // Blocks of a fixed type count as written without the line being opened.
    if (model::is_fixed_block_type(block.type)) return kBlockWritten;
    if (session.open(1) != 0) return kBlockNoLink;
    Writer w(session, block, skip);
    if (full) {
        if (!w.ok(Telegram("0021,0,0=1"))) return kBlockOfflineFailed;
        std::this_thread::sleep_for(kOfflineSettle);
        // A block without values of this group gets no telegram for it, rather than an empty
        // record.
        if (!block.config_floats.empty() || !block.config_ints.empty()) {
            if (const int rc = w.record(true, kBlockConfigurationFailed); rc != 0) return rc;
        }
    }
    if (!block.param_floats.empty() || !block.param_ints.empty()) {
        if (const int rc = w.record(false, kBlockParametersFailed); rc != 0) return rc;
    }
    if (full && !block.texts.empty()) {
        if (const int rc = w.texts(); rc != 0) return rc;
    }
    if (block.has_value_slot) {
        // The format always writes six decimals: 2.5 for block 12 goes out as 0031,12,1=2.500000.
        const std::string value = platform::format_c("%6f", static_cast<double>(block.slot_float));
        if (!w.ok(Telegram(platform::format_c("0031,%d,1=", block.number) + value))) return kBlockSlotFloatFailed;
        // After a parameter dialog the value goes to the block's word 32 as well.
        if (!full && !w.ok(Telegram(platform::format_c("0032,%d,1=", block.number) + value))) {
            return kBlockSlotFloatFailed;
        }
        if (!w.ok(Telegram(platform::format_c("0023,%d,0=%d", block.number, block.slot_int)))) {
            return kBlockSlotIntFailed;
        }
    }
    if (full && !w.ok(Telegram("0021,0,0=0"))) return kBlockOnlineFailed;
    return kBlockWritten;
}

BlockUpdate update_block_on_device(model::Model& m, DeviceSession& session, platform::Dialogs& dialogs, int row,
                                   bool full, int level, bool keep_login) {
    // Numbers of texts in the string table, loaded in the user-interface language.
    constexpr int kCaution = 220, kSkipConfiguration = 374, kSkipParameters = 375, kUpdateFailed = 62, kError = 63;
    const int language = m.language;
    const auto text_of = [language](int n) { return std::string(platform::load_string(language, n)); };
    BlockUpdate u;
    PasswordUi access(m, session, dialogs);
    u.access = access.check_device_access(level);
    // A positive outcome ends the call before any value is sent; `result` then keeps its initial
    // value.
    if (u.access > 0) return u;
    const auto skip = [&](bool configuration, int block) {
        session.close(); // no box while the line is held
        const std::string text =
            platform::format_string(language, configuration ? kSkipConfiguration : kSkipParameters, block);
        // Every answer other than yes makes the refused record a failure of the write.
        return m.prompt.ask({text_of(kCaution), text, platform::Buttons::yes_no, platform::Icon::question}) ==
               platform::Answer::yes;
    };
    u.result = write_block_online(session, online_block(m, row), full, skip);
    if (u.result != 0) {
        // The failing step, and below it why the driver failed.
        const std::int16_t code = u.result == kBlockNoLink ? session.last_result() : session.last_comm_error();
        // The error text is fetched before the session is closed. The box shows the step code
        // after the equals sign and the reason on the next line.
        const std::string text = text_of(kUpdateFailed) + "=" + std::to_string(u.result) + "\n" +
                                 session.error_text(language, code);
        session.close();
        m.prompt.ask({text_of(kError), text, platform::Buttons::ok, platform::Icon::warning});
    }
    // The logout belongs to access outcome -1 alone, and `keep_login` holds it back.
    if (u.access == -1 && !keep_login) send_logout(session);
    return u;
}

} // namespace zm::online
