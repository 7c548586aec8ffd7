/*
 * Writes or compares a reference image, returning an empty string on success and a message
 * otherwise.
 */
#include "tests/platform/embgfx/golden.h"

#include <QImage>
#include <cstdlib>
#include <string>
#include "tests/support/build_paths.h"

namespace zm::test {

std::string compare_with_golden(const embgfx::Framebuffer& fb, const std::string& name) {
    const std::string path = std::string(zm::test::source_dir()) + "/tests/data/display/" + name;
    // Any value other than exactly "1" leaves the comparison on.
    if (const char* update = std::getenv("ZM_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        return embgfx::write_png(path, fb) ? std::string() : "cannot write " + path;
    }
    QImage image;
    if (!image.load(QString::fromStdString(path), "PNG")) {
        return "cannot read " + path;
    }
    // Equal sizes keep every coordinate in the loops inside both images.
    if (image.width() != fb.width() || image.height() != fb.height()) {
        return "size differs";
    }
    for (int y = 0; y < fb.height(); ++y) {
        for (int x = 0; x < fb.width(); ++x) {
            // QImage returns alpha in the top byte; the mask drops it because framebuffer colours
            // carry none.
            const embgfx::Colour want = image.pixel(x, y) & 0xFFFFFF;
            if (want != fb.pixel(x, y)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
            }
        }
    }
    return {};
}

} // namespace zm::test
