#pragma once
// The XML export: the device and every block of the engineering with their values,
// limits and ISO 1745 addresses, in one language, for programs that talk to the device.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os_error.h"

namespace zm::model {

struct Model;

// A streaming writer: each element's text waits until its start tag is complete, so
// attributes can follow the begin; an element with text is written on one line, one
// with children has its end tag on a line of its own. Text is 1252 bytes and leaves as
// UTF-8 with every markup character escaped.
class XmlWriter {
public:
    static constexpr int kMaxDepth = 99;

    XmlWriter();
    void begin_element(std::string_view name, std::string_view text = {});
    // An attribute of the element just begun; nothing when no start tag is open.
    void add_attribute(std::string_view name, std::string_view value);
    // false at depth 0.
    bool end_element();
    // Ends every open element; the document.
    std::string close();
    int depth() const { return static_cast<int>(stack_.size()); }

private:
    struct open_element {
        std::string name;
        std::string text;
        bool pending = true;
    };
    void write_pending();

    std::string out_;
    std::vector<open_element> stack_;
};

// 1252 bytes as UTF-8 character data: <, >, &, " and ' as entities, tab, line feed and
// carriage return as character references (kept inside attributes), the C1 controls as
// character references; the other control characters, which XML 1.0 cannot carry in
// any form, become U+FFFD.
std::string xml_escape(std::string_view cp1252);

inline constexpr std::string_view kXmlNamespace = "http://zm84.invalid/schema/XMLSchemaISO1745.xsd";

// The document in the language (0 German, 1 English, 2 French). The block server's
// language is set back to the user-interface language at the end.
std::string format_xml_export(Model& m, int language);
// 0 written; -1 when the file cannot be written (`error` says why).
int export_xml(Model& m, const std::filesystem::path& path, int language, platform::OsError* error = nullptr);

} // namespace zm::model
