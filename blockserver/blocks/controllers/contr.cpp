// CONTR, CONTR+ and PIDMA on the shared controller block unit. The callbacks are named by
// what they bound: "w0_and_w2_max" is the maximum of W0 and W2 (the pending W100),
// "w100_and_w2_min" the minimum of W100 and W2 (the pending W0), and so on.
#include "blockserver/blocks/controllers/contr.h"

#include <cstring>

#include "blockserver/blocks/controllers/controller_block.h"
#include "blockserver/core/instances.h"

namespace zm::blocks {
namespace {

// Limits are taken from the pending values, so a new value is checked against its partner as last
// written, even before that partner is live. An invalid block yields 0.
float pending_fp(int16_t block, int n) {
    const Unit u(block);
    return u.valid() ? u.fp_pending(n) : 0.0f;
}
// As pending_fp, but for the second parameter group, which holds the Xn0 and Xn100 pair.
float pending_fc(int16_t block, int n) {
    const Unit u(block);
    return u.valid() ? u.fc_pending(n) : 0.0f;
}
// Ymin and Ymax: parameters 18 and 19 of CONTR and CONTR+, 15 and 16 of PIDMA.
constexpr int kYmin = 18, kYmax = 19, kPidmaYmin = 15, kPidmaYmax = 16;

// A block without a page counts as state 0, for which both CONTR rules answer 10.
int16_t page_tuning_state(int16_t block) {
    ControllerPage p;
    return controller_page(block, &p) ? p.tuning.value : 0;
}

// PIDMA's rules remember their answer as the page's pending selection.
int16_t remember(int16_t block, int16_t choice) {
    // The page is read into a local copy, changed there and copied back whole, so the other fields
    // keep the values just read. Without a page the choice is still returned but not stored.
    const blockserver::InstanceSlot& s = blockserver::state().instances[block];
    ControllerPage p;
    if (controller_page(block, &p)) {
        p.tuning_selection = choice;
        std::memcpy(&blockserver::pool_word(s.page_record), static_cast<const void*>(&p), sizeof p);
    }
    return choice;
}

} // namespace

// Swaps 0 and 1 and lets other values through unchanged; the block number plays no part.
int16_t controller_choice_rule_1(int16_t, int16_t v) { return v == 1 ? 0 : v == 0 ? 1 : v; }
int16_t controller_choice_rule_2(int16_t, int16_t v) { return v == 1 ? 0 : v == 0 ? 1 : v; }
// The value passed in is ignored; only the tuning state decides. States 1 to 6 give 11, so state 3
// offers the stop and state 7 the start.
int16_t contr_choice_rule_1(int16_t block, int16_t) {
    const int16_t t = page_tuning_state(block);
    return t >= 1 && t <= 6 ? 11 : 10;
}
// Agrees with rule 1 for states 0 to 7 and differs outside them: state 8 gives 11 here but 10
// there.
int16_t contr_choice_rule_2(int16_t block, int16_t) {
    const int16_t t = page_tuning_state(block);
    return t == 0 || t == 7 ? 10 : 11;
}
int16_t contrplus_choice_rule_1(int16_t block, int16_t v) { return contr_choice_rule_1(block, v); }
int16_t contrplus_choice_rule_2(int16_t block, int16_t v) { return contr_choice_rule_2(block, v); }
// Decides by the value passed in, not by the tuning state, and stores the answer in the page: 9
// and 13 to 16 give 11, anything else gives 10.
int16_t pidma_choice_rule_1(int16_t block, int16_t v) {
    const bool stop = v == 9 || (v >= 13 && v <= 16);
    return remember(block, stop ? 11 : 10);
}
// Only 12 gives 10. Both rules write the same page field, so the one called last determines what
// is remembered; for value 0 they answer differently, 10 from rule 1 and 11 from this one.
int16_t pidma_choice_rule_2(int16_t block, int16_t v) { return remember(block, v == 12 ? 10 : 11); }

// The type descriptor is all that tells the three controllers apart here; the shared unit does the
// work.
void contr_init() { controller_block_init(kContrType); }
void contr_calc() { controller_block_calc(kContrType); }
uint8_t contr_write_param(const ParameterWriteMessage* m, int16_t* bad) {
    return controller_block_write(kContrType, m, bad);
}
// Parameter 1 is W0 and parameter 2 is W100, so each of the pair is bounded by the other. With
// W100 pending at 500, W0 may go up to 500.
float contr_w0_and_w2_max(int16_t b) { return pending_fp(b, 2); }
float contr_w100_and_w2_min(int16_t b) { return pending_fp(b, 1); }
float contr_xn0_max(int16_t b) { return pending_fc(b, 2); }
float contr_xn100_min(int16_t b) { return pending_fc(b, 1); }
// The outer ends of the output range depend on the controller type and come from the shared unit;
// the inner ends are the pending partner, which keeps Ymin and Ymax from crossing.
float contr_ymin_min(int16_t b) { return controller_ymin_min(kContrType, b); }
float contr_ymin_max(int16_t b) { return pending_fp(b, kYmax); }
float contr_ymax_min(int16_t b) { return pending_fp(b, kYmin); }
float contr_ymax_max(int16_t b) { return controller_ymax_max(kContrType, b); }
int16_t contr_cfail_max(int16_t b) { return controller_cfail_max(kContrType, b); }
int16_t contr_covc_max(int16_t b) { return controller_covc_max(kContrType, b); }

void contrplus_init() { controller_block_init(kContrPlusType); }
void contrplus_calc() { controller_block_calc(kContrPlusType); }
uint8_t contrplus_write_param(const ParameterWriteMessage* m, int16_t* bad) {
    return controller_block_write(kContrPlusType, m, bad);
}
// Uses the same parameter numbers as CONTR; only the descriptor passed to the shared unit differs.
float contrplus_w0_and_w2_max(int16_t b) { return pending_fp(b, 2); }
float contrplus_w100_and_w2_min(int16_t b) { return pending_fp(b, 1); }
float contrplus_xn0_max(int16_t b) { return pending_fc(b, 2); }
float contrplus_xn100_min(int16_t b) { return pending_fc(b, 1); }
float contrplus_ymin_min(int16_t b) { return controller_ymin_min(kContrPlusType, b); }
float contrplus_ymin_max(int16_t b) { return pending_fp(b, kYmax); }
float contrplus_ymax_min(int16_t b) { return pending_fp(b, kYmin); }
float contrplus_ymax_max(int16_t b) { return controller_ymax_max(kContrPlusType, b); }
int16_t contrplus_cfail_max(int16_t b) { return controller_cfail_max(kContrPlusType, b); }
int16_t contrplus_covc_max(int16_t b) { return controller_covc_max(kContrPlusType, b); }

void pidma_init() { controller_block_init(kPidmaType); }
void pidma_calc() { controller_block_calc(kPidmaType); }
uint8_t pidma_write_param(const ParameterWriteMessage* m, int16_t* bad) {
    return controller_block_write(kPidmaType, m, bad);
}
float pidma_w0_and_w2_max(int16_t b) { return pending_fp(b, 2); }
float pidma_w100_and_w2_min(int16_t b) { return pending_fp(b, 1); }
float pidma_xn0_max(int16_t b) { return pending_fc(b, 2); }
float pidma_xn100_min(int16_t b) { return pending_fc(b, 1); }
float pidma_ymin_min(int16_t b) { return controller_ymin_min(kPidmaType, b); }
// PIDMA keeps Ymin and Ymax at 15 and 16, so the CONTR constants would read other parameters here.
float pidma_ymin_max(int16_t b) { return pending_fp(b, kPidmaYmax); }
float pidma_ymax_min(int16_t b) { return pending_fp(b, kPidmaYmin); }
float pidma_ymax_max(int16_t b) { return controller_ymax_max(kPidmaType, b); }
int16_t pidma_cfail_max(int16_t b) { return controller_cfail_max(kPidmaType, b); }
int16_t pidma_covc_max(int16_t b) { return controller_covc_max(kPidmaType, b); }

} // namespace zm::blocks
