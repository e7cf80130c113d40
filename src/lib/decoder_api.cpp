// The push decoder's C interface (placeholder until the decoder lands).
#include "jexo.h"
