// The input module's one state record. It has a file of its own, which calls nothing, so
// that both files of the module read their parts and neither calls the other back.
#include "engine/input/input_state_internal.h"

InputModule s_input;
