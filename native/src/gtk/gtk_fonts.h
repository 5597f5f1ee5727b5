// Which font families the web engine's look-up certainly does not find.
#pragma once

#include <string>

namespace pendyx::gtk {

// True only when fontconfig, asked as the engine asks it, answers with a
// font of another family and binds no alias to `family`: the engine then
// takes the next family of the stack. A family that is installed, or that
// the configuration aliases (Helvetica to an installed look-alike), is not
// missing.
bool fontconfig_family_missing(const std::string& family);

}  // namespace pendyx::gtk
