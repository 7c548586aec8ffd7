// The engineering clipboard: text format, copy and paste, refusals, parameter sets.
#include <gtest/gtest.h>

#include <cstring>

#include "model_fixture.h"
#include "tool/model/clipboard.h"
#include "tool/model/listing.h"

namespace zm::model::test {
namespace {

// Two wired blocks, a third one not marked, a net through Y-Var and X-Pin.
struct Source {
    ModelOn on{7};
    // These are table rows, 0 to 4 in the order of creation. The block number is a different
    // thing: it is the second argument of add_block, so MATH is row 1 but block 100.
    int ainp = 0, math = 0, other = 0, var = 0, pin = 0;
    Source() {
        ainp = on.add_block(1, 1, 24, 48);
        math = on.add_block(20, 100, 120, 48);
        other = on.add_block(20, 101, 240, 48);
        var = on.add_block(kTypeYVar, 300, 240, 96);
        pin = on.add_block(kTypeXPin, 301, 300, 96);
        // Five bytes are copied so that the zero goes along and ends the name, whatever the field
        // held behind it.
        std::memcpy(on.t().text(ainp, 0).data(), "Feed\0", 5);
        on.t().float_value(ainp, 1) = 12.25f;
        on.t().int_value(math, 1) = -7;
        // An X-Pin refers to its variable by row plus one, which leaves 0 free to mean not
        // connected.
        on.t().int_value(pin, 0) = var + 1;
        // The arguments run from source row and pin to target row and pin. Two of these four
        // wires, into MATH from AINP and from the X-Pin, have both ends in the part that the first
        // test marks.
        on.connect(ainp, 7, math, 8);
        on.connect(math, 7, other, 8);
        on.connect(pin, 7, math, 9);
        on.connect(ainp, 7, var, 7);
    }
};

TEST(Clipboard, CopyThenPasteIntoAnotherEngineeringReproducesThePart) {
    Source src;
    EngineeringClipboard copy(src.on.m());
    for (int r : {src.ainp, src.math, src.pin}) {
        copy.set_block_marked(r, true);
    }
    MemoryClipboard board;
    // Positions are stored relative to the origin given here: AINP at 24, 48 less 12, 24 gives the
    // 12 24 seen in the first p> line.
    ASSERT_EQ(copy.copy_marked_part(board, {}, 12, 24), 1);
    const std::string text = *board.get_text();
    EXPECT_EQ(text.rfind("ZQ84 ENG Part B_Ver= 7 nB=3 NReg=0\np>12 24 ", 0), 0u) << text;
    // The connection to the unmarked block and the net into the unmarked Y-Var stay behind.
    EXPECT_EQ(copy.part().connections.size(), 2u);

    ModelOn dst(7);
    // Block number 100 is taken in the target beforehand, so the pasted MATH, also number 100, has
    // to get another one. AINP's number 1 is free and stays.
    const int existing = dst.add_block(20, 100);
    EngineeringClipboard paste(dst.m());
    const int first = paste.paste_part(board, 500);
    // The result is the row of the first pasted block. Pasted blocks go behind the existing ones,
    // so part rows 0, 1 and 2 become rows 1, 2 and 3.
    ASSERT_EQ(first, 1);
    auto& t = dst.t();
    ASSERT_EQ(t.block_count, 4);
    EXPECT_EQ(t.row(existing).block_number, 100);
    EXPECT_EQ(t.row(1).block_number, 1);
    EXPECT_NE(t.row(2).block_number, 100) << "a taken number gives way";
    EXPECT_EQ(t.row(1).x, 12);
    // The stored 24 plus the paste offset of 500; the offset leaves x alone.
    EXPECT_EQ(t.row(1).y, 524);
    EXPECT_EQ(std::string(t.text(1, 0).data(), 4), "Feed");
    EXPECT_EQ(t.float_value(1, 1), 12.25f);
    EXPECT_EQ(t.int_value(2, 1), -7);
    EXPECT_EQ(t.int_value(3, 0), 0) << "the Y-Var was not copied";
    ASSERT_EQ(t.connection_count, 2);
    // Both ends are moved to the new rows: the wire from part row 0 to part row 1 now runs from 1
    // to 2, with its pins unchanged.
    EXPECT_EQ(t.connection(0), (connection_row{1, 7, 2, 8, 0}));
    EXPECT_EQ(t.connection(1), (connection_row{3, 7, 2, 9, 0}));
    // After a paste the new blocks are the marked ones, and the block that was there before is
    // not.
    EXPECT_TRUE(paste.is_block_marked(3));
    EXPECT_FALSE(paste.is_block_marked(0));
}

TEST(Clipboard, PasteIntoTheSameEngineeringKeepsPinReferencesInsideThePart) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.var, true);
    clip.set_block_marked(src.pin, true);
    MemoryClipboard board;
    ASSERT_EQ(clip.copy_marked_part(board, {}, 0, 0), 1);
    const int before = src.on.t().block_count;
    const int first = clip.paste_part(board, 200);
    ASSERT_EQ(first, before);
    // The two first + 1 mean different things. The first is row 6, where the pasted X-Pin lies;
    // the second is the reference to the pasted Y-Var, row 5 plus one.
    EXPECT_EQ(src.on.t().int_value(first + 1, 0), first + 1) << "refers to the pasted Y-Var";
    EXPECT_EQ(src.on.t().int_value(src.pin, 0), src.var + 1) << "the original is untouched";
}

TEST(Clipboard, ElevenIntsEndWithAnEmptyLineAndTextsAreBounded) {
    ModelOn on(7);
    // Four MATH (two ints each), one AINP (two) and one LOGIC (one) give 11.
    for (int i = 0; i < 4; ++i) {
        on.add_block(20, 100 + i);
    }
    const int ainp = on.add_block(1, 1);
    on.add_block(30, 200);
    // Sixteen characters fill the text field and leave no room for a closing zero, so the writer
    // has to stop at the field's size.
    std::memcpy(on.t().text(ainp, 0).data(), "ABCDEFGHIJKLMNOP", 16);
    EngineeringClipboard clip(on.m());
    // The part is filled row by row without marks or a clipboard, so the reset has to come first
    // to start from an empty one.
    clip.reset_clipboard_part();
    for (int r = 0; r < on.t().block_count; ++r) {
        ASSERT_TRUE(clip.add_block_to_part(r, 0, 0));
    }
    const std::string text = clip.format_part_text();
    // Eleven values fill one i> line. The writer then opens the next line even though nothing is
    // left for it, and the reader has to accept that empty line.
    EXPECT_NE(text.find("\ni>100 101 100 101 100 101 100 101 100 200 100 \ni>\nf>"), std::string::npos) << text;
    EXPECT_NE(text.find("\nt>ABCDEFGHIJKLMNOP\n"), std::string::npos);
    // Read back: the 16 text bytes and nothing from the line feed.
    EngineeringClipboard again(on.m());
    ASSERT_EQ(again.read_part_text(text), 0);
    EXPECT_EQ(again.part().ints, clip.part().ints);
    EXPECT_EQ(again.part().texts, clip.part().texts);
    EXPECT_EQ(again.part().blocks, clip.part().blocks);
    // Writing the part again must give the same text, which also covers the parts of the format
    // not compared one by one above.
    EXPECT_EQ(again.format_part_text(), text);
}

// The clipboard text of the rows, copied from the origin.
std::string copied_text(Model& m, std::initializer_list<int> rows) {
    EngineeringClipboard clip(m);
    for (const int r : rows) {
        clip.set_block_marked(r, true);
    }
    MemoryClipboard board;
    // This is an EXPECT because an ASSERT returns without a value and cannot stand in a function
    // that returns a string.
    EXPECT_EQ(clip.copy_marked_part(board, {}, 0, 0), 1);
    return board.get_text().value_or("");
}

std::string with_end(std::string body) {
    // The E> line carries the number of bytes before it, so the size is taken before the line is
    // added. For the 16 bytes of "ZQ84 ENG Part X\n" it reads "E>Flag =0 16".
    const std::size_t count = body.size();
    return body + "E>Flag =0 " + std::to_string(count) + "\n";
}

TEST(Clipboard, RefusalsLeaveThePartUnchanged) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    MemoryClipboard board;
    clip.copy_marked_part(board, {}, 0, 0);
    const std::string good = *board.get_text();
    // A good part with one block is loaded first. Each refused text below must leave it in place,
    // which the block count of 1 checks.
    ASSERT_EQ(clip.read_part_text(good), 0);
    std::string edited = good;
    edited.insert(edited.find("i>") + 2, "5 ");
    const std::string header = "ZQ84 ENG Part B_Ver= 7 nB=1 NReg=0\n";
    const std::string empty_lists = "i>\nf>\nr>\n";
    // Cases built by with_end carry a correct count, so they are refused for what the body says.
    // Many share the same two p> lines and differ in one field or one added line. The case cut
    // from the good text keeps its body and count and changes just the flag to 1.
    const std::string cases[] = {
        "",
        std::string(kClipboardTextSize + 1, 'x'),
        edited, // count no longer matches
        good.substr(0, good.rfind("E>")) + "E>Flag =1 " + good.substr(good.rfind(' ') + 1),
        with_end("ZQ84 ENG Part X\n"),                          // bad header
        with_end(header + "p 1 2\n"),                           // no '>' in second place
        with_end(header + "p>" + std::string(120, '1') + "\n"), // line over 100 characters
        with_end("ZQ84 ENG Part B_Ver= 7 nB=6000 NReg=0\n"),    // more blocks than the table
        with_end("ZQ84 ENG Part B_Ver= 7 nB=1 NReg=31\n"),      // more slot pairs than exist
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n"),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 5 0 0 0 0 0 0 \n" + empty_lists),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists +
                 "w>0 7 3 8 0 0 0 0 0 0 0 0 \n"), // connection to no part block
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists + "c>6000 0\n"),
        with_end(header + "p>0 0 999 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 x \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists),
        // Positions and route offsets beyond the sheet, numbers beyond an int.
        with_end(header + "p>1000001 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists),
        with_end(header + "p>0 -2147483648 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists +
                 "w>0 7 0 8 2 0 0 -1000001 0 0 0 0 \n"),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists +
                 "T>5 1000001 far\n"),
        with_end(header + "p>0 0 0 0 0 0 1 0 0 0 \np>0 0 0 0 0 0 0 0 0 0 \n" + empty_lists +
                 "T>99999999999999999999 5 x\n"),
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(clip.read_part_text(text), 1) << text.substr(0, 200);
        EXPECT_EQ(clip.part().block_count(), 1);
    }
}

// A part whose block carries a number the file cannot keep is no part: pasted, the block
// would keep that number (no block has it), show, and be lost with its wires at the next
// save. The number at the end of the range pastes as it is.
TEST(Clipboard, ABlockNumberTheFileCannotKeepIsNoPart) {
    Source src;
    const std::string copied = copied_text(src.on.m(), {src.ainp, src.math});
    // The part with its first block (AINP, number 1) numbered anew, its E> count made right.
    const auto renumbered = [&](const std::string& number) {
        // The old E> line is cut off because the new number may differ in length, which changes
        // the count; with_end writes a new one.
        std::string body = copied.substr(0, copied.rfind("E>"));
        const std::size_t line = body.find("\np>") + 3;
        std::size_t at = line;
        // Each step moves behind the next blank. Six steps from the start of the first p> line
        // lead to the seventh field, the block number, and the replacement runs up to the blank
        // after it.
        for (int field = 0; field < 6; ++field) at = body.find(' ', at) + 1;
        body.replace(at, body.find(' ', at) - at, number);
        return with_end(body);
    };
    // 0 and 5001 lie directly outside the range 1 to 5000. The last one is the smallest int, which
    // has no positive counterpart.
    for (const char* number : {"-5", "0", "5001", "-2147483648"}) {
        SCOPED_TRACE(number);
        ModelOn dst(7);
        dst.add_block(20, 100);
        EngineeringClipboard clip(dst.m());
        MemoryClipboard board;
        board.set_text(renumbered(number));
        // Refusal is a negative result, since 0 is a valid first row, as the paste into an empty
        // table below shows.
        EXPECT_LT(clip.paste_part(board, 500), 0);
        EXPECT_EQ(dst.t().block_count, 1);
        EXPECT_EQ(dst.t().connection_count, 0);
    }
    ModelOn dst(7);
    EngineeringClipboard clip(dst.m());
    MemoryClipboard board;
    board.set_text(renumbered("5000"));
    ASSERT_EQ(clip.paste_part(board, 500), 0);
    ASSERT_EQ(dst.t().block_count, 2);
    EXPECT_EQ(dst.t().row(0).block_number, 5000);
    EXPECT_EQ(dst.t().connection_count, 1);
}

// Pasted connections pass the wiring rules of the sheet: an output into an input of its
// kind, one source per input. The others stay out, and one box names them.
TEST(Clipboard, PastedConnectionsFollowTheWiringRules) {
    Source src;
    std::string text = copied_text(src.on.m(), {src.ainp, src.math});
    text = text.substr(0, text.rfind("E>"));
    // The first four fields of a w> line are source row, source pin, target row and target pin,
    // with rows counted within the part. This is AINP's analog output into MATH's input 8.
    const std::string good = "w>0 7 1 8 0 0 0 0 0 0 0 0 \n";
    ASSERT_NE(text.find(good), std::string::npos) << text;
    // AINP: analog output 7, digital output 8; MATH: analog output 7, analog inputs 8 and 9.
    text.insert(text.find(good) + good.size(),
                "w>0 8 1 9 0 0 0 0 0 0 0 0 \n"           // digital into analog
                "w>0 7 1 8 0 0 0 0 0 0 0 0 \n"           // input 8 fed twice
                "w>1 8 0 7 0 0 0 0 0 0 0 0 \n"           // an input as the source
                "w>0 -2147483648 1 9 0 0 0 0 0 0 0 0 \n" // no such pin
                "w>0 7 1 9 0 0 0 0 0 0 0 0 \n");         // fits
    MemoryClipboard edited;
    edited.set_text(with_end(text));
    ModelOn dst(7);
    EngineeringClipboard paste(dst.m());
    ASSERT_EQ(paste.paste_part(edited, 0), 0);
    auto& t = dst.t();
    ASSERT_EQ(t.connection_count, 2);
    EXPECT_EQ(t.connection(0), (connection_row{0, 7, 1, 8, 0}));
    EXPECT_EQ(t.connection(1), (connection_row{0, 7, 1, 9, 0}));
    // Four refused wires give one box with a line for each, in the order of the text. The blocks
    // go by the numbers they had when copied, 1 and 100, as the pasted ones may be numbered anew.
    ASSERT_EQ(dst.prompt.asked().size(), 1u);
    EXPECT_EQ(dst.prompt.asked()[0].caption, "Caution!");
    EXPECT_EQ(dst.prompt.asked()[0].text, "Error in connection from 1 to 100 (old block numbers): An analog "
                                          "and a binary pin cannot be connected\n"
                                          "Error in connection from 1 to 100 (old block numbers): The input "
                                          "is already connected: an input takes "
                                          "one source\n"
                                          "Error in connection from 100 to 1 (old block numbers)\n"
                                          "Error in connection from 1 to 100 (old block numbers)");
}

TEST(Clipboard, OtherOperatingVersionIsRefusedAndNothingChanges) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    MemoryClipboard board;
    clip.copy_marked_part(board, {}, 0, 0);
    // The part's header says B_Ver= 7, and this model runs version 8. One block is added so that
    // the check below can tell an untouched table from an emptied one.
    ModelOn dst(8);
    dst.add_block(1, 1);
    EngineeringClipboard paste(dst.m());
    EXPECT_EQ(paste.paste_part(board, 0), part_refused);
    EXPECT_EQ(dst.t().block_count, 1);
    ASSERT_FALSE(dst.prompt.asked().empty());
    EXPECT_EQ(dst.prompt.asked().back().caption, "Comparison error");
    EXPECT_EQ(dst.prompt.asked().back().text, "operating vers.");
}

TEST(Clipboard, PasteThatDoesNotFitIsDiscarded) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    clip.set_block_marked(src.math, true);
    MemoryClipboard board;
    clip.copy_marked_part(board, {}, 0, 0);
    ModelOn dst(7);
    auto& t = dst.t();
    // A table one row short of its end.
    for (int r = 0; r < kMaxBlocks - 2; ++r) {
        t.row(r).type_index = dst.index_of(30);
    }
    t.block_count = kMaxBlocks - 2;
    EngineeringClipboard paste(dst.m());
    EXPECT_EQ(paste.paste_part(board, 0), part_blocks_full);
    EXPECT_EQ(t.block_count, kMaxBlocks - 2);
    EXPECT_EQ(t.connection_count, 0);
    // The memory figure comes from a replaceable function, so a full memory can be played without
    // building a huge engineering.
    paste.memory_percent = [] { return 120.0; };
    // The table is emptied so that the paste does not stop at the block limit before it gets to
    // the memory check.
    t.block_count = 0;
    EXPECT_EQ(paste.paste_part(board, 0), part_memory_full);
    EXPECT_EQ(t.block_count, 0);
    EXPECT_EQ(dst.prompt.asked().back().text, "Memory=120.0%");
}

TEST(Clipboard, ClipboardThatRefusesTheTextIsReported) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    MemoryClipboard board;
    board.refuse = true;
    // Copying reports 0 when the clipboard does not take the text, against 1 on success.
    EXPECT_EQ(clip.copy_marked_part(board, {}, 0, 0), 0);
    EXPECT_FALSE(board.get_text().has_value());
}

TEST(Clipboard, TextObjectsTravelWithThePart) {
    Source src;
    auto& texts = src.on.m().records.texts;
    texts.add_text(100, 200, "Dosing <A>");
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    MemoryClipboard board;
    // The list holds the indexes of the free texts to take along; they are not marked as blocks
    // are. Their positions are relative to the origin too: 100, 200 less 40, 50 gives 60 150.
    clip.copy_marked_part(board, {0}, 40, 50);
    EXPECT_NE(board.get_text()->find("\nT>60 150 Dosing <A>\n"), std::string::npos);
    ModelOn dst(7);
    EngineeringClipboard paste(dst.m());
    ASSERT_EQ(paste.paste_part(board, 0), 0);
    ASSERT_EQ(dst.m().records.texts.text_count(), 1);
    EXPECT_EQ(dst.m().records.texts.get_text_string(0), "Dosing <A>");
    EXPECT_EQ(dst.m().records.texts.object(0).x, 60);
}

// A part text another program put on the clipboard, with a lone CR, a tab and a DEL in a
// block's text and in a free text's line: the pasted texts hold a blank for each, so no
// text of the engineering can end its line in the file.
TEST(Clipboard, PastedTextsHoldNoControlCharacters) {
    Source src;
    src.on.m().records.texts.add_text(100, 200, "Dosing A");
    EngineeringClipboard clip(src.on.m());
    clip.set_block_marked(src.ainp, true);
    MemoryClipboard board;
    clip.copy_marked_part(board, {0}, 0, 0);
    std::string text = board.get_text().value_or("");
    text = text.substr(0, text.rfind("E>"));
    // Each pair puts control characters into one kind of text. In the second, the CR stands before
    // "TXT=5 5", which would look like a line of its own if the CR were kept.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\nt>Feed", "\nt>Fe\red\t"},
                                   {"Dosing A\n", "Dosing\rTXT=5 5\x7F\n"}}) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    // The count is made anew over the edited text, control characters included; otherwise the
    // paste would be refused before the texts are looked at.
    board.text_ = with_end(text);
    ModelOn dst(7);
    EngineeringClipboard paste(dst.m());
    ASSERT_EQ(paste.paste_part(board, 0), 0);
    ASSERT_EQ(dst.t().block_count, 1);
    // Each control character becomes one blank and is not dropped, so the length stays the same
    // and the tab at the end leaves a trailing blank.
    EXPECT_EQ(text_value_string(dst.t().text(0, 0)), "Fe ed ");
    ASSERT_EQ(dst.m().records.texts.text_count(), 1);
    EXPECT_EQ(dst.m().records.texts.get_text_string(0), "Dosing TXT=5 5 ");
}

TEST(Clipboard, MarkingInARectangle) {
    Source src;
    EngineeringClipboard clip(src.on.m());
    const auto extent = [](int) { return block_extent{-5, 40, 30}; };
    // Success is 1 and not the number of blocks, as two get marked. The third stands at x 240,
    // beyond the rectangle's 200.
    EXPECT_EQ(clip.mark_blocks_in_rect({0, 0, 200, 100}, 1.0, 0, extent), 1);
    EXPECT_TRUE(clip.is_block_marked(src.ainp));
    EXPECT_TRUE(clip.is_block_marked(src.math));
    EXPECT_FALSE(clip.is_block_marked(src.other));
    // At zoom 2 the rectangle covers 100 by 50 of the sheet. AINP's position 24, 48 lies inside
    // that and the block is still not marked, so its extent counts as well.
    EXPECT_EQ(clip.mark_blocks_in_rect({200, 100, 0, 0}, 2.0, 0, extent), 0) << "half the sheet at zoom 2";
    EXPECT_EQ(clip.mark_blocks_in_rect({0, 0, 0, 100}, 1.0, 0, extent), 0);
    // Dividing by so small a zoom blows the rectangle up a hundredfold. That is answered with -1
    // and a box, apart from the 0 for nothing marked.
    EXPECT_EQ(clip.mark_blocks_in_rect({0, 0, 100, 100}, 0.01, 0, extent), -1);
    EXPECT_EQ(src.on.prompt.asked().back().text, "int overflow no select possible");
}

TEST(ParameterSet, PastesOnlyOntoTheSameType) {
    Source src;
    auto& t = src.on.t();
    EngineeringClipboard clip(src.on.m());
    // The values are set before the copy because the set is a snapshot of the block at that
    // moment.
    t.int_value(src.math, 0) = 55;
    t.float_value(src.math, 0) = 3.5f;
    clip.copy_parameter_set(src.math);
    EXPECT_EQ(clip.parameter_set_block_number(), 100);
    EXPECT_FALSE(clip.paste_parameter_set(src.ainp));
    // AINP still has its default here; the fixture changed float 1 and left float 0 alone.
    EXPECT_EQ(t.float_value(src.ainp, 0), 1.5f);
    EXPECT_TRUE(clip.can_paste_parameter_set(src.other));
    EXPECT_TRUE(clip.paste_parameter_set(src.other));
    EXPECT_EQ(t.int_value(src.other, 0), 55);
    EXPECT_EQ(t.float_value(src.other, 0), 3.5f);
    // The -7 was put into MATH by the fixture, so its arrival shows that more than the first value
    // is carried over.
    EXPECT_EQ(t.int_value(src.other, 1), -7) << "every int of the set";
}

} // namespace
TEST(NetSource, FollowsTheNetInputBackToItsSource) {
    ModelOn on{7};
    auto& t = on.t();
    const int ainp = on.add_block(1, 1);
    const int logic = on.add_block(30, 150);
    const int full = on.add_block(1, 2);
    std::memcpy(t.text(ainp, 0).data(), "Feed\0", 5);
    std::memcpy(t.text(full, 0).data(), "ABCDEFGHIJKLMNOP", 16);
    const int analog = on.add_block(kTypeYVar, 300);
    const int digital = on.add_block(kTypeZVar, 301);
    const int through_pin = on.add_block(kTypeYVar, 302);
    const int pin_block = on.add_block(kTypeXPin, 303);
    const int textless = on.add_block(kTypeZVar, 304);
    const int long_name = on.add_block(kTypeYVar, 305);
    const int open = on.add_block(kTypeYVar, 306);
    const int wrong_pin = on.add_block(kTypeYVar, 307);
    // This closes the longer path: through_pin is fed by the X-Pin block, which refers to analog,
    // which AINP feeds. The search has to follow the reference and then go one wire further back.
    t.int_value(pin_block, 0) = analog + 1;
    on.connect(ainp, 7, analog, 7);
    on.connect(ainp, 8, digital, 7);
    on.connect(pin_block, 7, through_pin, 7);
    on.connect(logic, 7, textless, 7);
    on.connect(full, 7, long_name, 7);
    // The wire ends at pin 8 of the variable, while a variable takes its input at pin 7, so the
    // search must not count it.
    on.connect(ainp, 7, wrong_pin, 8);

    struct Case {
        int row, number;
        const char* name;
        int pin, source_type, source_pin;
    };
    // The pin counts from 1 within its kind: AINP has one analog and one digital output.
    const Case cases[] = {
        {analog, 1, "Feed", 1, 1, 7},
        {digital, 1, "Feed", 1, 1, 8},
        {through_pin, 1, "Feed", 1, 1, 7}, // through the pin block to the variable's feed
        {textless, 150, " ", 1, 30, 7},    // a type without texts
        {long_name, 2, "ABCDEFGHIJKLMNOP", 1, 1, 7},
        {open, 0, "", 99, 0, 0},      // nothing feeds it: pin untouched
        {wrong_pin, 0, "", 99, 0, 0}, // only a connection into pin 7 counts
    };
    EngineeringClipboard clip(on.m());
    for (const auto& c : cases) {
        // 99 is none of the expected pins, so finding it afterwards proves that a search without a
        // source left the argument alone.
        int pin = 99;
        std::string name, pin_text;
        EXPECT_EQ(clip.find_net_by_name(c.row, pin, name, pin_text), c.number) << "row " << c.row;
        EXPECT_EQ(name, c.name) << "row " << c.row;
        EXPECT_EQ(pin, c.pin) << "row " << c.row;
        if (c.number != 0) {
            // The pin text is built from the pin number on the block, 8 for AINP's digital output,
            // although the pin handed back counts within its kind and is 1.
            EXPECT_EQ(pin_text, format_pin_reference(on.m(), on.index_of(c.source_type), c.source_pin))
                << "row " << c.row;
        }
    }
}

TEST(GoToBlock, MakesTheRowCurrentOrPutsTheCursorOnAFoundText) {
    ModelOn on{7};
    auto& h = on.hooks;
    const int math = on.add_block(20, 100, 120, 48);
    const int var = on.add_block(kTypeYVar, 300, 240, 96);
    h.client_width = 200;
    h.client_height = 100;
    // The second text lies outside the 200 by 100 client area on both axes, to the right and
    // above, which makes the cursor limits show.
    h.text_positions = {{30, 40}, {500, -10}};
    EngineeringClipboard clip(on.m());

    struct Case {
        int index, mode;
        bool current;
        std::vector<int> partners;
        std::vector<std::pair<int, int>> cursor, scrolls;
    };
    // In mode 4 the index is that of a found text, not a row. The cursor goes 2 beyond the text's
    // position, 30, 40 giving 32, 42, while the scroll gets the position as it is. For 500, -10
    // the cursor stops at 200 / 2 + 2 = 102 and at 0.
    const Case cases[] = {
        {var, 0, true, {var}, {}, {{240, 96}}},
        {var, 1, true, {var}, {}, {{240, 96}}},
        {math, 3, true, {}, {}, {{120, 48}}}, // no partners outside modes 0 and 1
        {0, 4, false, {}, {{32, 42}}, {{30, 40}}},
        {1, 4, false, {}, {{102, 0}}, {{500, -10}}}, // clamped to 0 and half the client + 2
        {5, 4, false, {}, {}, {}},                   // no such text
    };
    for (const auto& c : cases) {
        // The hooks add to these lists on each call, so they are emptied for each case. The
        // current row goes back to -1 so that a mode that must not set it can be checked.
        h.partner_rows.clear();
        h.cursor_moves.clear();
        h.scrolls.clear();
        h.commands_enabled.clear();
        on.t().current_block_row = -1;
        int x = -1, y = -1, type_index = -1;
        clip.go_to_block(c.index, x, y, type_index, c.mode);
        const auto where = ::testing::Message() << "index " << c.index << " mode " << c.mode;
        EXPECT_EQ(h.partner_rows, c.partners) << where;
        EXPECT_EQ(h.cursor_moves, c.cursor) << where;
        EXPECT_EQ(h.scrolls, c.scrolls) << where;
        if (c.current) {
            EXPECT_EQ(on.t().current_block_row, c.index) << where;
            EXPECT_EQ(x, on.t().row(c.index).x) << where;
            EXPECT_EQ(y, on.t().row(c.index).y) << where;
            EXPECT_EQ(type_index, on.t().row(c.index).type_index) << where;
            EXPECT_EQ(h.commands_enabled,
                      (std::vector<std::pair<int, bool>>{{14, true}, {554, true}, {1, true}}))
                << where;
        } else {
            EXPECT_EQ(on.t().current_block_row, -1) << where;
            EXPECT_TRUE(h.commands_enabled.empty()) << where;
        }
    }

    int x = 0, y = 0;
    // A block number is looked up here and a row comes back, 300 giving the row of the Y-Var; -1
    // means that no block has the number.
    EXPECT_EQ(clip.find_row_for_go_to(300), var);
    EXPECT_EQ(clip.find_row_for_go_to(999), -1);
    h.partner_rows.clear();
    EXPECT_EQ(clip.go_to_block_number(300, x, y), 0);
    EXPECT_EQ(on.t().current_block_row, var);
    EXPECT_EQ(x, 240);
    EXPECT_TRUE(h.partner_rows.empty()) << "by number goes in mode 3";
    EXPECT_EQ(clip.go_to_block_number(999, x, y), -1);
}

TEST(Clipboard, PastedBlockListsFollowTheirBlocksToNewNumbers) {
    ModelOn on(7);
    const int math = on.add_block(20, 100, 120, 48);
    const int list = on.add_block(kTypeVpara, 400, 240, 48);
    // A block list holds block numbers, unlike the X-Pin, which holds a row plus one. It has to be
    // corrected by number when a block of the part is numbered anew.
    on.t().int_value(list, 0) = 100;
    on.t().int_value(list, 2) = 55; // a block outside the part keeps its number
    EngineeringClipboard clip(on.m());
    clip.set_block_marked(math, true);
    clip.set_block_marked(list, true);
    MemoryClipboard board;
    ASSERT_EQ(clip.copy_marked_part(board, {}, 0, 0), 1);
    const int first = clip.paste_part(board, 500);
    ASSERT_EQ(first, 2);
    auto& t = on.t();
    // Without a changed number the next check would pass even if the list had not been corrected.
    // Number 100 is still held by the original, so the pasted MATH in row 2 must get another.
    ASSERT_NE(t.row(2).block_number, 100);
    EXPECT_EQ(t.int_value(3, 0), t.row(2).block_number);
    EXPECT_EQ(t.int_value(3, 2), 55);
    // The originals keep theirs.
    EXPECT_EQ(t.int_value(list, 0), 100);
}

} // namespace zm::model::test
