#pragma once
// An enhanced metafile held in memory: the bytes of the file and the facts of its header.
// Only a checked picture exists: every size, count and offset of every record was
// bounded when it was made, so the player never reads outside a record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/draw/draw_types.h"
#include "platform/os/os_error.h"

namespace zm::platform {

// Physical size of the display the pictures are measured against (GetDeviceCaps
// HORZRES, VERTRES, HORZSIZE, VERTSIZE).
struct ScreenMetrics {
    int32_t width_px = 1920;
    int32_t height_px = 1080;
    int32_t width_mm = 480;
    int32_t height_mm = 270;
};

// The screen every picture of this system is recorded against: 25 hundredths of a
// millimetre per pixel both ways, so that frames convert to pixels and back exactly.
constexpr ScreenMetrics kReferenceScreen{};

struct MetafileRecord {
    uint32_t type = 0;
    uint32_t offset = 0; // from the start of the file
    uint32_t size = 0;
};

class EnhancedMetafile {
public:
    // Checks the header and every record; `error` says what was wrong and where.
    static std::optional<EnhancedMetafile> from_bytes(std::span<const uint8_t> bytes, std::string* error = nullptr);
    static std::optional<EnhancedMetafile> load_file(const std::filesystem::path& path, std::string* error = nullptr);

    // Written beside the target and renamed over it.
    bool save_file(const std::filesystem::path& path, std::string* error = nullptr) const;
    // The same, with the system's error number beside the message.
    bool save_file(const std::filesystem::path& path, OsError* error) const;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    const std::vector<MetafileRecord>& records() const { return records_; }
    // Inclusive, in device pixels; (0, 0, -1, -1) for a picture with nothing drawn.
    Rect bounds() const { return bounds_; }
    // In hundredths of a millimetre.
    Rect frame() const { return frame_; }
    // The frame in pixels of the recording device.
    Rect frame_pixels() const;
    ScreenMetrics device() const { return device_; }
    uint16_t handle_count() const { return handles_; }
    // The description as Windows-1252 bytes, NULs included.
    const std::string& description() const { return description_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<MetafileRecord> records_;
    Rect bounds_;
    Rect frame_;
    ScreenMetrics device_;
    uint16_t handles_ = 0;
    std::string description_;
};

// The smallest and largest sizes a record of a known type may have; other types are
// skipped on playback and need only a sound size.
bool metafile_record_size_ok(uint32_t type, std::span<const uint8_t> record, std::string* why);

} // namespace zm::platform
