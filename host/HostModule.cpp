// The host's own module state (its resource table joins with its dialogs).
#include "mfc/module.h"

QX_MODULE("quenlix", nullptr)
