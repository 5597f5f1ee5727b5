// The page's font stacks, cut to where the engine's look-up first finds a
// font. Each text size the page draws walks its stack from the first family:
// every family no installed font has costs the engine a font-configuration
// match and an alias check, at every size, so a stack that begins with
// families of other systems costs the start ~150 misses. Only families
// certainly not found are cut, so the font drawn stays the one the full
// stack gives, and the rest of the stack still serves glyph fallback.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pendyx {

// Whether the engine's look-up of `family` certainly finds no font.
using FamilyMissing = std::function<bool(const std::string& family)>;

// The page's base style sheet, in which the stacks are defined.
inline constexpr std::string_view kFontStacksSheet = "/shared/global.css";

// A style sheet that redefines, on the root element, each font stack of
// `css`'s first ":root" rule (a custom property whose value is a list of
// families ending in a generic one) that begins with missing families, from
// its first family that may be found on. Empty when no stack changes.
std::string trimmed_font_stacks(std::string_view css, const FamilyMissing& missing);

}  // namespace pendyx
