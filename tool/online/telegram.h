#pragma once
// Device telegrams: the texts the tool sends to a device and the answers it reads back.
// A telegram text is the part behind "ZM": two address places ("00" or "xx" in templates),
// two characters of function code, ",block,item" and, for a write, "=" and the values.
// Everything here is pure text work; sending is DeviceSession's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zm::online {

// The longest telegram text a device accepts, without the "ZM" prefix.
inline constexpr std::size_t kTelegramLimit = 255;

// A telegram under construction. An append that would pass the limit refuses the whole
// telegram: a device must never get a cut record that it would take for a complete one.
class Telegram {
public:
    Telegram() = default;
    explicit Telegram(std::string text);

    Telegram& append(std::string_view text);
    bool ok() const { return overflow_ == 0; }
    const std::string& text() const { return text_; }
    // The length the telegram would have needed (0 while it fits).
    std::size_t overflow() const { return overflow_; }
    // Why the telegram was refused, in the language (Windows-1252), or an empty text.
    std::string error(int language) const;

private:
    std::string text_;
    std::size_t overflow_ = 0;
};

// "ZM" + text with the address written into the two places behind the prefix: the first
// two characters of "%02d" of the address.
std::string addressed(std::string_view text, int address);

// The 16-character password field: the password followed by blanks.
std::string password_field(std::string_view password);
// The telegram as it may be shown or traced: the password field of a password or login
// telegram is masked with '*'.
std::string masked(std::string_view telegram);

// Float texts of the telegrams: six significant digits; a magnitude below 100 as "%.3f".
// Values of 1,000,000 and above keep all their integer digits.
std::string format_float_7(double value);
// format_float_7 without the zeros behind the point ("12.5", "3.", "100.").
std::string format_float_trimmed(double value);
// "%06ld" of a number whose decimal digit k is 1 where digit k of the value is not 0.
std::string format_digit_mask(double value);

// An answer record "code=type,nf,f1..fn,ni,i1..in".
struct AnswerValues {
    int result = 0;            // number of floats stored, or a negative error
    int type = 0;
    int float_count = 0;       // as the device answered
    int int_count = 0;
    std::vector<float> floats; // at most the room given
    std::vector<std::int32_t> ints;
};
// Errors: -1 no "=" within the first 21 characters, -2 no float count, -3 fewer floats than
// counted, -4 no integer count, -5 more integers than room, -6 another type than expected.
AnswerValues parse_answer_values(std::string_view answer, std::size_t float_room, std::size_t int_room,
                                 int expected_type);
// The same layout without the type check; every value is stored. result is 0 or -1..-4.
AnswerValues parse_answer_ints(std::string_view answer);

// Record telegrams of one block.
// Wiring: one source (block number, pin as the device counts it) per input.
struct InputSource {
    int block = 0;
    int pin = 0;
};
Telegram wiring_telegram(int block, int type, int sample_index, int predecessor, const std::vector<InputSource>& analog,
                         const std::vector<InputSource>& digital);
Telegram configuration_telegram(int block, int type, const std::vector<float>& floats,
                                const std::vector<std::int32_t>& ints);
// The parameter record and, for more than 22 floats, the chunk telegrams that carry the rest.
std::vector<Telegram> parameter_telegrams(int block, int type, const std::vector<float>& floats,
                                          const std::vector<std::int32_t>& ints);

} // namespace zm::online
