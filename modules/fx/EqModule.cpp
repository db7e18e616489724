#include "modules/fx/EqModule.h"

namespace halvek
{
EqModule::EqModule() : FxModule("builtin.eq", "EQ", "eq", 8, {}) {}
} // namespace halvek
