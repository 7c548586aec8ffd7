/*
 * Connects the parameter dialog library, reached through function pointers that may be null, with
 * the block tables. The library's first call runs on its own thread; settle collects its result,
 * and a version change that comes before that is noted and applied afterwards. For a dialog, run
 * copies a row into buffers in the library's order and writes them back only when the dialog
 * reports 1. The end request goes out before the first call is waited for, so that a start still
 * under way cannot hold up the end.
 */
#include "tool/model/param_library.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "tool/model/model.h"

namespace zm::model {

namespace {

// Values beyond these sizes are not handed to the dialog and keep what the table holds.
constexpr int kMaxShorts = 256;
constexpr int kMaxDoubles = 256;
constexpr int kLibraryTexts = 100;

} // namespace

// An earlier first call is settled before its future is replaced. The thread works on copies of
// the function pointer and arguments, so it touches no member of this object.
void ParamLibrary::start_server(int operating_version, int language) {
    if (init_server == nullptr) {
        return;
    }
    settle();
    first_version_ = operating_version;
    version_after_first_ = -1;
    first_call_ = std::async(std::launch::async, [call = init_server, operating_version, language] {
        return call(nullptr, nullptr, operating_version, language) == 0;
    });
}

// Blocks until the first call has returned. Taking the result empties the future, so a second
// settle returns at once.
void ParamLibrary::settle() {
    if (!first_call_.valid()) {
        return;
    }
    ready_ = first_call_.get();
    // Only the last version noted counts. Started with 7 and changed to 8, the library is set to 8
    // and that result decides ready_; changed to 8 and back to 7, it needs no further call. The
    // value -1 means that none was noted.
    const int wanted = std::exchange(version_after_first_, -1);
    if (wanted >= 0 && wanted != first_version_ && set_operation_version != nullptr) {
        ready_ = set_operation_version(wanted) == 0;
    }
}

// Does not wait: while the first call's result is uncollected, the version is kept for settle.
void ParamLibrary::version_changed(int operating_version) {
    if (first_call_.valid()) {
        version_after_first_ = operating_version;
        return;
    }
    if (set_operation_version != nullptr) {
        ready_ = set_operation_version(operating_version) == 0;
    }
}

// Unlike a version, a language is not noted for later, so this waits for the first call to finish.
void ParamLibrary::language_changed(int language) {
    settle();
    if (set_language != nullptr) {
        set_language(language);
    }
}

void ParamLibrary::shut_down() {
    if (shutdown == nullptr) {
        settle();
        return;
    }
    // The first call may still wait for its server: the end request ends that wait and
    // the server it started, so the end waits for neither the server's start nor a look.
    shutdown();
    if (first_call_.valid()) {
        // The result is dropped and a noted version is not applied, since the library is ending.
        first_call_.get();
        ready_ = false;
        // A first call that reached the library only after the end request found its
        // server after all: that one ends too. Without a server this answers at once.
        shutdown();
    }
    // Cleared so that a second shut_down, or the destructor, sends no further end request.
    shutdown = nullptr;
}

ParamLibrary::~ParamLibrary() {
    if (!first_call_.valid()) return;
    // A wait of 0 seconds only asks whether the first call still runs. If it does, shut_down ends
    // it; merely waiting could last as long as the server takes to start.
    if (shutdown != nullptr && first_call_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        shut_down();
    else
        first_call_.wait();
}

// Returns 1 when the values were taken over, -1 when there is no dialog, the row is outside the
// table or the dialog reported -1, and 0 for any other result.
int ParamLibrary::run(Model& m, int row, bool online) {
    auto& t = m.tables;
    if (dialog == nullptr || row < 0 || row >= t.block_count) {
        return -1;
    }
    const block_row& b = t.row(row);
    const int type = m.types.get_block_type_of_index(b.type_index);
    m.types.select_block_type(type);
    value_counts c;
    m.types.get_type_value_count(c);
    const type_descriptor& d = t.descriptor_of_row(row);
    // The server's counts are cut to what the row holds: 4 parameters and 5 configuration values
    // with n_int = 7 give sp = 4 and sc = 3.
    const int sp = std::min<int>(c.sp, d.n_int), sc = std::max(0, std::min<int>(c.sc, d.n_int - sp));
    const int fp = std::min<int>(c.fp, d.n_float), fc = std::max(0, std::min<int>(c.fc, d.n_float - fp));

    // Configuration values first, then the parameters, as the library expects.
    std::vector<std::int16_t> shorts(kMaxShorts, 0);
    std::vector<double> doubles(kMaxDoubles, 0.0);
    std::vector<zm84_text_record> texts(kLibraryTexts);
    // The table keeps parameters first, so the two groups change places. With sp = 2 and sc = 3,
    // table position 2 goes to shorts[0] and position 0 to shorts[3].
    for (int i = 0; i < sc && i < kMaxShorts; ++i) {
        shorts[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(t.int_value(row, sp + i));
    }
    for (int i = 0; i < sp && sc + i < kMaxShorts; ++i) {
        shorts[static_cast<std::size_t>(sc + i)] = static_cast<std::int16_t>(t.int_value(row, i));
    }
    for (int i = 0; i < fc && i < kMaxDoubles; ++i) {
        doubles[static_cast<std::size_t>(i)] = t.float_value(row, fp + i);
    }
    for (int i = 0; i < fp && fc + i < kMaxDoubles; ++i) {
        doubles[static_cast<std::size_t>(fc + i)] = t.float_value(row, i);
    }
    for (auto& record : texts) {
        std::memset(record, 0, sizeof record);
    }
    for (int i = 0; i < d.n_text && i < kLibraryTexts; ++i) {
        const auto& v = t.text(row, i);
        if (v[0] != 0) {
            std::memcpy(texts[static_cast<std::size_t>(i)], v.data(), kTextSize);
        }
    }
    // A slot of -2 means that the block uses none; the slot values are then not written back.
    const bool uses_slot = b.value_slot != -2;
    std::int32_t slot_int = m.records.value_slots.get_slot_int(b.value_slot);
    float slot_float = m.records.value_slots.get_slot_float(b.value_slot);

    if (TableServices::has_block_list(type)) {
        // Every other block, in table order. The previous list stays alive until this
        // one is handed over: the library keeps whichever pointer it was given last.
        std::vector<zm84_eng_row> rows;
        rows.reserve(static_cast<std::size_t>(t.block_count));
        for (int r = 0; r < t.block_count; ++r) {
            if (r == row) {
                continue;
            }
            zm84_eng_row e{};
            e.block_number = t.row(r).block_number;
            e.block_type = m.types.get_block_type_of_index(t.row(r).type_index);
            if (t.descriptor_of_row(r).n_text > 0) {
                std::memcpy(e.text, t.text(r, 0).data(), kTextSize);
            }
            rows.push_back(e);
        }
        // With no other block in the table nothing is handed over, and the earlier list and its
        // rows stay in place.
        if (!rows.empty()) {
            std::vector<zm84_eng_row> previous = std::exchange(rows_, std::move(rows));
            // The list points into rows_, and both are members because the library keeps the
            // pointer after this method returns. Changing rows_ elsewhere would leave that pointer
            // stale.
            list_ = zm84_eng_list{static_cast<std::int32_t>(rows_.size()), rows_.data()};
            if (set_eng != nullptr) {
                set_eng(&list_);
            }
        }
    }

    // Online only the parameters are offered: the buffers start behind the configuration.
    std::int16_t* short_start = shorts.data() + (online ? sc : 0);
    double* double_start = doubles.data() + (online ? fc : 0);
    std::int16_t out_flag = 0;
    // Starts at -1, so a dialog that sets no result counts as not carried out.
    std::int16_t result = -1;
    dialog(b.block_number, type, texts.data(), short_start, double_start, &out_flag, &result, online ? 1 : 0,
           &slot_int, &slot_float, uses_slot ? 1 : 0);
    if (result != 1) {
        return result == -1 ? -1 : 0;
    }

    if (!online) {
        m.project.set_project_modified(1);
    }
    if (uses_slot) {
        m.records.value_slots.set_slot_int(b.value_slot, slot_int);
        m.records.value_slots.set_slot_float(b.value_slot, slot_float);
    }
    // Reverses the exchange made above. It needs no online case, because the shifted pointers lead
    // into these same buffers.
    for (int i = 0; i < sc && i < kMaxShorts; ++i) {
        t.int_value(row, sp + i) = shorts[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < sp && sc + i < kMaxShorts; ++i) {
        t.int_value(row, i) = shorts[static_cast<std::size_t>(sc + i)];
    }
    for (int i = 0; i < fc && i < kMaxDoubles; ++i) {
        t.float_value(row, fp + i) = static_cast<float>(doubles[static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < fp && fc + i < kMaxDoubles; ++i) {
        t.float_value(row, i) = static_cast<float>(doubles[static_cast<std::size_t>(fc + i)]);
    }
    for (int i = 0; i < d.n_text && i < kLibraryTexts; ++i) {
        const char* text = texts[static_cast<std::size_t>(i)];
        // The length is bounded because a text may fill all kTextSize characters without a closing
        // zero.
        put_text(t.text(row, i), std::string_view(text, strnlen(text, kTextSize)));
    }
    return 1;
}

} // namespace zm::model
