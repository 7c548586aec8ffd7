/*
 * Finds the terminal section behind an I/O block number by a linear search of a constant table,
 * with one exception that depends on the block type.
 */
#include "tool/model/io_sections.h"

#include <iterator>

namespace zm::model {

namespace {

struct Section {
    int number;
    const char* short_name;
    const char* long_name;
};

// The numbers have gaps: 62, 75 to 80, 83, 86 to 90 and 93 have no row and so give -1. Names
// repeat: 70 and 94 are both C4, 74 and 95 both B4.
constexpr Section kSections[] = {
    {61, "A4", "Slot A, Section 4"},      {63, "C3.b", "Slot C, Section 3.b"}, {64, "C3.a", "Slot C, Section 3.a"},
    {65, "A2", "Slot A, Section 2"},      {66, "A3", "Slot A, Section 3"},     {67, "C1", "Slot C, Section 1"},
    {68, "C2", "Slot C, Section 2"},      {69, "C3", "Slot C, Section 3"},     {70, "C4", "Slot C, Section 4"},
    {71, "B1", "Slot B, Section 1"},      {72, "B2", "Slot B, Section 2"},     {73, "B3", "Slot B, Section 3"},
    {74, "B4", "Slot B, Section 4"},      {81, "P4", "Slot P, Section 4"},     {82, "P3", "Slot P, Section 3"},
    {84, "P2", "Slot P, Section 2"},      {85, "P1", "Slot P, Section 1"},
    {91, "A1B123", "Slot A, Section 1, Slot B, Section 1+2+3"},
    {92, "C123", "Slot C, Section 1+2+3"}, {94, "C4", "Slot C, Section 4"},   {95, "B4", "Slot B, Section 4"},
};

// The digital inputs at 91 serve section A1 alone.
constexpr int kTypeDigitalIn = 106;
constexpr Section kDigitalIn91 = {91, "A1", "Slot A, Section 1"};

} // namespace

int get_io_function_name(int number, int block_type, std::string* short_name, std::string* long_name) {
    for (const Section& s : kSections) {
        if (s.number != number) {
            continue;
        }
        // Number 91 with type 106 gives A1; with another type it gives the table's A1B123.
        const Section& found = number == 91 && block_type == kTypeDigitalIn ? kDigitalIn91 : s;
        if (short_name != nullptr) {
            *short_name = found.short_name;
        }
        if (long_name != nullptr) {
            *long_name = found.long_name;
        }
        return 0;
    }
    // Neither string has been touched here, so a caller's earlier text stays in place.
    return -1;
}

} // namespace zm::model
