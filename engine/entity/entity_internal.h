// Between the entity module's sources: the pass marker and the draw list's upkeep.
#pragma once

bool entity_in_pass();              // true on the thread running entity_update_all
bool entity_publishes_on_create();  // the table's own thread, outside the pass
void entity_draw_list_empty();      // publishes an empty list
void entity_draw_list_release();    // shutdown: frees the list buffers
