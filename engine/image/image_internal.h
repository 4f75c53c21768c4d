// The image module's side for the host: the table's start-up.
#pragma once
#include "engine/image/image.h"

void image_free_all_slots();  // start-up: every slot free
void image_draw_defaults();   // start-up: scale 1, frame 0, angle 0, alpha 1
