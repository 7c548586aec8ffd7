/*
 * Maps a command number to its hint string and to its help context through two constant tables,
 * both searched by one shared lookup. The tables are independent: command 21 has a row in the
 * first and none in the second, so it has a hint while its help context falls back to 999. The
 * order of the first table matters beyond the search, since hinted_commands hands it on and the
 * help page lists its sections in that order.
 */
#include "tool/shell/command_hints.h"

namespace zm::editor {

namespace {

struct Pair {
    int command;
    int value;
};

// Both tables end with command 0; looked up in table order.
constexpr Pair kHints[] = {
    {103, 160},  {508, 161},  {502, 163},  {509, 164},  {533, 275},  {518, 288},  {535, 280},  {390, 281},
    {21, 313},   {549, 361},  {511, 282},  {391, 283},  {392, 362},  {504, 284},  {527, 284},  {528, 284},
    {529, 284},  {999, 39},   {534, 289},  {127, 4054}, {555, 378},  {556, 379},  {1, 286},    {14, 285},
    {130, 4055}, {131, 4056}, {132, 4057}, {10, 287},   {523, 290},  {539, 291},  {15, 366},   {537, 292},
    {521, 293},  {20, 276},   {19, 277},   {541, 278},  {153, 315},  {519, 162},  {542, 279},  {154, 316},
    {540, 295},  {538, 296},  {544, 306},  {545, 360},  {551, 369},  {558, 390},  {546, 359},  {550, 365},
    {548, 364},  {13, 168},   {507, 169},  {536, 294},  {12, 167},   {3, 166},    {517, 165},  {17, 297},
    {18, 368},   {516, 300},  {100, 302},  {553, 314},  {525, 298},  {547, 363},  {554, 377},  {557, 380},
    // The readme command had no hint; it gets one so that every menu item has its line.
    {2109, 4909}, {0, 0},
};

constexpr Pair kHelpContexts[] = {
    {103, 201}, {508, 202}, {502, 204}, {509, 205}, {533, 122}, {518, 117}, {535, 128}, {390, 121},
    {549, 139}, {511, 131}, {391, 203}, {392, 140}, {999, 200}, {1, 110},   {14, 109},  {10, 112},
    {523, 119}, {539, 129}, {15, 144},  {537, 130}, {521, 118}, {20, 124},  {19, 207},  {541, 126},
    {519, 206}, {542, 127}, {540, 137}, {538, 134}, {544, 135}, {545, 136}, {551, 147}, {558, 148},
    {546, 133}, {550, 143}, {548, 142}, {13, 114},  {507, 116}, {536, 132}, {12, 113},  {3, 111},
    {517, 106}, {17, 145},  {18, 146},  {547, 141}, {0, 0},
};

// The row with command 0 is the only stop, so a table must keep it as its last row. Of two rows
// with the same command the first one wins.
int lookup(const Pair* table, int command, int missing) {
    for (const Pair* p = table; p->command != 0; ++p) {
        if (p->command == command) {
            return p->value;
        }
    }
    return missing;
}

} // namespace

std::vector<int> hinted_commands() {
    std::vector<int> out;
    for (const Pair* p = kHints; p->command != 0; ++p) {
        out.push_back(p->command);
    }
    return out;
}

int get_hint_string_id(int command) { return command == 0 ? 0 : lookup(kHints, command, 0); }
// As a result 999 means no context; as a command it has its own row and gives 200.
int get_help_context_id(int command) { return command == 0 ? 999 : lookup(kHelpContexts, command, 999); }

} // namespace zm::editor
