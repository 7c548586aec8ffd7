/*
 * Checks the scripted prompt and the string table without showing a window. The prompt is driven
 * through ask and its record read back; strings are looked up by language and number, formatted,
 * and put into a message box. The last test includes the table's rows directly, groups them by
 * number and compares each text's conversions with those of the English text that load_string
 * returns.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"

namespace zm::platform {
namespace {

TEST(ScriptedPrompt, AnswersFromTheQueueThenWithTheFirstButton) {
    ScriptedPrompt p;
    p.answer(Answer::cancel);
    EXPECT_EQ(p.ask({"c", "t", Buttons::ok_cancel, Icon::warning}), Answer::cancel);
    // The one queued answer is used up, so the first button of the set answers: yes here, ok
    // below.
    EXPECT_EQ(p.ask({"c", "t", Buttons::yes_no_cancel, Icon::question}), Answer::yes);
    EXPECT_EQ(p.ask({"c", "t", Buttons::ok, Icon::error}), Answer::ok);
    ASSERT_EQ(p.asked().size(), 3u);
    EXPECT_EQ(p.asked()[1].buttons, Buttons::yes_no_cancel);
}

TEST(StringTable, LanguagesFallBackToEnglish) {
    EXPECT_EQ(load_string(german, 63), "Fehler");
    EXPECT_EQ(load_string(french, 63), "Erreur");
    EXPECT_EQ(load_string(french, 124), "Probl\xE8me de m\xE9moire");
    // A language the table does not hold takes the English text.
    EXPECT_EQ(load_string(3, 124), "Memory problem");
    EXPECT_EQ(load_string(german, 172), "Order no. ge\xE4ndert");
    // An empty text and an unknown number look the same to the caller: both give an empty string.
    EXPECT_EQ(load_string(english, 172), "");
    EXPECT_EQ(load_string(english, 9999), "");
    EXPECT_EQ(format_string(english, 156, 3, 4), "Error in connection from 3 to 4");
    const MessageBox box = string_box(english, 124, 44, Buttons::ok, Icon::warning);
    EXPECT_EQ(box.caption, "Memory problem");
}

// The included rows fill these fields by position, so the order of the fields matters.
struct Entry {
    int language;
    int number;
    const char* text;
};

constexpr Entry kTable[] = {
#include "resources/strings/model_strings.inc"
};

// The printf conversions of a format, in order: a translation that drops, adds or
// reorders one would print garbage or read past its arguments.
std::string conversions(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '%') {
            continue;
        }
        std::size_t j = i + 1;
        // Flags, width, precision and l are skipped, leaving the letter: "%-5.2f of %ld" gives
        // "fd".
        while (j < s.size() && std::string("0123456789.-+ l").find(s[j]) != std::string::npos) {
            ++j;
        }
        if (j < s.size()) {
            out += s[j];
        }
        // Continues behind the conversion letter, so "%%" counts once and its second sign starts
        // nothing.
        i = j;
    }
    return out;
}

TEST(StringTable, EveryNumberInAllThreeLanguagesWithTheSameConversions) {
    std::map<int, std::vector<const Entry*>> by_number;
    for (const auto& e : kTable) {
        by_number[e.number].push_back(&e);
    }
    for (const auto& [number, entries] : by_number) {
        // A missing or doubled row ends the test here, before its texts are compared.
        ASSERT_EQ(entries.size(), 3u) << "string " << number;
        const std::string english_text = load_string(english, number).data();
        for (const Entry* e : entries) {
            const std::string text = e->text;
            EXPECT_EQ(conversions(text), conversions(english_text)) << "string " << number << " language " << e->language;
            // Only the German-only strings may be empty elsewhere.
            if (number != 171 && number != 172) {
                EXPECT_FALSE(text.empty()) << "string " << number << " language " << e->language;
            }
        }
    }
}

} // namespace
} // namespace zm::platform
