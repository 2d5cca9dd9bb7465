#pragma once
// Asset file names, shared by the engine and the window.

namespace qm {

// Asset files looked up beside the program.
inline constexpr const char* FONT_FILE = "Torunaveli_Quorvel_pure.woff";
inline constexpr const char* FONT_BOLD_FILE = "Torunaveli_Quorvel_pure_bold.woff";
inline constexpr const char* BANNER_FILE = "banner.png";
inline constexpr const char* ICON_FILE = "icon.png";

}  // namespace qm
