#pragma once
// The connection diagram of the older lines (X and F), painted from monochrome terminal
// bitmaps and texts on a fixed layout scaled to the output.
#include <filesystem>
#include <map>
#include <string>

#include "platform/draw/drawing_context.h"

namespace zm::model {
struct Model;
}

namespace zm::terminals {

// The 42 terminal bitmaps by name, read from the program folder when the painter first
// asks for one (only the diagram of the older lines uses them, so a start of the tool
// does not pay for them); a bitmap that cannot be read stays out and its place empty.
class TerminalBitmaps {
public:
    // Remembers the folder; nothing is read yet.
    void set_folder(const std::filesystem::path& program_folder);
    // Reads them all now.
    void load(const std::filesystem::path& program_folder);
    void free();
    bool loaded() const { return loaded_; }
    const platform::Bitmap* get(const std::string& name) const;
    size_t size() const { return bitmaps_.size(); }
    static std::filesystem::path file_of(const std::filesystem::path& program_folder, const std::string& name);

private:
    void read_all() const;
    std::filesystem::path folder_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, platform::Bitmap> bitmaps_;
};

// The names in the order they are loaded.
const std::vector<std::string>& terminal_bitmap_names();

// Paints the diagram into (0, 0, right, bottom); a printout sets `printing`. Returns
// false when it drew nothing: a paint already running (re-entered from inside), or no
// device picture to take the scale from.
bool paint_bitmap_diagram(platform::DrawingContext& dc, int32_t right, int32_t bottom, bool printing,
                          model::Model& m, const TerminalBitmaps& bitmaps);

} // namespace zm::terminals
