#pragma once
// Lookups in the catalogue's text tables. Texts are Windows-1252 bytes.
#include <cstdint>

namespace zm::blockserver {

// Text of entry index in the current language; entry 0 ("null") for index 0, an index
// past the table, a negative index or a choice-count marker.
const char* get_text(int index);

// The marker's count when entry index is a choice-count marker, else 0.
int get_choice_count(int index);

// The entry that follows text t and the choice texts that belong to it.
int text_after(int t);

// Choice c of short configuration value n (from 0) of a type.
int config_choice_text_index(int type, int n, int c);

// Splits "short|long" at the first bar; a text without a bar is both. Each output gets at
// most capacity - 1 characters and a terminating NUL.
void split_short_long(const char* text, char* short_text, char* long_text, int capacity);

// The text table for a language byte: 1 English, 2 French, anything else German.
int text_language(uint8_t language);

// Copies at most capacity - 1 characters and a NUL.
void copy_text(char* dst, const char* src, int capacity);

} // namespace zm::blockserver
