#include "gtk_fonts.h"

#include <fontconfig/fontconfig.h>

namespace pendyx::gtk {

namespace {

bool same_name(const FcChar8* a, const std::string& b) {
  return a != nullptr && FcStrCmpIgnoreCase(a, reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

// Any family the configuration added to the pattern that is not weak: an
// alias the engine would accept in place of the one asked for.
bool has_binding_alias(FcPattern* pattern, const std::string& family) {
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
    if (value.type != FcTypeString) return true;
    if (same_name(value.u.s, family)) continue;
    if (binding != FcValueBindingWeak) return true;
  }
  return false;
}

}  // namespace

bool fontconfig_family_missing(const std::string& family) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  bool missing = false;
  if (FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str())) &&
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue) && FcConfigSubstitute(nullptr, pattern, FcMatchPattern)) {
    FcDefaultSubstitute(pattern);
    FcChar8* first = nullptr;
    // The configuration may put another family first; then the engine asks
    // for that one, and the answer here would not be the engine's.
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &first) == FcResultMatch && same_name(first, family) &&
        !has_binding_alias(pattern, family)) {
      FcResult result = FcResultNoMatch;
      if (FcPattern* font = FcFontMatch(nullptr, pattern, &result)) {
        missing = true;
        FcChar8* name = nullptr;
        for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i)
          if (same_name(name, family)) missing = false;
        FcPatternDestroy(font);
      }
    }
  }
  FcPatternDestroy(pattern);
  return missing;
}

}  // namespace pendyx::gtk
