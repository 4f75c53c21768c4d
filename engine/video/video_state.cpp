// The video module's one state record. It has a file of its own, which calls nothing, so
// that every file of the module reads its part and none of them calls another back.
#include "engine/video/video_state_internal.h"

VideoModule s_video;
