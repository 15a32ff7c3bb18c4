#include "core/startup.h"

namespace kobri {

int StartUp() { return 1; }

}  // namespace kobri
