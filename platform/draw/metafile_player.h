#pragma once
// Playing an enhanced metafile onto any drawing context (PlayEnhMetaFile), and the
// picture services of the windows: the placed picture and the fitted playback.
#include <optional>

#include "platform/draw/drawing_context.h"
#include "platform/draw/metafile.h"

namespace zm::platform {

// Maps the picture's frame onto `target` and plays every record this system writes;
// other records are skipped. The context's objects and modes are as before afterwards.
// false when nothing could be played (an empty frame and bounds, or an empty target).
bool play_metafile(DrawingContext& dc, const EnhancedMetafile& picture, const Rect& target);

// True when every record of the picture sets pixels without reading those beneath (copy
// modes only; antialiased text blends), so that its pixels may be kept and copied over
// any background instead of playing it again.
bool copies_only(const EnhancedMetafile& picture);

// True when the picture draws a line from the current position it was played at before it
// moves the position itself.
bool starts_from_current_position(const EnhancedMetafile& picture);

// A picture redrawn at a sheet position under the current scroll offset. `rect` is the
// picture's rectangle relative to its position and must outlive the record.
struct PlacedPicture {
    int32_t scroll_x = 0;
    int32_t scroll_y = 0;
    int32_t x = 0;
    int32_t y = 0;
    const Rect* rect = nullptr;
    const EnhancedMetafile* picture = nullptr;
};

// Wipes the moved rectangle white and plays the picture into it, unless it lies wholly
// outside `client`; 0 when nothing was drawn, else 1.
int32_t draw_placed_picture(DrawingContext& dc, const Rect& client, const PlacedPicture& placed);

// Where a picture with the given bounds plays when it fills the width or the height of
// a client area with its aspect kept, anchored at 0, 0; none for an empty bound or
// client, which would otherwise divide by zero.
std::optional<Rect> fitted_target(int32_t client_width, int32_t client_height, const Rect& bounds);

// Plays the picture fitted into the client area; false when nothing was played.
bool play_metafile_fitted(DrawingContext& dc, int32_t client_width, int32_t client_height,
                          const EnhancedMetafile& picture);

} // namespace zm::platform
