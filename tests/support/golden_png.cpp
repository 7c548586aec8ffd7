/*
 * Compares a written PNG with its golden file in the source tree, pixel by pixel, and returns an
 * empty string on a match or else the first obstacle found.
 */
#include "tests/support/golden_png.h"

#include <QImage>
#include <cstdlib>
#include <filesystem>

#include "tests/support/build_paths.h"

namespace zm::test {

std::string compare_png_with_golden(const std::string& written, const std::string& golden_name) {
    const std::string golden = std::string(source_dir()) + "/tests/data/display/" + golden_name;
    if (const char* update = std::getenv("ZM_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        // The comparison still runs afterwards, now against the fresh copy. A failed copy throws.
        std::filesystem::copy_file(written, golden, std::filesystem::copy_options::overwrite_existing);
    }
    QImage a, b;
    if (!a.load(QString::fromStdString(written), "PNG")) return "cannot read " + written;
    if (!b.load(QString::fromStdString(golden), "PNG")) return "cannot read " + golden;
    if (a.size() != b.size()) return "size differs";
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The mask drops the alpha byte: 0xFF102030 and 0x80102030 count as equal.
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
            }
        }
    }
    return {};
}

} // namespace zm::test
