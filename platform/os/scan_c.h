#pragma once
// sscanf in the "C" locale, whatever the process locale is: file lines written with a
// decimal point must read back as written under a German locale too.
namespace zm::platform {

int scan_c(const char* text, const char* fmt, ...) __attribute__((format(scanf, 2, 3)));

} // namespace zm::platform
