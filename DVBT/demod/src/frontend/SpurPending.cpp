// Stand-in for the spur cancellers until they are built: none is ever constructed.
#include "DemodProcess.h"

void spurDestruct(SpurCanceller* spur) { spur->constructed = 0; }
