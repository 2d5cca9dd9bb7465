#pragma once
// The window's fixed colours, as Tk takes them: "#rrggbb". Hover variants end in _H.

namespace qm {

inline constexpr const char* C_BG = "#1e1f22";
inline constexpr const char* C_PANEL2 = "#313338";
inline constexpr const char* C_MUTED = "#949ba4";
inline constexpr const char* C_ACCENT = "#5562f6";
inline constexpr const char* C_ACCENT_H = "#4651d6";
inline constexpr const char* C_SUB = "#4e5058";
inline constexpr const char* C_SUB_H = "#6d6f78";
inline constexpr const char* C_OK = "#23a55a";
inline constexpr const char* C_ERR = "#f23f43";
inline constexpr const char* C_WARN = "#f0b232";

}  // namespace qm
