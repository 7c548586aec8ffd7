#pragma once
// The trend program's texts by number and language (0 German, 1 English, 2 French),
// UTF-8 for the screen. Unknown numbers give an empty text.
namespace zm::trend {

const char* text(int language, int id);

} // namespace zm::trend
