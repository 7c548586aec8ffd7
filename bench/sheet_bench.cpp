// The sheet with a maximal engineering (4999 blocks, 9000 connections): a full repaint
// of a 1920 x 1080 window beside a plain QPainter loop that draws the same primitives
// (recorded from one repaint: pens, brushes, fonts, lines, shapes, texts, fills), the
// first (cold) repaint of a fresh process beside the plain loop's first run in one, the
// survey of the whole drawing, and routing every connection.
#include <benchmark/benchmark.h>

#include <QFontMetrics>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "../tests/tool/sheet/full_engineering.h"
#include "platform/draw/qt/draw_window.h"
#include "platform/draw/qt/qt_drawing_context.h"
#include "platform/ui/prompt.h"
#include "tool/sheet/sheet_edit.h"
#include "tool/sheet/sheet_symbols.h"
#include "tool/model/model.h"
#include "tests/support/build_paths.h"

namespace {

struct Full {
    zm::platform::ScriptedPrompt prompt;
    zm::model::Model model{prompt};
    zm::diagram::SymbolTables symbols;
    std::unique_ptr<zm::editor::Sheet> sheet;
    explicit Full(int blocks = 4999, int connections = 9000) {
        model.versions.set_program_folder(zm::test::bin_dir());
        model.versions.probe_block_servers();
        model.versions.enable_version_menus(33);
        model.init_model();
        zm::editor::build_model_symbols(model, symbols, {.measure = zm::platform::qt_text_measure()});
        sheet = std::make_unique<zm::editor::Sheet>(model, symbols);
        zm::editor::test::build_full_engineering(model, *sheet, blocks, connections);
        sheet->view.client_rect = {0, 0, 1920, 1080};
    }
};

// The first call decides: an application with widgets, or without.
void start_qt(bool widgets = false) {
    static int argc = 1;
    static char name[] = "bench_sheet";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* app = widgets ? new QApplication(argc, argv) : new QGuiApplication(argc, argv);
    (void)app;
}

Full& full() {
    start_qt();
    static Full f;
    return f;
}

// An engineering of that many blocks, each output feeding the next two blocks (about two
// connections per block, at most 9000).
Full& full_of(int blocks) {
    start_qt();
    static std::map<int, std::unique_ptr<Full>> sized;
    auto& f = sized[blocks];
    if (!f) {
        f = std::make_unique<Full>(blocks, std::min(9000, 2 * blocks));
    }
    return *f;
}

// What one repaint draws, as the operations a plain QPainter program would make for it:
// fonts made once, texts placed by the alignment measured when recorded.
class PrimitiveRecorder final : public zm::platform::DrawingContext {
public:
    enum class Kind { pen, brush, font, text_colour, line, polyline, polygon, rectangle, ellipse, text, fill, image };
    struct Op {
        Kind kind;
        int index = 0; // pen, brush, font, point list, text or image
        QRect rect;
        QPoint a, b;
    };
    std::vector<Op> ops;
    std::vector<QPen> pens;
    std::vector<QBrush> brushes;
    std::vector<QFont> fonts;
    std::vector<QPolygon> points;
    std::vector<QString> texts;
    std::vector<QImage> images;

    void select_pen(const zm::platform::Pen& p) override {
        QPen pen(colour(p.color), p.width <= 1 ? 0 : p.width);
        pen.setStyle(p.style == zm::platform::PenStyle::Null   ? Qt::NoPen
                     : p.style == zm::platform::PenStyle::Solid ? Qt::SolidLine
                                                                : Qt::DashLine);
        pens.push_back(pen);
        ops.push_back({Kind::pen, int(pens.size()) - 1, {}, {}, {}});
    }
    void select_brush(const zm::platform::Brush& b) override {
        brushes.push_back(b.style == zm::platform::BrushStyle::Null ? QBrush(Qt::NoBrush) : QBrush(colour(b.color)));
        ops.push_back({Kind::brush, int(brushes.size()) - 1, {}, {}, {}});
    }
    void select_font(const zm::platform::Font& f) override {
        QFont font(QString::fromLatin1(f.face.c_str()));
        font.setPixelSize(std::max(1, std::abs(f.height)));
        font.setWeight(f.weight >= 600 ? QFont::Bold : QFont::Normal);
        fonts.push_back(font);
        ops.push_back({Kind::font, int(fonts.size()) - 1, {}, {}, {}});
    }
    void set_text_color(zm::platform::Rgb c) override {
        pens.push_back(QPen(colour(c)));
        ops.push_back({Kind::text_colour, int(pens.size()) - 1, {}, {}, {}});
    }
    void set_background_color(zm::platform::Rgb) override {}
    void set_background_mode(zm::platform::BackgroundMode) override {}
    void set_text_align(uint32_t flags) override { align_ = flags; }
    void set_rop2(zm::platform::Rop2) override {}
    void save() override {}
    void restore() override {}
    void move_to(int32_t x, int32_t y) override { at_ = {x, y}; }
    void line_to(int32_t x, int32_t y) override {
        ops.push_back({Kind::line, 0, {}, at_, {x, y}});
        at_ = {x, y};
    }
    void polyline(std::span<const zm::platform::Point> p) override { shape(Kind::polyline, p); }
    void polygon(std::span<const zm::platform::Point> p) override { shape(Kind::polygon, p); }
    void rectangle(const zm::platform::Rect& r) override { ops.push_back({Kind::rectangle, 0, rect(r), {}, {}}); }
    void ellipse(const zm::platform::Rect& r) override { ops.push_back({Kind::ellipse, 0, rect(r), {}, {}}); }
    void text_out(int32_t x, int32_t y, std::string_view t) override {
        const QString text = QString::fromLatin1(t.data(), qsizetype(t.size()));
        const QFontMetrics m(fonts.empty() ? QFont() : fonts.back());
        const uint32_t h = align_ & zm::platform::kAlignHorizontalMask;
        const int w = m.horizontalAdvance(text);
        const int left = h == zm::platform::kAlignRight ? x - w : h == zm::platform::kAlignCenter ? x - w / 2 : x;
        const int base = (align_ & zm::platform::kAlignVerticalMask) == zm::platform::kAlignBaseline ? y : y + m.ascent();
        texts.push_back(text);
        ops.push_back({Kind::text, int(texts.size()) - 1, {}, {left, base}, {}});
    }
    void pat_blt(const zm::platform::Rect& r, uint32_t) override { ops.push_back({Kind::fill, 0, rect(r), {}, {}}); }
    void stretch_bitmap(const zm::platform::Rect& dest, const zm::platform::Bitmap& b, uint32_t) override {
        images.push_back(QImage(reinterpret_cast<const uchar*>(b.pixels.data()), b.width, b.height,
                                QImage::Format_RGB32).copy());
        ops.push_back({Kind::image, int(images.size()) - 1, rect(dest), {}, {}});
    }
    int32_t text_width(std::string_view t) override {
        return QFontMetrics(fonts.empty() ? QFont() : fonts.back())
            .horizontalAdvance(QString::fromLatin1(t.data(), qsizetype(t.size())));
    }

    // The recorded operations on a painter, as a program that knows them would draw them.
    void replay(QPainter& p) const {
        QPen pen, text_pen;
        for (const Op& op : ops) {
            switch (op.kind) {
            case Kind::pen: p.setPen(pen = pens[size_t(op.index)]); break;
            case Kind::brush: p.setBrush(brushes[size_t(op.index)]); break;
            case Kind::font: p.setFont(fonts[size_t(op.index)]); break;
            case Kind::text_colour: text_pen = pens[size_t(op.index)]; break;
            case Kind::line: p.drawLine(op.a, op.b); break;
            case Kind::polyline: p.drawPolyline(points[size_t(op.index)]); break;
            case Kind::polygon: p.drawPolygon(points[size_t(op.index)]); break;
            case Kind::rectangle: p.drawRect(op.rect); break;
            case Kind::ellipse: p.drawEllipse(op.rect); break;
            case Kind::text:
                p.setPen(text_pen);
                p.drawText(op.a, texts[size_t(op.index)]);
                p.setPen(pen);
                break;
            case Kind::fill: p.fillRect(op.rect, p.brush()); break;
            case Kind::image: p.drawImage(op.rect, images[size_t(op.index)]); break;
            }
        }
    }

private:
    static QColor colour(zm::platform::Rgb c) {
        return QColor(zm::platform::red_of(c), zm::platform::green_of(c), zm::platform::blue_of(c));
    }
    static QRect rect(const zm::platform::Rect& r) {
        return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    }
    void shape(Kind kind, std::span<const zm::platform::Point> p) {
        QPolygon poly;
        for (const auto& q : p) poly << QPoint(q.x, q.y);
        points.push_back(poly);
        ops.push_back({kind, int(points.size()) - 1, {}, {}, {}});
    }
    QPoint at_;
    uint32_t align_ = 0;
};

// Wall time, and the CPU time of this process: on a busy machine the painter waits for a
// core now and then, which the CPU time leaves out; both paints run in one thread.
class Stopwatch {
public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(std::clock()) {}
    double wall_ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_).count();
    }
    double cpu_ms() const { return double(std::clock() - cpu_) * 1e3 / CLOCKS_PER_SEC; }

private:
    std::chrono::steady_clock::time_point wall_;
    std::clock_t cpu_;
};

struct Times {
    double wall_ms = 0;
    double cpu_ms = 0;
};
std::map<int64_t, Times> plain_times; // by scroll position, per repaint

void scroll_to(Full& f, int64_t at) {
    f.sheet->view.survey_on = 0;
    f.sheet->view.scroll_x = int32_t(at);
    f.sheet->view.scroll_y = int32_t(at);
}

void PlainQPainterSamePrimitives(benchmark::State& state) {
    auto& f = full();
    scroll_to(f, state.range(0));
    PrimitiveRecorder recorder;
    f.sheet->paint_sheet(recorder);
    QImage image(1920, 1080, QImage::Format_RGB32);
    const Stopwatch watch;
    for (auto _ : state) {
        QPainter p(&image);
        recorder.replay(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    plain_times[state.range(0)] = {watch.wall_ms() / double(state.iterations()),
                                   watch.cpu_ms() / double(state.iterations())};
    state.counters["operations"] = double(recorder.ops.size());
}
BENCHMARK(PlainQPainterSamePrimitives)->Arg(0)->Arg(6000)->Unit(benchmark::kMillisecond);

void FullRepaint(benchmark::State& state) {
    auto& f = full();
    // Scrolled into the middle of the drawing.
    scroll_to(f, state.range(0));
    zm::platform::ImageSurface surface(1920, 1080);
    const Stopwatch watch;
    for (auto _ : state) {
        f.sheet->paint_sheet(surface.dc());
        benchmark::DoNotOptimize(surface.image().constBits());
    }
    const Times ours{watch.wall_ms() / double(state.iterations()), watch.cpu_ms() / double(state.iterations())};
    state.counters["blocks"] = f.model.tables.block_count;
    state.counters["connections"] = f.model.tables.connection_count;
    if (const Times plain = plain_times[state.range(0)]; plain.wall_ms > 0 && plain.cpu_ms > 0) {
        state.counters["x_plain_qpainter"] = ours.wall_ms / plain.wall_ms;
        state.counters["x_plain_qpainter_cpu"] = ours.cpu_ms / plain.cpu_ms;
    }
}
BENCHMARK(FullRepaint)->Arg(0)->Arg(6000)->Unit(benchmark::kMillisecond);

// The first repaint in a process: nothing of the painter's caches (glyphs, fonts, ours)
// is warm yet. Each run is a fresh process of this program, which builds the engineering
// and paints it once as the sheet window does (a back buffer of a 1920 x 1080 window,
// then the window's picture), printing the wall and CPU time of that paint ("ours"); the
// plain loop's process first records the primitives (measuring their texts, as a program
// that places them must) and then times its first replay into a new image ("plain").
Times cold_paint(const char* which) {
    const bool plain = std::strcmp(which, "plain") == 0;
    start_qt(!plain);
    auto& f = full();
    if (plain) {
        PrimitiveRecorder recorder;
        f.sheet->paint_sheet(recorder);
        const Stopwatch watch;
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter p(&image);
        recorder.replay(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
        return {watch.wall_ms(), watch.cpu_ms()};
    }
    zm::platform::DrawWindow window;
    window.resize(1920, 1080);
    const Stopwatch watch;
    auto buffer = zm::platform::begin_back_buffer_white(&window);
    f.sheet->paint_sheet(buffer->dc());
    zm::platform::end_back_buffer(std::move(buffer));
    benchmark::DoNotOptimize(window.picture().constBits());
    return {watch.wall_ms(), watch.cpu_ms()};
}

// One cold paint in a new process of this program; negative times when it failed.
Times cold_paint_process(const std::string& self, const char* which) {
    const std::string command = "exec '" + self + "' --cold-paint=" + which + " 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return {-1, -1};
    }
    Times t{-1, -1};
    if (std::fscanf(out, "%lf %lf", &t.wall_ms, &t.cpu_ms) != 2) {
        t = {-1, -1};
    }
    return ::pclose(out) == 0 ? t : Times{-1, -1};
}

// Pairs of cold paints, ours and the plain loop's taking turns; the medians and their ratio.
void ColdRepaint(benchmark::State& state) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("no path of this program");
        return;
    }
    std::vector<double> ours, plain, ours_cpu, plain_cpu;
    for (auto _ : state) {
        const Times a = cold_paint_process(self, "ours"), b = cold_paint_process(self, "plain");
        if (a.wall_ms < 0 || b.wall_ms < 0) {
            state.SkipWithError("a cold paint process failed");
            return;
        }
        ours.push_back(a.wall_ms);
        plain.push_back(b.wall_ms);
        ours_cpu.push_back(a.cpu_ms);
        plain_cpu.push_back(b.cpu_ms);
        state.SetIterationTime(a.wall_ms / 1e3);
    }
    const auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ms_ours"] = median(ours);
    state.counters["ms_plain"] = median(plain);
    state.counters["x_plain_qpainter"] = median(ours) / median(plain);
    state.counters["x_plain_qpainter_cpu"] = median(ours_cpu) / median(plain_cpu);
}
BENCHMARK(ColdRepaint)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void SurveyOfEverything(benchmark::State& state) {
    auto& f = full();
    zm::platform::ImageSurface surface(1920, 1080);
    for (auto _ : state) {
        f.sheet->draw_sheet_fit_view(surface.dc(), 1920, 1080, 1);
        benchmark::DoNotOptimize(surface.image().constBits());
    }
}
BENCHMARK(SurveyOfEverything)->Unit(benchmark::kMillisecond);

void RouteAllConnections(benchmark::State& state) {
    auto& f = full();
    const auto& t = f.model.tables;
    for (auto _ : state) {
        zm::editor::Extents e;
        for (int i = 0; i < t.connection_count; ++i) {
            zm::platform::Point a, b;
            f.sheet->connections.get_connection_ends(i, a, b);
            e.raise(f.sheet->connections.compute_connection_polyline(a, b, i), 0, 0);
        }
        benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(state.iterations() * t.connection_count);
}
BENCHMARK(RouteAllConnections)->Unit(benchmark::kMicrosecond);

// The connection check (F6) over all 9000 connections as the tool runs it: polylines once,
// their segments in a grid of cells, so a segment end meets only its neighbours.
void ConnectionCheckIndexed(benchmark::State& state) {
    auto& f = full();
    zm::editor::SheetEditor editor(*f.sheet);
    size_t found = 0;
    for (auto _ : state) {
        found = editor.pass_over_connections(false).size();
    }
    f.sheet->selected_connection = 0;
    state.counters["findings"] = double(found);
    state.SetItemsProcessed(state.iterations() * f.model.tables.connection_count);
}
BENCHMARK(ConnectionCheckIndexed)->Unit(benchmark::kMillisecond);

// The whole connection check at 100, 1000 and 4999 blocks in one run, and how it grows:
// "exponent" is log(time ratio) / log(block ratio) from 100 to 4999 blocks (1 is linear),
// "exponent_1000" the same from 1000 to 4999. Times are medians over the iterations.
void ConnectionCheckGrowth(benchmark::State& state) {
    const int sizes[] = {100, 1000, 4999};
    std::vector<std::unique_ptr<zm::editor::SheetEditor>> editors;
    for (const int blocks : sizes) {
        editors.push_back(std::make_unique<zm::editor::SheetEditor>(*full_of(blocks).sheet));
    }
    std::vector<double> times[3];
    for (auto _ : state) {
        double total = 0;
        for (size_t i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(editors[i]->pass_over_connections(false).size());
            times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            total += times[i].back();
        }
        state.SetIterationTime(total);
    }
    double median[3];
    for (size_t i = 0; i < 3; ++i) {
        std::sort(times[i].begin(), times[i].end());
        median[i] = times[i][times[i].size() / 2];
        full_of(sizes[i]).sheet->selected_connection = 0;
    }
    state.counters["ms_100"] = median[0] * 1e3;
    state.counters["ms_1000"] = median[1] * 1e3;
    state.counters["ms_4999"] = median[2] * 1e3;
    state.counters["connections_4999"] = full_of(4999).model.tables.connection_count;
    state.counters["exponent"] = std::log(median[2] / median[0]) / std::log(4999.0 / 100.0);
    state.counters["exponent_1000"] = std::log(median[2] / median[1]) / std::log(4999.0 / 1000.0);
}
BENCHMARK(ConnectionCheckGrowth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

// The same comparison done pairwise, every segment end against every other connection,
// for the first `range` connections only: times 9000 / range is the whole check.
void ConnectionCheckPairwise(benchmark::State& state) {
    auto& f = full();
    auto& c = f.sheet->connections;
    const int n = f.model.tables.connection_count;
    const int first = int(state.range(0));
    int hits = 0;
    for (auto _ : state) {
        for (int a = 0; a < first; ++a) {
            c.follow_net_chain(a);
            const int32_t size = c.count_connection_segments(a);
            for (int i = 0; i < n; ++i) {
                if (c.get_net_mark(i, 1) != 0) {
                    continue;
                }
                for (int32_t k = 0; k <= size / 2 - 3; ++k) {
                    int32_t x = 0, y = 0, dir = 0, x2 = 0, y2 = 0, dir2 = 0;
                    c.get_segment_point(k, x, y, dir);
                    c.get_segment_point(k + 1, x2, y2, dir2);
                    hits += c.point_on_parallel_segment(x, y, i, dir);
                    hits += c.point_on_parallel_segment(x2, y2, i, dir);
                }
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * first);
}
BENCHMARK(ConnectionCheckPairwise)->Arg(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // A child of ColdRepaint: one cold paint, its time on standard output.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cold-paint=", 13) == 0) {
            const Times t = cold_paint(argv[i] + 13);
            std::printf("%.3f %.3f\n", t.wall_ms, t.cpu_ms);
            return 0;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
