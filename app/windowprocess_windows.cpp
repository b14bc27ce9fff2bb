#include "app/windowprocess.h"

namespace WindowProcess {

// Windows gives the window its own platform and Unicode captions whatever the user's locale.
void prepare() {}

} // namespace WindowProcess
