#pragma once
// The parameter dialog of one block, without widgets: the items collected from the
// device-library server, the rows of the grid built and refreshed from it, every edit
// written to the server's working copy at once, the caller's values put in when it opens
// and copied back with their limits on OK, the snapshot behind Default and the archive of
// Copy and Paste. The window (param_dialog_window.h) shows the grid and the buttons and
// calls in here; tests call in here directly.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "include/zm84_dialog.h"
#include "paramdialog/archive.h"
#include "paramdialog/item_server.h"
#include "platform/grid/param_grid.h"
#include "platform/ui/prompt.h"

namespace zm::paramdialog {

// Item kinds of the rows (bits 0-15 of column 2's user value).
enum RowKind {
    kKindShortConfig = 9,
    kKindFloatConfig = 10,
    kKindShortParam = 12,
    kKindFloatParam = 13,
    kKindText = 14,
    kKindAutoManual = 21,
    kKindSetPoint = 22,
};

// Bits of an item's type word.
inline constexpr std::int32_t kTypeChoice = 0x1000000;
inline constexpr std::int32_t kTypeReadOnly = 0x2000000;
inline constexpr std::int32_t kTypeTime = 0x4000000;
inline constexpr std::int32_t kTypeBits = 0x8000000;

inline constexpr std::uint32_t kLightYellow = 0xC0FFFF;
inline constexpr std::uint32_t kRed = 0x0000FF;
inline constexpr char kArchiveType[] = "KorvanDesign Parameter Dialog";

// The bit editor's settings and its answer.
struct BitEditRequest {
    std::string title;
    std::string labels;
    std::string tool_tip;
    std::int32_t value = 0;
    int digits = 1;
    bool decimal = false;
    std::int32_t language = 0; // of the parameter dialog: the editor's buttons follow it
};

// Digits a bit editor shows: binary, the bits of the maximum; decimal, the decimal digits
// of the maximum. Bounded so that every digit has a column and the value a 32-bit home.
int binary_digits(double maximum);
int decimal_digits(double maximum);
inline constexpr int kMaxBinaryDigits = 16;
inline constexpr int kMaxDecimalDigits = 10;

class CParameterDialog {
public:
    struct Buffers {
        zm84_text_record* texts = nullptr;
        std::int16_t* shorts = nullptr; // configuration values, then parameters
        double* floats = nullptr;       // likewise
    };

    CParameterDialog(ItemServer& server, platform::CParamGrid& grid, platform::Prompt& prompt, bool parameters_only,
                     std::int32_t* auto_manual, float* set_point, bool signal_rows);

    // Given by the export before opening.
    void set_block(std::int32_t number, std::int32_t type) {
        block_number_ = number;
        block_type_ = type;
    }
    void set_buffers(const Buffers& b) { buffers_ = b; }
    void set_language(std::int32_t language) { language_ = language; }
    void set_engineering(const zm84_eng_list* list) { engineering_ = list; }
    void set_clipboard(ArchiveClipboard* c) { clipboard_ = c; }
    // The bit editor of edit-button cells; none: Cancel.
    void set_bit_editor(std::function<std::optional<std::int32_t>(const BitEditRequest&)> f) { bit_editor_ = std::move(f); }

    // Opening: grid set-up, items, rows, the caller's values into the server, refresh.
    void open();
    // OK: the server's values into the caller's buffers with their limits. False, after a
    // box that says so, when the server stopped answering, now or for a change of the
    // dialog (an edit, Default, Paste, the caller's values at opening) that therefore
    // never reached it: the values are not the ones the user saw, so the dialog must not
    // end with OK, and the caller's buffers stay as they were.
    bool ok();
    void OnDefault();
    void OnCopy();
    void OnPaste();
    // The configuration box was clicked; checked is its new state. Answers the state it
    // ends in.
    bool OnConfigEnable(bool checked);
    bool CanPaste();

    // The grid's cell-changed callback.
    void OnCellChanged(int row, int column, int cell_type);
    void RefreshAllRows();

    const std::string& title() const { return title_; }
    const std::string& status() const { return status_; }
    bool configuration_release() const { return config_release_ != 0; }
    const std::string& block_name() const { return block_name_; }
    const std::string& type_name() const { return type_name_; }
    std::int32_t language() const { return language_; }
    const std::vector<std::int32_t>& all_items() const { return all_; }
    // The archives, for the tests of what they hold.
    CApArcFile& default_snapshot() { return snapshot_; }
    // Called whenever the title or the status line changed.
    std::function<void()> on_texts_changed;

    // Value texts of the selected item.
    std::string FormatShortValue(std::int16_t v);
    std::string FormatFloatValue(float v, int decimals);
    std::string FormatBinaryDigits(std::int32_t v);
    std::string FormatDecimalDigits(double v);
    static bool HasInvalidTextChars(std::string_view text);

private:
    // Each thing the user does (and the opening) is one step of the dialog.
    void begin_step() { silent_ = false; }
    // Every request of the dialog goes through here. Each one is a round trip to the server
    // process, so what cannot change while the dialog is open is asked once: an item's type
    // word and names are kept from their first answer.
    std::int32_t req(std::int32_t code, std::int32_t argument = 0);
    void CollectItems();
    void FillGrid();
    void AddGroupRow(int id);
    void AddItemRows(int kind, int count);
    void RefreshRow(int row, int kind, int position);
    void RefreshSetPointRow(int row);
    void MakeRowGray(int row);
    using EachChoice =
        std::function<void(std::int16_t value, const std::string& short_text, const std::string& long_text)>;
    // Hands every choice of the selected item to `each`, many choices a request; false when
    // the item has no list. A reference list names every block of the engineering.
    bool ReadChoices(const EachChoice& each);
    // One choice a request (209, then 210 until the end), for a server without request 214.
    bool ReadChoicesOneByOne(const EachChoice& each);
    // Adds the rows [from, to) of the engineering list to the server's blocks, each by
    // requests 144, 203 and 204, for a server without request 148.
    void AddNamedBlocksOneByOne(std::int32_t from, std::int32_t to);
    // False when a request to select an item answered -1 or a request was not answered:
    // the transfer stopped there. Into the caller's buffers nothing is written then.
    bool CommitValue(bool to_caller);
    std::int16_t ClampShortValue(std::int16_t v);
    float ClampFloatValue(float v);
    void CopyToArchive(CApArcFile& archive);
    void PasteFromArchive(CApArcFile& archive);
    std::string entry_name(std::int32_t type_word);
    void set_status(std::string text);
    std::vector<std::int32_t>* list_of(int kind);
    const char* str(int id) const;

    ItemServer& server_;
    platform::CParamGrid& grid_;
    platform::Prompt& prompt_;
    ArchiveClipboard* clipboard_ = nullptr;
    std::function<std::optional<std::int32_t>(const BitEditRequest&)> bit_editor_;

    std::string status_;
    std::string title_;
    std::int32_t* auto_manual_;
    float* set_point_;
    bool signal_rows_;
    bool parameters_only_;
    const zm84_eng_list* engineering_ = nullptr;
    Buffers buffers_;
    std::int32_t language_ = 0;
    std::string block_name_, type_name_;
    std::int32_t config_release_ = 1;
    // item key -> (choice value -> description)
    std::map<std::int32_t, std::map<std::int32_t, std::string>> descriptions_;
    std::vector<std::int32_t> short_configs_, float_configs_, short_params_, float_params_, texts_, all_,
        short_signals_, float_signals_;
    CApArcFile snapshot_, clipboard_archive_;
    std::int32_t block_type_ = 0, block_number_ = 0;
    int row_counter_ = 0;
    bool on_column_ = false, range_column_ = false;
    // Whether the server knows the requests that carry many blocks (148) and many choices
    // (214): unknown until its first answer tells; a server that does not know them is
    // served by the requests that carry one each.
    enum class Known { unknown, yes, no };
    Known many_blocks_ = Known::unknown, many_choices_ = Known::unknown;
    // The item this dialog selected last (0 when its selection failed), and what the
    // server answered of each item's type word and names. Each of the dialog's steps
    // selects its item itself before it asks about it.
    std::int32_t selected_ = 0;
    struct ItemFacts {
        std::int32_t type_word = -1;
        bool named = false;
        std::string short_name, long_name;
    };
    std::unordered_map<std::int32_t, ItemFacts> facts_;
    // The engineering's short configuration values went into the server as the items were
    // collected, and nothing wrote them since.
    bool shorts_in_server_ = false;
    // The server left a request of this step unanswered: the step asks nothing more. Each
    // further request would wait out the time-out again, and until the server takes the
    // unanswered one the data area is that request's.
    bool silent_ = false;
    // A change of the dialog did not reach the server, so its working copy is not what the
    // user saw: OK takes no values.
    bool lost_ = false;
};

} // namespace zm::paramdialog
