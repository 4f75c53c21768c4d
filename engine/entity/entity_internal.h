// Between the entity module's sources: the draw list's upkeep.
#pragma once

void entity_draw_list_empty();      // publishes an empty list
void entity_draw_list_release();    // shutdown: frees the list buffers
