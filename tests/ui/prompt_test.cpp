#include <gtest/gtest.h>

#include "platform/ui/prompt.h"
#include "platform/ui/strings.h"

namespace zm::platform {
namespace {

TEST(ScriptedPrompt, AnswersFromTheQueueThenWithTheFirstButton) {
    ScriptedPrompt p;
    p.answer(Answer::cancel);
    EXPECT_EQ(p.ask({"c", "t", Buttons::ok_cancel, Icon::warning}), Answer::cancel);
    EXPECT_EQ(p.ask({"c", "t", Buttons::yes_no_cancel, Icon::question}), Answer::yes);
    EXPECT_EQ(p.ask({"c", "t", Buttons::ok, Icon::error}), Answer::ok);
    ASSERT_EQ(p.asked().size(), 3u);
    EXPECT_EQ(p.asked()[1].buttons, Buttons::yes_no_cancel);
}

TEST(StringTable, LanguagesFallBackToEnglish) {
    EXPECT_EQ(load_string(german, 63), "Fehler");
    EXPECT_EQ(load_string(french, 63), "Erreur");
    EXPECT_EQ(load_string(french, 124), "Memory problem");
    EXPECT_EQ(load_string(german, 172), "Order no. ge\xE4ndert");
    EXPECT_EQ(load_string(english, 172), "");
    EXPECT_EQ(load_string(english, 9999), "");
    EXPECT_EQ(format_string(english, 156, 3, 4), "Error in connection from 3 to 4");
    const MessageBox box = string_box(english, 124, 44, Buttons::ok, Icon::warning);
    EXPECT_EQ(box.caption, "Memory problem");
}

} // namespace
} // namespace zm::platform
