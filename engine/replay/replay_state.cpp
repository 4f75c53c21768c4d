// The replay module's one state record. It has a file of its own, which calls nothing, so
// that each file of the module reads its part and none of them calls another back.
#include "engine/replay/replay_state_internal.h"

ReplayModule s_replay;
