#pragma once
// The terminal connection diagram of a ZM84-2 device, composed as one page of pictures
// and texts: the base page, the interface and extension rows, one picture per terminal
// slot chosen by the slot rules from the block in the slot, and the labels, configuration
// texts and pin labels. The page is rebuilt from the engineering on every paint.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/draw/drawing_context.h"
#include "platform/draw/metafile.h"
#include "platform/draw/metafile_recorder.h"
#include "platform/ui/prompt.h"

namespace zm::model {
struct Model;
}

namespace zm::terminals {

// Page units: those of the base page picture.
constexpr int32_t kPageWidth = 797;
constexpr int32_t kPageHeight = 1124;
constexpr int kBasePage = 158;
constexpr int kSlotCount = 39;
constexpr int kFirstIoNumber = 61;
constexpr int kLastIoNumber = 95;

// The device fields the page depends on (the device record's po, rel, m1, sb, sc, gg).
struct DeviceOptions {
    int po = 0, rel = 0, m1 = 0, sb = 0, sc = 0, gg = 6;
};

// The block that serves an I/O number, when the admission shows it.
struct IoBlockRecord {
    int type = 0;      // 0: no block
    int row = 0;       // row index + 1
    std::string label; // the first text, trimmed
};

struct TerminalSlot {
    int number = 0; // slot 0: the supply option
    int kind = 0;   // 0: no picture
};

struct SlotTable {
    std::array<TerminalSlot, kSlotCount> slot_entries{};
    std::array<IoBlockRecord, kLastIoNumber - kFirstIoNumber + 1> records{};
    DeviceOptions options;
    const IoBlockRecord* record(int number) const {
        return number >= kFirstIoNumber && number <= kLastIoNumber ? &records[size_t(number - kFirstIoNumber)]
                                                                   : nullptr;
    }
};

struct DiagramText {
    std::string text; // Windows-1252
    uint32_t align = 0;
    int points = 12;
    int32_t x = 0, y = 0;
    platform::Rect clip;
    bool operator==(const DiagramText&) const = default;
};

// A slot picture where it lands; a mirrored one has its left and right edges exchanged.
struct SlotPicture {
    int slot = 0;
    int number = 0;
    platform::Rect rect;
    bool mirrored = false;
};

// What a composition decided: pictures in drawing order and texts in insertion order.
struct DiagramPage {
    std::vector<int> base_pictures; // played at the page bounds
    std::vector<SlotPicture> slot_pictures;
    std::vector<DiagramText> texts;
};

// The numbered page pictures, read from their files in the program folder on first use.
class DiagramPictures {
public:
    explicit DiagramPictures(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // None for a number without a file or with a broken one.
    const platform::EnhancedMetafile* get(int number);
    static std::filesystem::path file_of(const std::filesystem::path& folder, int number);

private:
    std::filesystem::path folder_;
    std::map<int, std::optional<platform::EnhancedMetafile>> loaded_;
};

// The block server's answers the slot rules use; a test wraps it to watch the requests.
class DiagramQueries {
public:
    explicit DiagramQueries(model::Model& m) : m_(m) {}
    virtual ~DiagramQueries() = default;
    // The short name of a pin or value of the type; false when the server has none.
    virtual bool value_text(int type, int kind, int index, std::string& text);
    // The analog input count of the type, -1 when the server does not answer.
    virtual int analog_inputs(int type);
    // The short text of the choice `value` of an enumerated short configuration value.
    virtual bool choice_text(int type, int index, int value, std::string& text);
    model::Model& model() { return m_; }

private:
    model::Model& m_;
};

DeviceOptions device_options(const model::Model& m);

// Whether a block of the type and number shows on the page with these options.
bool admitted(int type, int number, const DeviceOptions& options);

// Slots filled by the options, records of the admitted I/O blocks.
SlotTable build_slot_table(const model::Model& m);

// Composes the page; pictures without a file or with empty bounds are left out.
DiagramPage compose_diagram(DiagramQueries& queries, DiagramPictures& pictures);

// The page as one metafile of the base page's size, played pictures first, then texts.
platform::EnhancedMetafile render_diagram_page(const DiagramPage& page, DiagramPictures& pictures,
                                               const platform::TextMeasure& measure = {});

// The page a printer prints on: its printable area, in the printer's own coordinates.
struct PrinterPage {
    int32_t width = 0, height = 0; // printable area
    int32_t physical_width = 0, physical_height = 0;
    int32_t offset_x = 0, offset_y = 0; // of the printable area on the sheet of paper
};

// Where the diagram lands on a printer: the whole printable area. The printer's origin
// already is the printable area's corner, so the physical offsets move nothing.
platform::Rect printer_target(const PrinterPage& page);

// Composes and plays the page onto a printer page.
void print_connection_diagram(platform::DrawingContext& dc, const PrinterPage& page, DiagramQueries& queries,
                              DiagramPictures& pictures, const platform::TextMeasure& measure = {});
// Composes and plays the page fitted into a window's client area.
void paint_connection_diagram(platform::DrawingContext& dc, int32_t client_width, int32_t client_height,
                              DiagramQueries& queries, DiagramPictures& pictures,
                              const platform::TextMeasure& measure = {});

// What the painter cannot draw is told to the user in an error box, each distinct box once
// a run: the box's own repaint of the window would otherwise bring it back without end. The
// sink shows it (the window defers it past the paint); without one it goes to stderr.
void set_diagram_report(std::function<void(const platform::MessageBox&)> sink);
void report_diagram_once(const platform::MessageBox& box);

} // namespace zm::terminals
