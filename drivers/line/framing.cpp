#include "drivers/line/framing.h"

#include "drivers/line/codes.h"

namespace zm::line {

int build_frame(std::uint8_t* area, FrameKind kind, Frame* frame) {
    std::uint8_t* text = area + 2;
    int length = 0;
    // Two EOT, the text, the closing byte and the BCC must fit the area.
    while (length < area_size - 4 && text[length] != 0) ++length;
    if (text[length] != 0) return too_many_values;

    int check_from;
    bool send_bcc;
    if (text[0] == 'Z') {
        // The prefix is not sent; its second letter becomes the EOT that starts the frame.
        text[1] = EOT;
        frame->start = 3;
        frame->prefix_flag = 2;
        send_bcc = length > 4 && text[4] == STX;
        check_from = send_bcc ? 5 : length;
    } else {
        frame->start = 0;
        frame->prefix_flag = 0;
        send_bcc = true;
        check_from = 0;
    }
    std::uint8_t bcc = 0;
    for (int i = check_from; i < length; ++i) bcc ^= text[i];
    const std::uint8_t closing = kind == FrameKind::write ? ETX : ENQ;
    frame->negative_code = kind == FrameKind::write ? write_not_answered : read_not_answered;
    text[length] = closing;
    bcc ^= closing;
    int end = 2 + length + 1;
    if (send_bcc) area[end++] = bcc;
    frame->length = end - frame->start;
    return ok;
}

int check_answer(std::uint8_t* area, int n, int start_value, int negative_code, int* text_length) {
    *text_length = 0;
    area[n] = 0;
    if (n <= 0 || area[0] != STX) return n > 0 && area[n - 1] == ACK ? ok : negative_code;
    std::uint8_t x = static_cast<std::uint8_t>(start_value);
    for (int i = 0; i < n; ++i) x ^= area[i];
    if (x != 0 || n < 4) return bad_block_check;
    area[n - 2] = 0;
    *text_length = n - 3;
    return ok;
}

} // namespace zm::line
