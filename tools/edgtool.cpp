// edgtool: engineering files without the user interface.
//   edgtool roundtrip IN OUT   read IN, write it to OUT
//   edgtool summary FILE       version, device, block and connection counts, blocks per type
//   edgtool types [FILE]       the type map of the block server (of FILE's version)
//   edgtool wmf FILE OUT       the sheet of FILE as an enhanced metafile, whatever OUT's extension
//   edgtool listing FILE OUT   the text listing of FILE
//   edgtool xml FILE OUT [de|en|fr]   the XML export of FILE (also "--lang en")
// Questions the reader asks are answered with OK and shown on stderr. The block server is
// the program folder's one of the current version; a file of another version switches
// to it when it is there.
#include <cstdio>
#include <map>
#include <string>

#include "platform/os/cp1252.h"
#include "platform/os/output_file.h"
#include "platform/os/program_folder.h"
#include "platform/ui/prompt.h"
#include "tool/sheet/sheet_export.h"
#include "tool/sheet/sheet_symbols.h"
#include "tool/sheet/sheet_texts.h"
#include "tool/model/edg_file.h"
#include "tool/model/listing.h"
#include "tool/model/xml_export.h"
#include "tool/model/model.h"

namespace {

using namespace zm;

// The model's texts are Windows-1252; the terminal reads UTF-8.
std::string u8(std::string_view text) { return platform::cp1252_to_utf8(text); }

class NotingPrompt final : public platform::Prompt {
public:
    platform::Answer ask(const platform::MessageBox& box) override {
        std::fprintf(stderr, "edgtool: note: %s: %s\n", u8(box.caption).c_str(), u8(box.text).c_str());
        return box.buttons == platform::Buttons::yes_no || box.buttons == platform::Buttons::yes_no_cancel
                   ? platform::Answer::yes
                   : platform::Answer::ok;
    }
};

int usage() {
    std::fprintf(stderr, "usage: edgtool roundtrip IN OUT | edgtool summary FILE | edgtool types [FILE] |\n"
                         "       edgtool wmf FILE OUT | edgtool listing FILE OUT | edgtool xml FILE OUT [de|en|fr]\n");
    return 2;
}

bool read(model::Model& m, const char* path) {
    const model::EdgStatus s = model::read_engineering_file(m, path);
    if (!s.ok()) {
        std::fprintf(stderr, "edgtool: %s: %s\n", path, s.message.c_str());
        return false;
    }
    return true;
}

void summary(model::Model& m) {
    const auto& d = m.device.get_device_fields();
    const auto& t = m.tables;
    std::printf("version: %s\n", u8(m.records.file_version_text).c_str());
    std::printf("operating version: %d %s\n", model::version_within_line(m.versions.get_operating_version()),
                model::line_device_name(m.versions.get_device_line()));
    std::printf("device: %s po=%d rel=%d m1=%d m2=%d sb=%d sc=%d gg=%d co=%d\n", model::format_order_code(d).c_str(),
                d.po, d.rel, d.m1, d.m2, d.sb, d.sc, d.gg, d.co);
    std::printf("blocks: %d\nconnections: %d\n", t.block_count, t.connection_count);
    std::map<int, int> per_type;
    for (int r = 0; r < t.block_count; ++r) {
        ++per_type[m.types.get_block_type_of_index(t.row(r).type_index)];
    }
    for (const auto& [type, count] : per_type) {
        const int index = m.types.get_type_index(type);
        std::printf("  type %3d %-8s %d\n", type, u8(m.types.get_type_short_name(index)).c_str(), count);
    }
    std::printf("texts: %d\n", m.records.texts.text_count());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    NotingPrompt prompt;
    model::Model m(prompt);
    m.language = 1;
    m.versions.probe_block_servers();
    if (m.init_model() != 0) {
        std::fprintf(stderr, "edgtool: no block server in %s\n", platform::program_folder().c_str());
        return 1;
    }
    if (command == "roundtrip" && argc == 4) {
        if (!read(m, argv[2])) {
            return 1;
        }
        // A write-protected file stays, as the tool's Save leaves it; the system's words for
        // a refusal, as the other commands give them.
        platform::OsError error;
        const model::EdgStatus s = model::write_engineering_file(
            m, argv[3],
            [&](const std::filesystem::path& path, std::string_view bytes, platform::OsError* why) {
                const bool written = platform::write_unless_protected(path, bytes, &error);
                platform::report(why, error);
                return written;
            });
        if (!s.ok()) {
            std::fprintf(stderr, "edgtool: %s: %s\n", argv[3],
                         error.message.empty() ? s.message.c_str() : error.message.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "summary" && argc == 3) {
        if (!read(m, argv[2])) {
            return 1;
        }
        summary(m);
        return 0;
    }
    if (command == "types" && (argc == 2 || argc == 3)) {
        if (argc == 3 && !read(m, argv[2])) {
            return 1;
        }
        for (int i = 0; i < m.types.type_count(); ++i) {
            const auto& d = m.tables.type_descriptor_table[static_cast<std::size_t>(i)];
            std::printf("%3d: type %3d %-8s ints %d floats %d texts %d  ao %d do %d ai %d di %d\n", i,
                        m.types.get_block_type_of_index(i), u8(m.types.get_type_short_name(i)).c_str(), d.n_int,
                        d.n_float, d.n_text, d.analog_out, d.digital_out, d.analog_in, d.digital_in);
        }
        return 0;
    }
    if (command == "wmf" && argc == 4) {
        if (!read(m, argv[2])) {
            return 1;
        }
        diagram::SymbolTables symbols;
        editor::build_model_symbols(m, symbols);
        editor::Sheet sheet(m, symbols);
        editor::ModelTexts texts(m.records.texts);
        sheet.texts = &texts;
        sheet.place_all_geometry();
        // A write-protected file stays, as the tool's export leaves it.
        platform::OsError error;
        if (platform::write_protected(argv[3])) {
            std::fprintf(stderr, "edgtool: %s: cannot replace %s: it is write-protected\n", argv[3], argv[3]);
            return 1;
        }
        const auto info = editor::export_wmf(sheet, argv[3], &error);
        if (!info) {
            std::fprintf(stderr, "edgtool: %s: %s\n", argv[3], error.message.c_str());
            return 1;
        }
        std::printf("%s\n", u8(editor::wmf_info_text(m.language, *info)).c_str());
        return 0;
    }
    if (command == "listing" && argc == 4) {
        if (!read(m, argv[2])) {
            return 1;
        }
        platform::OsError error;
        if (!model::write_listing_file(m, argv[3], &error)) {
            std::fprintf(stderr, "edgtool: %s: %s\n", argv[3], error.message.c_str());
            return 1;
        }
        return 0;
    }
    if (command == "xml" && argc >= 4 && argc <= 6) {
        int language = 1;
        if (argc > 4) {
            const std::string lang = argv[argc - 1];
            if ((argc == 6) != (std::string(argv[4]) == "--lang")) {
                return usage();
            }
            language = lang == "de" ? 0 : lang == "en" ? 1 : lang == "fr" ? 2 : -1;
            if (language < 0) {
                return usage();
            }
        }
        if (!read(m, argv[2])) {
            return 1;
        }
        platform::OsError error;
        if (model::export_xml(m, argv[3], language, &error) != 0) {
            std::fprintf(stderr, "edgtool: %s: %s\n", argv[3], error.message.c_str());
            return 1;
        }
        return 0;
    }
    return usage();
}
