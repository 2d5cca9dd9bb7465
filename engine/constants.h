#pragma once
// The font files' names, shared by the engine and the window.

namespace qm {

// Asset files looked up beside the program.
inline constexpr const char* FONT_FILE = "Torunaveli_Quorvel_pure.woff";
inline constexpr const char* FONT_BOLD_FILE = "Torunaveli_Quorvel_pure_bold.woff";

}  // namespace qm
