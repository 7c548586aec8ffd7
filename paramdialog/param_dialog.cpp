/*
 * Moves a block's values between the caller's buffers, the grid, the device-library server and an
 * archive that serves as default snapshot and clipboard. The server works on one selected item and
 * one shared data area, so the code here selects an item, puts or reads its value there and sends
 * the next request through req(). open() collects the item keys by kind, takes the snapshot, then
 * writes the caller's values to the server; ok() brings them back, limited to their ranges. An
 * unanswered request sets silent_, which stops the requests after it, and lost_ makes ok() refuse
 * when the server's values may be incomplete.
 */
#include "paramdialog/param_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "paramdialog/dialog_strings.h"
#include "platform/os/numbers.h"

namespace zm::paramdialog {

// Rows of the engineering list go into the request for many blocks byte for byte.
static_assert(offsetof(zm84_eng_row, block_number) == 0 && offsetof(zm84_eng_row, block_type) == 4 &&
              offsetof(zm84_eng_row, text) == DEVLIB_NAMED_TEXT &&
              sizeof(zm84_eng_row::text) == DEVLIB_NAMED_ROW_SIZE - DEVLIB_NAMED_TEXT);

using platform::Answer;
using platform::Buttons;
using platform::Icon;

namespace {

// The size of one caller's text record: the bound when a slot is read and the stride of the text
// copies in CommitValue.
constexpr std::size_t kTextSlot = sizeof(zm84_text_record);

// Cuts blanks, tabs and line ends from the end only: "ab \r\n" gives "ab", and a text of nothing
// else becomes empty.
std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

} // namespace

// Counts how often the whole part can be halved before it falls below 1: 5 goes 5, 2, 1 and gives
// 3 digits. Zero, a negative maximum or NaN never enters the loop and gives 1; an infinite one
// stops at kMaxBinaryDigits.
int binary_digits(double maximum) {
    int n = 0;
    for (double m = std::floor(maximum); m >= 1 && n < kMaxBinaryDigits; m = std::floor(m / 2)) ++n;
    return std::clamp(n, 1, kMaxBinaryDigits);
}

int decimal_digits(double maximum) {
    // The maximum's decimal digits; a maximum of 1 or less (or none) still shows one digit.
    if (!(maximum > 1) || !std::isfinite(maximum)) return 1;
    // The factor is the base-10 logarithm of 2, which turns log2 into log10. For 250: 7.97 * 0.301
    // = 2.40, plus 1 is 3.40, rounded down to 3 digits.
    const double n = std::floor(std::log2(maximum) * 0.30102999566398119523 + 1);
    return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxDecimalDigits)));
}

// signal_rows_ is on only when both signal pointers are given, so CommitValue may dereference
// set_point_ on that flag alone.
CParameterDialog::CParameterDialog(ItemServer& server, platform::CParamGrid& grid, platform::Prompt& prompt,
                                   bool parameters_only, std::int32_t* auto_manual, float* set_point,
                                   bool signal_rows)
    : server_(server), grid_(grid), prompt_(prompt), auto_manual_(auto_manual), set_point_(set_point),
      signal_rows_(signal_rows && auto_manual != nullptr && set_point != nullptr),
      parameters_only_(parameters_only) {}

const char* CParameterDialog::str(int id) const { return dialog_string(id, language_); }

// Sends a request unless an earlier one went unanswered; from then on DEVLIB_NO_ANSWER comes back
// at once. The type and names of the selected item are remembered in facts_, so loops that ask for
// them again cost no further request.
std::int32_t CParameterDialog::req(std::int32_t code, std::int32_t argument) {
    if (silent_) return DEVLIB_NO_ANSWER;
    // Facts belong to the item selected before this request; with no selection (0) nothing is
    // looked up or remembered.
    ItemFacts* known = selected_ != 0 ? &facts_[selected_] : nullptr;
    // A type word of -1 counts as not known yet, so a failed type request is asked again next
    // time.
    if (code == DEVLIB_REQ_ITEM_TYPE && known != nullptr && known->type_word != -1)
        return known->type_word;
    // Callers take the names from the data area, not from the return value, so a remembered answer
    // has to fill it too. Whatever value lay there is overwritten, just as by a real request.
    if (code == DEVLIB_REQ_ITEM_NAMES && known != nullptr && known->named) {
        // As the server leaves the data area.
        std::memset(server_.data(), 0, std::min<std::size_t>(DEVLIB_TITLE_CLEAR, server_.data_size()));
        server_.put_text(0, known->short_name);
        server_.put_text(DEVLIB_LONG_TEXT, known->long_name);
        return 0;
    }
    std::int32_t answer = server_.request(code, argument);
    // -1 can be a real answer, so only answered() tells silence from refusal.
    if (!server_.answered()) {
        silent_ = true;
        answer = DEVLIB_NO_ANSWER;
    }
    switch (code) {
    case DEVLIB_REQ_SELECT_ITEM:
        // After a refused selection no item counts as selected; otherwise the next type or names
        // would be remembered under the wrong key.
        selected_ = answer == 0 ? argument : 0;
        break;
    case DEVLIB_REQ_ITEM_TYPE:
        if (known != nullptr && answer != -1)
            known->type_word = answer;
        break;
    case DEVLIB_REQ_ITEM_NAMES:
        if (known != nullptr && answer == 0) {
            known->named = true;
            known->short_name = server_.text(0);
            known->long_name = server_.text(DEVLIB_LONG_TEXT);
        }
        break;
    default:
        break;
    }
    return answer;
}

// The text is stored before the callback runs, so the callback finds the new one.
void CParameterDialog::set_status(std::string text) {
    status_ = std::move(text);
    if (on_texts_changed) on_texts_changed();
}

// The key list for a kind of row; null for a kind without one, which the caller has to expect.
std::vector<std::int32_t>* CParameterDialog::list_of(int kind) {
    switch (kind) {
    case kKindShortConfig: return &short_configs_;
    case kKindFloatConfig: return &float_configs_;
    case kKindShortParam: return &short_params_;
    case kKindFloatParam: return &float_params_;
    case kKindText: return &texts_;
    case kKindAutoManual: return &short_signals_;
    case kKindSetPoint: return &float_signals_;
    default: return nullptr;
    }
}

void CParameterDialog::open() {
    begin_step();
    give_grid_resources(grid_);
    grid_.set_fixed_cols(0);
    grid_.SetCols(5);
    grid_.set_merge_cells(true);
    grid_.SetColWidths("900,3135,1245,375,1350");
    grid_.SetProfileNames("WindowSettings", "Grid.Parameter");
    grid_.LoadColWidths();
    grid_.SetCellChangedCallback([this](int r, int c, int t) { OnCellChanged(r, c, t); });
    config_release_ = 1;
    // The order matters: CollectItems fills the lists that CommitValue walks, and takes the
    // default snapshot before CommitValue overwrites the server's values with the caller's.
    CollectItems();
    FillGrid();
    CommitValue(false);
    // A request of the opening left unanswered: the rows, the default snapshot or the
    // server's copy of the caller's values may be wrong.
    if (silent_) lost_ = true;
    // FillGrid ran before the caller's values were written, so the rows are gone through once
    // more.
    RefreshAllRows();
}

// Sorts the server's items into lists by group and representation, adds the engineering list's
// blocks and takes the default snapshot. The position of a key in its list is also the index of
// its value in the caller's buffer, so the walk's order must be kept.
void CParameterDialog::CollectItems() {
    for (auto* l : {&short_configs_, &float_configs_, &short_params_, &float_params_, &texts_, &all_, &short_signals_,
                    &float_signals_}) {
        l->clear();
    }
    req(DEVLIB_REQ_TREE_START);
    // Any answer but 0 ends the walk, and so does silence, since req() then returns
    // DEVLIB_NO_ANSWER.
    while (req(DEVLIB_REQ_TREE_NEXT) == 0) {
        // The key is copied out at once, because the requests that follow may overwrite the data
        // area.
        const std::int32_t key = server_.get32(DEVLIB_TREE_KEY);
        req(DEVLIB_REQ_SELECT_ITEM, key);
        const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
        // Bits 16 to 23 are the group, bits 8 to 15 the representation: 0x020500 is group 2,
        // representation 5, and goes to float_params_. A failed type request (-1) gives 255 for
        // both and the item joins no list.
        const int group = (t >> 16) & 0xFF, rep = (t >> 8) & 0xFF;
        std::vector<std::int32_t>* to = nullptr;
        switch (group) {
        case 1:
            if (!parameters_only_) to = rep == 6 ? &texts_ : rep == 5 ? &float_configs_ : &short_configs_;
            break;
        case 2: to = rep == 6 ? &texts_ : rep == 5 ? &float_params_ : &short_params_; break;
        case 3:
            // Signals are taken only as representation 3, 4 or 5; others are left out, where
            // groups 1 and 2 would count them as shorts.
            if (!parameters_only_) to = rep == 3 || rep == 4 ? &short_signals_ : rep == 5 ? &float_signals_ : nullptr;
            break;
        // Items of other groups matter only as texts.
        default:
            if (rep == 6 && !parameters_only_) to = &texts_;
            break;
        }
        if (to != nullptr) to->push_back(key);
    }
    if (engineering_ != nullptr && engineering_->rows != nullptr) {
        // The other blocks join the server's list, named by their first texts, so that
        // reference lists can offer them: as many rows a request as the data area holds.
        const std::size_t size = server_.data_size();
        // Whole rows that fit behind the header. The comparison keeps the unsigned subtraction
        // from wrapping when the data area is smaller than the header.
        const std::size_t room =
            size > DEVLIB_NAMED_ROWS ? (size - DEVLIB_NAMED_ROWS) / DEVLIB_NAMED_ROW_SIZE : 0;
        // rows counts the rows packed so far, first is the list index where this request's stretch
        // begins.
        std::int32_t rows = 0, first = 0;
        // Sends the packed rows, which come from the list stretch first to end - 1. With room for
        // 2 and five blocks of which the second is skipped, rows 0 and 2 go with send(3), rows 3
        // and 4 with send(5). If the server refuses, the same stretch is added one by one, so no
        // block is missed or added twice.
        const auto send = [&](std::int32_t end) {
            server_.put32(DEVLIB_NAMED_COUNT, rows);
            // Every server answers a code it does not know with -1, and this one with the
            // number of blocks it added: never less than 0.
            if (req(DEVLIB_REQ_ADD_NAMED_BLOCKS) < 0) {
                many_blocks_ = Known::no;
                AddNamedBlocksOneByOne(first, end);
            } else {
                many_blocks_ = Known::yes;
            }
            rows = 0;
            first = end;
        };
        if (many_blocks_ == Known::no || room == 0) {
            AddNamedBlocksOneByOne(0, engineering_->count);
        } else {
            for (std::int32_t i = 0; i < engineering_->count; ++i) {
                const zm84_eng_row& e = engineering_->rows[i];
                // Only numbers 0 to 1999 are added; AddNamedBlocksOneByOne has the same test, so
                // both ways add the same blocks.
                if (e.block_number >= 2000 || e.block_number < 0)
                    continue;
                // rows is below room here, because send() sets it back to 0 as soon as the area is
                // full; the copy therefore stays within the data area.
                std::memcpy(server_.data() + DEVLIB_NAMED_ROWS +
                                static_cast<std::size_t>(rows) * DEVLIB_NAMED_ROW_SIZE,
                            &e, DEVLIB_NAMED_ROW_SIZE);
                if (static_cast<std::size_t>(++rows) == room)
                    send(i + 1);
            }
            // The last, partly filled request.
            if (rows > 0)
                send(engineering_->count);
        }
        // The walk's count is what reference lists offer; walking its entries would tell
        // the client nothing it uses and change nothing in the server.
        req(DEVLIB_REQ_TREE_START);
        // The caller's short configurations are written now, before the snapshot below, which
        // therefore holds them in this case.
        for (std::size_t i = 0; i < short_configs_.size() && buffers_.shorts != nullptr; ++i) {
            req(DEVLIB_REQ_SELECT_ITEM, short_configs_[i]);
            server_.put16(DEVLIB_VALUE, buffers_.shorts[i]);
            req(DEVLIB_REQ_WRITE_ITEM);
        }
        // Tells CommitValue to leave these out of its first write.
        shorts_in_server_ = buffers_.shorts != nullptr;
    }
    // This order is also the order of the archive's entries. Signals are not in all_, so they are
    // neither copied nor pasted.
    for (const auto* l : {&short_configs_, &float_configs_, &short_params_, &float_params_, &texts_}) {
        all_.insert(all_.end(), l->begin(), l->end());
    }
    // Apart from the short configurations written above, the caller's values have not reached the
    // server yet, so the snapshot holds the server's own.
    CopyToArchive(snapshot_);
}

// Adds rows from to to - 1 with separate requests per block; engineering_ and its rows must be
// there, which CollectItems checks.
void CParameterDialog::AddNamedBlocksOneByOne(std::int32_t from, std::int32_t to) {
    for (std::int32_t i = from; i < to; ++i) {
        const zm84_eng_row& e = engineering_->rows[i];
        if (e.block_number >= 2000 || e.block_number < 0)
            continue;
        // The request's argument carries only the number, so the type has to lie in the data area
        // before it is sent.
        server_.put32(DEVLIB_ADD_BLOCK_TYPE_OFFSET, e.block_type);
        req(DEVLIB_REQ_ADD_BLOCK, e.block_number);
        // The block's text item 0, by the key the server makes for it (wrapping as its 32
        // bits do).
        const auto number = static_cast<std::uint32_t>(e.block_number),
                   type = static_cast<std::uint32_t>(e.block_type);
        // Number 3 and type 10 give 256 * 3 + 10 = 778, times 8192 plus 0x500 = 6374656. From
        // number 1024 on the key passes the signed range and turns negative, hence the unsigned
        // arithmetic.
        req(DEVLIB_REQ_SELECT_ITEM, static_cast<std::int32_t>(0x500u + 8192u * (256u * number + type)));
        // A text that fills its whole field has no zero, so its length is bounded by the field.
        server_.put_text(DEVLIB_VALUE_TEXT, std::string(e.text, strnlen(e.text, sizeof e.text)));
        req(DEVLIB_REQ_WRITE_ITEM);
    }
}

// Hands the selected item's choices to each; false when there is no first one. The two requests
// differ in their success answer: 0 for the first choice, 1 for a further one.
bool CParameterDialog::ReadChoicesOneByOne(const EachChoice& each) {
    if (req(DEVLIB_REQ_FIRST_CHOICE) != 0)
        return false;
    do {
        each(server_.get16(DEVLIB_CHOICE_VALUE),
             server_.text(DEVLIB_CHOICE_SHORT, DEVLIB_CHOICE_TEXT_SIZE - 1),
             server_.text(DEVLIB_CHOICE_LONG, DEVLIB_CHOICE_TEXT_SIZE - 1));
    } while (req(DEVLIB_REQ_NEXT_CHOICE) == 1);
    return true;
}

// Hands the selected item's choices to each, as many per request as the server writes, and returns
// whether there were any. many_choices_ remembers whether this server knows the request, so an
// older way is tried at most until that is settled.
bool CParameterDialog::ReadChoices(const EachChoice& each) {
    if (many_choices_ == Known::no)
        return ReadChoicesOneByOne(each);
    std::int32_t first = 0;
    for (;;) {
        const std::int32_t answer = req(DEVLIB_REQ_CHOICES, first);
        if (answer != 0) {
            // -1 is also what a server answers for a code it does not know: until this
            // server has answered the request once, the choices are asked one by one too,
            // so that no list is lost.
            if (answer != -1 || first > 0 || many_choices_ == Known::yes)
                return first > 0;
            // When this way gives nothing either, the item may simply have no list, so
            // many_choices_ stays undecided.
            if (!ReadChoicesOneByOne(each))
                return false;
            many_choices_ = Known::no;
            return true;
        }
        many_choices_ = Known::yes;
        const std::int32_t total = server_.get32(DEVLIB_CHOICES_TOTAL),
                           written = server_.get32(DEVLIB_CHOICES_WRITTEN);
        std::size_t at = DEVLIB_CHOICES_FIRST;
        // Records are packed without padding: a 16-bit value, the short text with its zero, the
        // long text with its zero. A record at 0 with "On" and "Motor on" has its long text at 5
        // and the next record at 14. The second condition ends the loop at the edge of the data
        // area, whatever count the server wrote.
        for (std::int32_t i = 0; i < written && at + 2 < server_.data_size(); ++i) {
            const std::int16_t value = server_.get16(at);
            const std::string short_text = server_.text(at + 2, DEVLIB_CHOICE_TEXT_SIZE - 1);
            const std::size_t long_at = at + 2 + short_text.size() + 1;
            const std::string long_text = server_.text(long_at, DEVLIB_CHOICE_TEXT_SIZE - 1);
            at = long_at + long_text.size() + 1;
            each(value, short_text, long_text);
        }
        // first is also the argument of the next request: with 30 choices, 12 at a time, it goes
        // 0, 12, 24 and ends at 30. An answer with no records ends the loop too, which would
        // otherwise repeat forever.
        first += written;
        if (written <= 0 || first >= total) return first > 0;
    }
}

// Writes the caller's values to the server, or with to_caller brings them back. In the short and
// float buffers configurations come first and parameters follow: with 3 short configurations the
// first short parameter is shorts[3]. A null buffer is passed over. False means that an item could
// not be selected or, on the way back, that the server fell silent.
bool CParameterDialog::CommitValue(bool to_caller) {
    const std::size_t sc = short_configs_.size(), fc = float_configs_.size();
    if (!to_caller) {
        const auto put_short = [&](std::int32_t key, std::int16_t v) {
            if (req(DEVLIB_REQ_SELECT_ITEM, key) == -1) return false;
            server_.put16(DEVLIB_VALUE, v);
            req(DEVLIB_REQ_WRITE_ITEM);
            return true;
        };
        const auto put_float = [&](std::int32_t key, double v) {
            if (req(DEVLIB_REQ_SELECT_ITEM, key) == -1) return false;
            server_.putf(DEVLIB_VALUE, static_cast<float>(v));
            req(DEVLIB_REQ_WRITE_ITEM);
            return true;
        };
        // The exchange clears the flag, so only the first write skips the configurations and a
        // later one sends them all.
        if (buffers_.shorts != nullptr) {
            // Written already while the items were collected: the same values again would
            // change nothing.
            for (std::size_t i = std::exchange(shorts_in_server_, false) ? sc : 0; i < sc; ++i) {
                if (!put_short(short_configs_[i], buffers_.shorts[i]))
                    return false;
            }
            for (std::size_t m = 0; m < short_params_.size(); ++m) {
                if (!put_short(short_params_[m], buffers_.shorts[sc + m])) return false;
            }
        }
        if (buffers_.floats != nullptr) {
            for (std::size_t k = 0; k < fc; ++k) {
                if (!put_float(float_configs_[k], buffers_.floats[k])) return false;
            }
            for (std::size_t m = 0; m < float_params_.size(); ++m) {
                if (!put_float(float_params_[m], buffers_.floats[fc + m])) return false;
            }
        }
        if (buffers_.texts != nullptr) {
            for (std::size_t m = 0; m < texts_.size(); ++m) {
                if (req(DEVLIB_REQ_SELECT_ITEM, texts_[m]) == -1) return false;
                const char* slot = buffers_.texts[m];
                server_.put_text(DEVLIB_VALUE_TEXT, std::string(slot, strnlen(slot, kTextSlot)));
                req(DEVLIB_REQ_WRITE_ITEM);
            }
        }
        return true;
    }

    // Into copies first: the caller's buffers change only once every value has come.
    std::vector<std::int16_t> shorts;
    std::vector<double> floats;
    std::vector<char> texts;
    if (buffers_.shorts != nullptr) shorts.assign(buffers_.shorts, buffers_.shorts + sc + short_params_.size());
    if (buffers_.floats != nullptr) floats.assign(buffers_.floats, buffers_.floats + fc + float_params_.size());
    // The new bytes are zeros; as at most kTextSlot - 1 characters are copied into a slot, each
    // text ends with a zero.
    if (buffers_.texts != nullptr) texts.resize(texts_.size() * kTextSlot);
    float set_point = signal_rows_ ? *set_point_ : 0.0f;
    if (signal_rows_) {
        // The first two float parameters are the set point's limits: 120 between 0 and 100 becomes
        // 100. The upper limit is tested last and wins if the two are crossed. With fewer than two
        // parameters the set point stays as it is.
        if (float_params_.size() >= 2) {
            if (req(DEVLIB_REQ_SELECT_ITEM, float_params_[0]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            const float low = server_.getf(DEVLIB_VALUE);
            if (req(DEVLIB_REQ_SELECT_ITEM, float_params_[1]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            const float high = server_.getf(DEVLIB_VALUE);
            if (set_point < low) set_point = low;
            if (set_point > high) set_point = high;
        }
    }
    if (buffers_.shorts != nullptr) {
        for (std::size_t j = 0; j < sc; ++j) {
            if (req(DEVLIB_REQ_SELECT_ITEM, short_configs_[j]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            // The value is taken before the type and format requests, which may overwrite the data
            // area.
            const std::int16_t v = server_.get16(DEVLIB_VALUE);
            // A choice's value is passed on as it is; only plain numbers are held to the format's
            // range.
            const bool choice = (req(DEVLIB_REQ_ITEM_TYPE) & kTypeChoice) != 0;
            shorts[j] = choice ? v : ClampShortValue(v);
        }
        for (std::size_t m = 0; m < short_params_.size(); ++m) {
            if (req(DEVLIB_REQ_SELECT_ITEM, short_params_[m]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            shorts[sc + m] = ClampShortValue(server_.get16(DEVLIB_VALUE));
        }
    }
    if (buffers_.floats != nullptr) {
        for (std::size_t i = 0; i < fc; ++i) {
            if (req(DEVLIB_REQ_SELECT_ITEM, float_configs_[i]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            floats[i] = ClampFloatValue(server_.getf(DEVLIB_VALUE));
        }
        for (std::size_t m = 0; m < float_params_.size(); ++m) {
            if (req(DEVLIB_REQ_SELECT_ITEM, float_params_[m]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            floats[fc + m] = ClampFloatValue(server_.getf(DEVLIB_VALUE));
        }
    }
    if (buffers_.texts != nullptr) {
        for (std::size_t m = 0; m < texts_.size(); ++m) {
            if (req(DEVLIB_REQ_SELECT_ITEM, texts_[m]) == -1) return false;
            req(DEVLIB_REQ_READ_ITEM);
            // The slot holds 16 characters and its zero, whatever the server gives back.
            const std::string t = trim_right(server_.text(DEVLIB_VALUE_TEXT));
            std::memcpy(texts.data() + m * kTextSlot, t.data(), std::min(t.size(), kTextSlot - 1));
        }
    }
    // A value the server did not give is none.
    if (silent_) return false;
    // For a null buffer the copy is empty, so nothing is written through the null pointer. No
    // return false follows from here on: the caller gets all values or none.
    std::copy(shorts.begin(), shorts.end(), buffers_.shorts);
    std::copy(floats.begin(), floats.end(), buffers_.floats);
    for (std::size_t m = 0; m < texts_.size() && buffers_.texts != nullptr; ++m)
        std::memcpy(buffers_.texts[m], texts.data() + m * kTextSlot, kTextSlot);
    if (signal_rows_) *set_point_ = set_point;
    return true;
}

// Holds a value to the range of the selected item, so the caller must have selected it. The format
// request overwrites the data area, which is why the value comes as an argument.
std::int16_t CParameterDialog::ClampShortValue(std::int16_t v) {
    req(DEVLIB_REQ_ITEM_FORMAT);
    // -32000 marks "off" and lies outside the usual range; it passes only if the item's format
    // allows off, else it becomes the minimum or maximum like any other value.
    if (v == -32000 && server_.get16(DEVLIB_FORMAT_OFF) != 0) return v;
    const std::int16_t lo = server_.get16(DEVLIB_FORMAT_MIN), hi = server_.get16(DEVLIB_FORMAT_MAX);
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

float CParameterDialog::ClampFloatValue(float v) {
    req(DEVLIB_REQ_ITEM_FORMAT);
    if (v == -32000.0f && server_.get16(DEVLIB_FORMAT_OFF) != 0) return v;
    const float lo = server_.getf(DEVLIB_FORMAT_MIN), hi = server_.getf(DEVLIB_FORMAT_MAX);
    // Written as a negated comparison so that NaN, which fails every comparison, becomes the lower
    // limit.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return v;
}

// The archive name of the selected item: group 2 with short name "Kp" gives "PArA_Kp", any other
// group "ConF_Kp". The names request replaces the data area, so it must come before a value is put
// there or read.
std::string CParameterDialog::entry_name(std::int32_t type_word) {
    const char* prefix = ((type_word >> 16) & 0xFF) == 2 ? "PArA" : "ConF";
    req(DEVLIB_REQ_ITEM_NAMES);
    return std::string(prefix) + "_" + server_.text(0);
}

// Replaces the archive's content with the server's present values of the items in all_, under a
// header with the block's type and name that OnPaste reads for its question.
void CParameterDialog::CopyToArchive(CApArcFile& archive) {
    archive.file_type = kArchiveType;
    archive.remove_all();
    archive.open_section("\\SingleEngineering");
    archive.set_long("FbType", block_type_);
    archive.set_string("FbName", block_name_);
    archive.open_section("\\SingleEngineering\\Entries");
    for (const std::int32_t key : all_) {
        req(DEVLIB_REQ_SELECT_ITEM, key);
        const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
        const std::string name = entry_name(t);
        // Read only after entry_name, which would overwrite the value.
        req(DEVLIB_REQ_READ_ITEM);
        switch ((t >> 8) & 0xFF) {
        case 5: archive.set_float(name, server_.getf(DEVLIB_VALUE)); break;
        case 6: archive.set_string(name, server_.text(DEVLIB_VALUE_TEXT)); break;
        default:
            // A short goes as its unsigned 16-bit pattern: the off marker -32000 is 33536.
            archive.set_long(name, static_cast<std::uint16_t>(server_.get16(DEVLIB_VALUE)));
            break;
        }
    }
}

// Writes the archive's values to the server, matching entries by name. An item without an entry
// keeps its value, so an archive of another block type changes only what both have in common.
// Ranges are not applied here but when ok() reads the values back.
void CParameterDialog::PasteFromArchive(CApArcFile& archive) {
    archive.select_section("\\SingleEngineering\\Entries");
    for (const std::int32_t key : all_) {
        req(DEVLIB_REQ_SELECT_ITEM, key);
        const std::int32_t t = req(DEVLIB_REQ_ITEM_TYPE);
        const std::string name = entry_name(t);
        if (silent_) {
            // This entry and those behind it do not reach the server (a last write left
            // unanswered may still: OK learns whether it did).
            lost_ = true;
            break;
        }
        bool found = false;
        switch ((t >> 8) & 0xFF) {
        case 5:
            if (const auto v = archive.get_float(name)) {
                server_.putf(DEVLIB_VALUE, *v);
                found = true;
            }
            break;
        case 6:
            if (const auto v = archive.get_string(name)) {
                // Into the data area as far as it reaches, never past it.
                server_.put_text(DEVLIB_VALUE_TEXT, *v);
                found = true;
            }
            break;
        default:
            if (const auto v = archive.get_long(name)) {
                // A short comes back as the unsigned pattern CopyToArchive stored; the low 16 bits
                // of 33536 are again -32000.
                server_.put32(DEVLIB_VALUE, *v);
                found = true;
            }
            break;
        }
        if (found) req(DEVLIB_REQ_WRITE_ITEM);
    }
    RefreshAllRows();
}

// True once the caller's buffers hold the values. After a loss nothing is read back at all; in
// either failure the buffers stay unchanged and the user is told.
bool CParameterDialog::ok() {
    begin_step();
    if (!lost_ && CommitValue(true)) return true;
    prompt_.ask({"", str(kStrValuesNotTaken), Buttons::ok, Icon::warning});
    return false;
}

// Puts the snapshot taken on opening back into the server; the caller's buffers change only with
// ok().
void CParameterDialog::OnDefault() {
    begin_step();
    if (prompt_.ask({"", str(kStrDefaultQuestion), Buttons::yes_no, Icon::question}) == Answer::yes) {
        PasteFromArchive(snapshot_);
    }
}

// Copies what the server holds now, not the caller's buffers.
void CParameterDialog::OnCopy() {
    begin_step();
    CopyToArchive(clipboard_archive_);
    if (silent_) {
        // Values the server did not give would go to the clipboard as the block's.
        prompt_.ask({"", str(kStrValuesNotTaken), Buttons::ok, Icon::warning});
        return;
    }
    if (clipboard_ != nullptr) clipboard_archive_.write(std::nullopt, false, clipboard_);
    CanPaste();
}

// The question names both blocks when the types differ. An archive without the header entries
// counts as type 0 with an empty name. Nothing reaches the server before the answer yes.
void CParameterDialog::OnPaste() {
    begin_step();
    clipboard_archive_.read(std::nullopt, false, clipboard_);
    clipboard_archive_.select_section("\\SingleEngineering");
    const std::int32_t type = clipboard_archive_.get_long("FbType").value_or(0);
    const std::string name = clipboard_archive_.get_string("FbName").value_or("");
    const std::string question = type == block_type_
                                     ? std::string(str(kStrPasteSameType))
                                     : format_string(kStrPasteOtherType, language_, name.c_str(), block_name_.c_str());
    if (prompt_.ask({"", question, Buttons::yes_no, Icon::question}) == Answer::yes) {
        PasteFromArchive(clipboard_archive_);
    }
}

// Looks only at the header of the clipboard's text; no clipboard or no text means no.
bool CParameterDialog::CanPaste() {
    if (clipboard_ == nullptr) return false;
    const auto text = clipboard_->text();
    return text && CApArcFile::check_clipboard_header(*text, kArchiveType);
}

// Releasing the configuration needs the user's consent, locking it does not. On cancel the former
// state stays, so the caller should set its check box from the returned state, not from checked.
bool CParameterDialog::OnConfigEnable(bool checked) {
    begin_step();
    if (checked) {
        if (prompt_.ask({"", str(kStrConfigWarning), Buttons::ok_cancel, Icon::warning}) == Answer::ok) {
            config_release_ = 1;
        }
    } else {
        config_release_ = 0;
    }
    RefreshAllRows();
    return config_release_ != 0;
}

} // namespace zm::paramdialog
