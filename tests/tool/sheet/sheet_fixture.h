#pragma once
// A sheet over a model on a block server, with a fixed text measure (10 units a
// character) and a recording drawing context that keeps what a test checks.
#include <memory>
#include <string>
#include <vector>

#include "../../model/model_fixture.h"
#include "platform/draw/drawing_context.h"
#include "tool/sheet/sheet.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {

struct SheetOn : model::test::ModelOn {
    explicit SheetOn(int combined, const char* folder = zm::test::fake_dir());
    std::unique_ptr<diagram::SymbolTables> symbols = std::make_unique<diagram::SymbolTables>();
    std::unique_ptr<Sheet> sheet;
    // Adds a block of the type with its geometry placed; the row.
    int block(int type, int number, int x, int y);
    // Sets the first text of a row.
    void name(int row, const char* text);
    // The first pin of the kind on the row's type, 0 when it has none.
    int pin_of(int row, int32_t kind);
};

struct DrawnLine {
    std::vector<platform::Point> points;
    platform::Pen pen;
    platform::Rop2 rop;
};

struct DrawnText {
    platform::Point at;
    std::string text;
    uint32_t align;
};

// Keeps polylines, texts and inverted rectangles; measures 10 units a character.
class RecordingDc final : public platform::DrawingContext {
public:
    std::vector<DrawnLine> lines;
    std::vector<DrawnText> texts;
    std::vector<platform::Rect> fills;
    // Rectangles with the colour of their brush.
    std::vector<std::pair<platform::Rect, platform::Rgb>> rectangles;
    int segments = 0;

    void select_pen(const platform::Pen& p) override { state_.pen = p; }
    void select_brush(const platform::Brush& b) override { state_.brush = b.color; }
    void select_font(const platform::Font&) override {}
    void set_text_color(platform::Rgb) override {}
    void set_background_color(platform::Rgb) override {}
    void set_background_mode(platform::BackgroundMode) override {}
    void set_text_align(uint32_t f) override { state_.align = f; }
    void set_rop2(platform::Rop2 m) override { state_.rop = m; }
    void save() override { saved_.push_back(state_); }
    void restore() override {
        if (!saved_.empty()) {
            state_ = saved_.back();
            saved_.pop_back();
        }
    }
    void move_to(int32_t, int32_t) override {}
    void line_to(int32_t, int32_t) override { ++segments; }
    void polyline(std::span<const platform::Point> p) override {
        lines.push_back({{p.begin(), p.end()}, state_.pen, state_.rop});
    }
    void polygon(std::span<const platform::Point>) override {}
    void rectangle(const platform::Rect& r) override {
        fills.push_back(r);
        rectangles.emplace_back(r, state_.brush);
    }
    void ellipse(const platform::Rect&) override {}
    void text_out(int32_t x, int32_t y, std::string_view t) override {
        texts.push_back({{x, y}, std::string(t), state_.align});
    }
    void pat_blt(const platform::Rect& r, uint32_t rop) override {
        if (rop == platform::kDstInvert) {
            fills.push_back(r);
        }
    }
    void stretch_bitmap(const platform::Rect&, const platform::Bitmap&, uint32_t) override {}
    int32_t text_width(std::string_view t) override { return int32_t(10 * t.size()); }

private:
    struct State {
        platform::Pen pen;
        platform::Rop2 rop = platform::Rop2::CopyPen;
        uint32_t align = 0;
        platform::Rgb brush = platform::rgb(255, 255, 255);
    };
    State state_;
    std::vector<State> saved_;
};

} // namespace zm::editor::test
