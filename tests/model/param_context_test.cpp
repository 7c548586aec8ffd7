// The parameter context: a row's values handed to the block server, the choice lists,
// and the language switch that renames the types.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "model_fixture.h"
#include "tool/model/param_library.h"

namespace zm::model::test {
namespace {

TEST(ParamContext, RowValuesInPoolOrderAndOnlineOnlyParameters) {
    ModelOn f(7);
    auto& ctx = f.m().params;
    // AINP: short parameter, short configuration, two float parameters, a float
    // configuration value and a text.
    f.add_block(20, 100);
    const int a = f.add_block(1, 10);
    f.t().row(a).value_slot = 3;
    auto& slots = f.m().records.value_slots;
    slots.claim_value_slot(3);
    slots.set_slot_int(3, 1);
    slots.set_slot_float(3, 30.0f);
    f.t().row(a).sample_code = 11;
    f.t().text(a, 0) = make_text("Inlet");
    f.t().current_block_row = a;
    ctx.prepare_block_values();
    EXPECT_EQ(ctx.row(), a);
    EXPECT_EQ(ctx.block_type(), 1);
    EXPECT_EQ(ctx.block_number(), 10);
    EXPECT_EQ(ctx.sample_code(), 11);
    EXPECT_EQ(ctx.int_values(), (std::vector<std::int32_t>{100, 200}));
    EXPECT_EQ(ctx.float_values(), (std::vector<float>{1.5f, 2.5f, 2.5f}));
    EXPECT_EQ(ctx.is_choice(), (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(ctx.text_value(0), "Inlet");
    EXPECT_EQ(ctx.short_params(), 1);
    EXPECT_EQ(ctx.float_configs(), 1);
    EXPECT_EQ(ctx.slot_int(), 1);
    EXPECT_EQ(ctx.slot_float(), 30.0f);
    // The choice list of the first configuration value is loaded at the end.
    ASSERT_EQ(ctx.choice_list().size(), 3u);
    EXPECT_EQ(ctx.choice_list()[0].short_name, "c0");

    f.hooks.online = true;
    ctx.prepare_block_values();
    EXPECT_EQ(ctx.block_number(), -1);
    EXPECT_EQ(ctx.int_values(), (std::vector<std::int32_t>{100}));
    EXPECT_EQ(ctx.float_values(), (std::vector<float>{1.5f, 2.5f}));
    EXPECT_EQ(ctx.text_count(), 0);

    // Outside 0 to 29 the slot reads its neutral values.
    f.hooks.online = false;
    f.t().row(a).value_slot = -2;
    ctx.prepare_block_values();
    EXPECT_EQ(ctx.slot_int(), 0);
    EXPECT_EQ(ctx.slot_float(), 100.0f);
    EXPECT_TRUE(f.prompt.asked().empty());
}

TEST(ParamContext, PinBlockChoicesAreTheVariableNames) {
    ModelOn f(7);
    const int var = f.add_block(kTypeZVar, 2300);
    f.add_block(kTypeYVar, 2301);
    const int pin = f.add_block(kTypeDPin, 2302);
    f.t().text(var, 0) = make_text("Pump on");
    f.t().current_block_row = pin;
    auto& ctx = f.m().params;
    ctx.prepare_block_values();
    ASSERT_EQ(ctx.choice_list().size(), 2u);
    EXPECT_EQ(ctx.choice_list()[0].short_name, "NC");
    EXPECT_EQ(ctx.choice_list()[1].value, var + 1);
    EXPECT_EQ(ctx.choice_list()[1].short_name, "Pump on");
    EXPECT_EQ(ctx.is_choice(), (std::vector<std::uint8_t>{1}));
    std::string text;
    EXPECT_EQ(ctx.format_param_value_text(f.t().row(pin).type_index, 1, 0, var + 1, text), param_text_choice);
    EXPECT_EQ(text, "Pump on");
}

TEST(ParamContext, RefusedHardwareIsShownOnceAndThenCounted) {
    ModelOn f(7);
    const int a = f.add_block(1, 10);
    device_record d = f.m().device.get_device_fields();
    d.rel = 99;
    f.m().device.set_device(d);
    for (int i = 0; i < 3; ++i) {
        f.m().params.prepare_block_values_at(a, false);
    }
    ASSERT_EQ(f.prompt.asked().size(), 1u);
    EXPECT_EQ(f.prompt.asked()[0].caption, "Dll_Call");
    EXPECT_EQ(f.prompt.asked()[0].text, "set_hardware fail bedin:7");
    EXPECT_EQ(f.m().params.hardware_failures(), 3);
}

// A stand-in for the dialog library: it keeps the engineering list as the library does
// and confirms with the first short value changed.
namespace library {
const zm84_eng_list* kept = nullptr;
std::int16_t answer = 1;
int calls = 0;
void set_eng(const zm84_eng_list* list) {
    if (list->count > 0) {
        kept = list;
    }
}
void dialog(int32_t, int32_t, zm84_text_record* texts, int16_t* shorts, double*, int16_t* out, int16_t* result,
            int32_t, int32_t*, float*, int32_t) {
    ++calls;
    *out = 1;
    shorts[0] = 7;
    std::snprintf(texts[0], sizeof texts[0], "Picked");
    *result = answer;
}
} // namespace library

TEST(ParamLibrary, ValuesGoThroughTheCallAndTheListOutlivesIt) {
    ModelOn f(7);
    auto& lib = f.m().param_library;
    lib.dialog = library::dialog;
    lib.set_eng = library::set_eng;
    lib.set_server_ready(true);
    EXPECT_FALSE(lib.serves(2000));
    ASSERT_TRUE(lib.serves(1999));
    const int math = f.add_block(20, 100);
    const int refs = f.add_block(kTypeVpara, 400);
    EXPECT_EQ(lib.run(f.m(), refs, false), 1);
    EXPECT_EQ(f.t().int_value(refs, 0), 7);
    EXPECT_STREQ(f.t().text(refs, 0).data(), "Picked");
    EXPECT_EQ(f.m().project.set_project_modified(-1), 1);
    // The list the library kept is still there after the call, and after a call for a
    // type without block references.
    ASSERT_NE(library::kept, nullptr);
    ASSERT_EQ(library::kept->count, 1);
    EXPECT_EQ(library::kept->rows[0].block_number, 100);
    EXPECT_EQ(library::kept->rows[0].block_type, 20);
    EXPECT_EQ(lib.run(f.m(), math, false), 1);
    EXPECT_EQ(library::kept->rows[0].block_number, 100);
    // A cancelled dialog changes nothing; a dialog that did not run leaves it to the tool's own.
    library::answer = 0;
    f.t().int_value(refs, 0) = 3;
    EXPECT_EQ(lib.run(f.m(), refs, false), 0);
    EXPECT_EQ(f.t().int_value(refs, 0), 3);
    library::answer = -1;
    EXPECT_EQ(lib.run(f.m(), refs, false), -1);
    library::answer = 1;
}

std::string menu_language(Model& m) {
    char text[ZB84_TEXT_BUFFER] = {};
    m.server.call_dll_get_menu_text(0, text);
    return text;
}

TEST(LanguageSwitch, NamesAndServerLanguageFollow) {
    struct Case {
        int version, language, ui_language, server_language;
        const char* y_var;
        bool command_20_disabled;
    };
    const Case cases[] = {
        {7, 0, 0, 0, "Y-Var : Variablendefinition f\xFCr ein Analogsignal (Quelle)", false},
        {7, 2, 2, 2, "Y-Var : D\xE9" "finition variable pour le signal analogique (source)", false},
        {7, 5, 0, 0, "Y-Var : Variablendefinition f\xFCr ein Analogsignal (Quelle)", false},
        // Version 1 has no French texts and no reading from the device.
        {1, 2, 2, 1, "Y-Var : D\xE9" "finition variable pour le signal analogique (source)", true},
    };
    for (const auto& c : cases) {
        ModelOn f(c.version);
        f.m().types.select_block_type(20);
        EXPECT_EQ(f.m().versions.switch_language(c.language), 1);
        EXPECT_EQ(f.m().language, c.ui_language);
        EXPECT_EQ(menu_language(f.m()), "Menu" + std::to_string(c.server_language)) << c.version << "/" << c.language;
        EXPECT_EQ(f.m().types.get_type_name(f.index_of(kTypeYVar)), c.y_var);
        EXPECT_EQ(f.m().types.get_selected_block_type(), 20);
        EXPECT_EQ(f.hooks.commands_enabled.size(), c.command_20_disabled ? 1u : 0u);
        EXPECT_EQ(f.hooks.languages_switched, std::vector<int>{c.ui_language});
    }
}

TEST(LanguageSwitch, MenusThatCannotBeBuiltStopTheSwitch) {
    ModelOn f(7);
    f.hooks.menus_build = false;
    EXPECT_EQ(f.m().versions.switch_language(0), 0);
    EXPECT_EQ(f.m().language, 1);
    EXPECT_EQ(menu_language(f.m()), "Menu1");
    EXPECT_EQ(f.m().types.get_type_name(f.index_of(kTypeYVar)),
              "Y-Var : Variable definition for an analog signal(source)");
    EXPECT_TRUE(f.hooks.languages_switched.empty());
}

// The library's first call runs beside the tool's start: a version changed meanwhile
// reaches the server once that call has ended (not at all when it is the one the call
// took), and whatever needs the server's answer waits for it.
namespace first_call {
std::atomic<bool> release{false};
std::atomic<int> inits{0};
std::vector<int> versions;
std::vector<int> languages;
std::int32_t init(void*, void*, std::int32_t, std::int32_t) {
    ++inits;
    while (!release) std::this_thread::yield();
    return 0;
}
std::int32_t set_version(std::int32_t v) {
    versions.push_back(v);
    return v == 33 ? 0 : 5;
}
std::int32_t set_language(std::int32_t l) {
    languages.push_back(l);
    return 0;
}
} // namespace first_call

TEST(ParamLibrary, FirstCallRunsBesideTheStartAndHandsOverTheVersionOnce) {
    struct Case {
        std::vector<int> meanwhile; // versions asked for while the first call runs
        std::vector<int> sent;      // what reaches the server afterwards
        bool ready;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{31}, {}, true},         // the version the first call took
        {{32, 33}, {33}, true},   // only the last one
        {{33, 32}, {32}, false},  // refused: the library's dialog does not serve
    };
    for (const Case& c : cases) {
        ParamLibrary lib;
        lib.init_server = first_call::init;
        lib.set_operation_version = first_call::set_version;
        lib.set_language = first_call::set_language;
        lib.dialog = library::dialog;
        lib.set_eng = library::set_eng;
        first_call::release = false;
        first_call::inits = 0;
        first_call::versions.clear();
        first_call::languages.clear();
        lib.start_server(31, 0);
        for (int v : c.meanwhile) lib.version_changed(v);
        EXPECT_TRUE(first_call::versions.empty());
        first_call::release = true;
        EXPECT_EQ(lib.serves(100), c.ready);
        EXPECT_EQ(first_call::inits, 1);
        EXPECT_EQ(first_call::versions, c.sent);
        // Once settled, every change goes straight to the server.
        lib.version_changed(33);
        lib.language_changed(2);
        EXPECT_TRUE(lib.server_ready());
        EXPECT_EQ(first_call::versions.back(), 33);
        EXPECT_EQ(first_call::languages, std::vector<int>{2});
    }
}

// The tool ends (by its end, or by going without it) while the library's first call still
// looks for its server: the end request reaches the library while that call runs (it is
// what ends the call), and the end returns once the call has returned, never later into a
// library that is gone.
namespace slow_start {
std::mutex mutex;
std::condition_variable cv;
bool end_asked = false;
bool end_asked_during_call = false;
bool returned = false;
std::int32_t init(void*, void*, std::int32_t, std::int32_t) {
    std::unique_lock<std::mutex> lock(mutex);
    // A library that is never told would give up after its start time-out.
    cv.wait_for(lock, std::chrono::seconds(10), [] { return end_asked; });
    end_asked_during_call = end_asked;
    returned = true;
    return -1;
}
void shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        end_asked = true;
    }
    cv.notify_all();
}
} // namespace slow_start

TEST(ParamLibrary, TheEndDoesNotWaitForTheFirstCallToFindItsServer) {
    for (const bool by_destruction : {false, true}) {
        slow_start::end_asked = slow_start::end_asked_during_call = slow_start::returned = false;
        {
            ParamLibrary lib;
            lib.init_server = slow_start::init;
            lib.shutdown = slow_start::shutdown;
            lib.start_server(33, 0);
            if (!by_destruction) {
                lib.shut_down();
                EXPECT_EQ(lib.shutdown, nullptr);
                EXPECT_FALSE(lib.server_ready());
            }
        }
        std::lock_guard<std::mutex> lock(slow_start::mutex);
        EXPECT_TRUE(slow_start::end_asked_during_call) << "the end waited for the first call, " << by_destruction;
        EXPECT_TRUE(slow_start::returned) << by_destruction;
    }
}

} // namespace
} // namespace zm::model::test
