#pragma once
// The line and version of the running build, for the few routines the older builds run
// differently: switched at run time from the build's data, never compiled per build.
#include "blockserver/core/catalogue.h"

namespace zm::blockserver {

inline bool f_line() { return build_data().line == 'F'; }

// An X build of a version from `oldest` to `newest`.
inline bool x_versions(int oldest, int newest) {
    const BuildData& b = build_data();
    return b.line == 'X' && b.version >= oldest && b.version <= newest;
}

} // namespace zm::blockserver
