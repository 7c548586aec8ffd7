#pragma once
namespace zm::fieldbus {
// The version text of the driver; callers look only at its beginning.
inline constexpr const char* version_text = "ZFIELD32.DLL Version 3.0.18 (c) Qoravex, Linux build";
inline constexpr const char* opc_version_text = "OPC client Version 1.1.1 (OPC servers through the fieldbus plug-in)";
} // namespace zm::fieldbus
