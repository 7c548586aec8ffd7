// Writes the help pages of the three languages into the program folder given.
#include <cstdio>
#include <filesystem>

#include "platform/os/atomic_file.h"
#include "tool/shell/help_page.h"
#include "tool/shell/version.h"

int main(int argc, char** argv) {
    // The program name counts too, so 2 means exactly one folder; a wrong call returns 2, a failed
    // write 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zm_help_pages FOLDER\n");
        return 2;
    }
    for (int language = 0; language < 3; ++language) {
        const std::filesystem::path path = std::filesystem::path(argv[1]) / zm::editor::help_file_name(language);
        // The first failure ends the run: if language 1 fails, page 0 stays written and 2 is not
        // tried.
        if (!zm::platform::write_file_atomic(path, zm::editor::help_page(language))) {
            std::fprintf(stderr, "zm_help_pages: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
