// The gesture of the left button on the sheet: the transitions as a table, the same
// states reached by scripted mouse events, and where the undo state of a press is saved.
#include <gtest/gtest.h>

#include <tuple>

#include "edit_fixture.h"

using namespace zm::editor;
using namespace zm::editor::test;

TEST(SheetGesture, Transitions) {
    using G = Gesture;
    using E = GestureEvent;
    const std::tuple<G, E, G> cases[] = {
        // A press starts a gesture whatever was before (a release may have been lost).
        {G::idle, E::press_block, G::block_pressed},
        {G::new_wire, E::press_block, G::block_pressed},
        {G::idle, E::press_output_pin, G::new_wire},
        {G::idle, E::press_segment, G::segment_pressed},
        {G::idle, E::press_retarget, G::retarget},
        {G::idle, E::press_text, G::text_pressed},
        {G::block_drag, E::press_nothing, G::idle},
        // Moving turns a press into a drag; what does not drag stays.
        {G::block_pressed, E::moved, G::block_drag},
        {G::block_drag, E::moved, G::block_drag},
        {G::segment_pressed, E::moved, G::segment_drag},
        {G::text_pressed, E::moved, G::text_drag},
        {G::new_wire, E::moved, G::new_wire},
        {G::retarget, E::moved, G::retarget},
        {G::idle, E::moved, G::idle},
        // Another button or key: the wire is dropped, the segment waits for the next move.
        {G::new_wire, E::other_input, G::idle},
        {G::segment_drag, E::other_input, G::segment_pressed},
        {G::block_drag, E::other_input, G::block_drag},
        {G::text_drag, E::other_input, G::text_drag},
        {G::new_wire, E::wire_ended, G::idle},
        {G::block_drag, E::wire_ended, G::block_drag},
        {G::block_drag, E::block_separated, G::idle},
        {G::block_pressed, E::block_separated, G::block_pressed},
        {G::segment_drag, E::release, G::idle},
        {G::retarget, E::release, G::idle},
    };
    for (const auto& [from, event, to] : cases) {
        EXPECT_EQ(next_gesture(from, event), to) << int(from) << " " << int(event);
    }
}

namespace {

// Two analog blocks wired together and a free text in the corner.
struct Scene : EditOn {
    int a = 0, b = 0, wire = 0;
    Point on_a{}, out_a{}, on_segment{}, on_text{22, 22}, empty{1500, 1500};
    Scene() {
        const int type = type_with(analog);
        a = block(type, 100, 200, 200);
        b = block(type, 101, 600, 200);
        wire = connect(a, pin_of(a, kAnalogOut), b, pin_of(b, kAnalogIn));
        EXPECT_EQ(ed.add_text("T"), 0);
        on_a = {210, 210};
        out_a = pin_point(a, pin_of(a, kAnalogOut));
        on_segment = on_wire(wire);
    }
};

} // namespace

TEST(SheetGesture, MouseEventsWalkTheStates) {
    enum Action { down, move, up };
    struct Step {
        Action action;
        Point Scene::*at;
        int32_t dx;
        uint32_t flags;
        Gesture then;
    };
    const std::vector<std::vector<Step>> scripts = {
        {{down, &Scene::on_a, 0, kMouseLeft, Gesture::block_pressed},
         {move, &Scene::on_a, 24, kMouseLeft, Gesture::block_drag},
         {up, &Scene::on_a, 24, 0, Gesture::idle}},
        {{down, &Scene::out_a, 0, kMouseLeft, Gesture::new_wire},
         {move, &Scene::out_a, 40, kMouseLeft, Gesture::new_wire},
         {move, &Scene::out_a, 40, kMouseLeft | kMouseRight, Gesture::idle},
         {up, &Scene::out_a, 40, 0, Gesture::idle}},
        {{down, &Scene::on_segment, 0, kMouseLeft, Gesture::segment_pressed},
         {move, &Scene::on_segment, 0, kMouseLeft, Gesture::segment_drag},
         {up, &Scene::on_segment, 0, 0, Gesture::idle}},
        {{down, &Scene::on_text, 0, kMouseLeft, Gesture::text_pressed},
         {move, &Scene::on_text, 30, kMouseLeft, Gesture::text_drag},
         {up, &Scene::on_text, 30, 0, Gesture::idle}},
        {{down, &Scene::empty, 0, kMouseLeft, Gesture::idle}, {up, &Scene::empty, 0, 0, Gesture::idle}},
    };
    for (size_t i = 0; i < scripts.size(); ++i) {
        Scene f;
        for (const Step& s : scripts[i]) {
            const Point p{(f.*s.at).x + s.dx, (f.*s.at).y};
            if (s.action == down) {
                f.ed.button_down(p, s.flags);
            } else if (s.action == move) {
                f.ed.mouse_move(p, s.flags);
            } else {
                f.ed.button_up(p, s.flags);
            }
            EXPECT_EQ(f.ed.gesture(), s.then) << "script " << i << " action " << s.action;
        }
    }
    // Shift on the selected connection re-targets it; the rest of the press moves nothing.
    Scene f;
    f.click(f.on_segment);
    f.ed.button_down(f.empty, kMouseLeft | kMouseShift);
    EXPECT_EQ(f.ed.gesture(), Gesture::retarget);
    f.ed.button_up(f.empty, kMouseShift);
    EXPECT_EQ(f.ed.gesture(), Gesture::idle);
}

TEST(SheetGesture, HitTestsLeaveTheUndoStateToThePress) {
    Scene f;
    // Looking at what lies under a point is no edit: Undo still takes the text away.
    EXPECT_TRUE(f.ed.hit_test_block(f.on_a, kMouseLeft));
    EXPECT_EQ(f.ed.hit_test_pin(f.on_segment, kMouseLeft), 2);
    f.m().project.undo_last_change();
    EXPECT_EQ(f.m().records.texts.text_count(), 0);

    // A drag is undone as far as its press; a plain click is where Undo goes back to.
    Scene g;
    const int32_t x = g.t().row(g.a).x;
    g.ed.button_down(g.on_a, kMouseLeft);
    g.ed.mouse_move({g.on_a.x + 24, g.on_a.y}, kMouseLeft);
    g.ed.button_up({g.on_a.x + 24, g.on_a.y}, 0);
    ASSERT_NE(g.t().row(g.a).x, x);
    EXPECT_EQ(g.m().project.set_project_modified(-1), 1);
    g.m().project.undo_last_change();
    EXPECT_EQ(g.t().row(g.a).x, x);
    EXPECT_EQ(g.m().records.texts.text_count(), 1);

    Scene h;
    h.click(h.on_a);
    h.m().project.undo_last_change();
    EXPECT_EQ(h.m().records.texts.text_count(), 1);
}
