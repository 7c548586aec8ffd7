// DLOGEX: eight more digital columns of the data logger.
#include "blockserver/blocks/logger/dlogex.h"

#include "blockserver/blocks/logger/common.h"

namespace zm::blocks {

using namespace logger;

namespace {
constexpr int kLogDat = 1;
// Bytes are rounded up to whole words, so an odd count still has room for its last byte.
constexpr int kStateWords = kExtensionBuffer + (kDlogexBytes + 1) / 2;
static_assert(kStateWords <= 102, "DLOGEX keeps 102 reserved words");
} // namespace

void dlogex_init() {
    const Unit u = current_unit();
    if (!u.valid()) {
        return;
    }
    const StateWords s(u.number());
    build_head(u, s, kStateWords, Format{1000, 0, 8, 1, 0, 0});
    // The block puts out its own number; wired to another logger block's LogDat input, it makes
    // this block the next in that chain.
    u.set_aout(1, static_cast<float>(u.number()));
    link_extension(u, s, kLogDat);
}

void dlogex_calc() {
    const Unit u = current_unit();
    const StateWords s(u.number());
    link_extension(u, s, kLogDat);
    // The LOGGER's init sets file_type, so the extension follows the format chosen there.
    if (logger_words().file_type != 0) {
        digital_fields(u, s, 1, 8, reinterpret_cast<char*>(s.at(kExtensionBuffer, (kDlogexBytes + 1) / 2)));
    } else {
        s.set_word(kExtensionBuffer, digital_byte(u, s, 1, 8));
    }
}

} // namespace zm::blocks
