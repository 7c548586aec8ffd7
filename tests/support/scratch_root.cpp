// Linked into every test program: its temporary files, and those of the programs it starts,
// go below the process's own folder, which is removed when it ends. A test that fails half-way
// leaves nothing behind; a process killed outright leaves the one folder.
#include <cstdlib>

#include "tests/support/scratch_folder.h"

namespace {

const bool redirected = [] { return ::setenv("TMPDIR", zm::test::process_folder().c_str(), 1) == 0; }();

} // namespace
