/*
 * Shape, fill, bitmap and text calls are appended to public vectors in call order, so a test draws
 * through the platform::DrawingContext interface and then reads the vectors or looks a text up
 * with find. Pens, colours, modes, lines and polygons leave no trace.
 */
#pragma once
// A drawing context that keeps what the diagram tests look at: texts with their points,
// shapes, fills and the bitmaps placed.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/draw/drawing_context.h"

namespace zm::terminals::test {

class RecordingDc final : public platform::DrawingContext {
public:
    struct Text {
        int32_t x, y;
        std::string text;
    };
    struct Placed {
        platform::Rect dest;
        // Points at the caller's bitmap, so it may be dereferenced only while that bitmap lives.
        const platform::Bitmap* bitmap;
        uint32_t rop;
    };
    std::vector<Text> texts;
    // Rectangles and ellipses both land here, and an entry does not tell which it was.
    std::vector<platform::Rect> shapes;
    std::vector<platform::Rect> fills;
    std::vector<Placed> placed;

    void select_pen(const platform::Pen&) override {}
    void select_brush(const platform::Brush&) override {}
    void select_font(const platform::Font&) override {}
    void set_text_color(platform::Rgb) override {}
    void set_background_color(platform::Rgb) override {}
    void set_background_mode(platform::BackgroundMode) override {}
    void set_text_align(uint32_t) override {}
    void set_rop2(platform::Rop2) override {}
    void save() override {}
    void restore() override {}
    void move_to(int32_t, int32_t) override {}
    void line_to(int32_t, int32_t) override {}
    void polyline(std::span<const platform::Point>) override {}
    void polygon(std::span<const platform::Point>) override {}
    void rectangle(const platform::Rect& r) override { shapes.push_back(r); }
    void ellipse(const platform::Rect& r) override { shapes.push_back(r); }
    void text_out(int32_t x, int32_t y, std::string_view t) override { texts.push_back({x, y, std::string(t)}); }
    void pat_blt(const platform::Rect& r, uint32_t) override { fills.push_back(r); }
    void stretch_bitmap(const platform::Rect& dest, const platform::Bitmap& b, uint32_t rop) override {
        placed.push_back({dest, &b, rop});
    }
    // Six units a byte whatever the font, so layouts are predictable: "Flow" measures 24.
    int32_t text_width(std::string_view t) override { return int32_t(t.size()) * 6; }

    // Matches the whole text and returns the first one drawn, or null. A later text_out can
    // reallocate texts and leave the pointer dangling.
    const Text* find(const std::string& t) const {
        const auto it = std::find_if(texts.begin(), texts.end(), [&](const Text& x) { return x.text == t; });
        return it == texts.end() ? nullptr : &*it;
    }
};

} // namespace zm::terminals::test
