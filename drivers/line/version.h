#pragma once
namespace zm::line {
// The version text of the driver, ending with the maker's notice.
inline constexpr const char* version_text = "ZLINK32_PB.DLL Version 3.0.0.14 (c) Qoravex, Linux build";
} // namespace zm::line
