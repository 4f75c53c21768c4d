// Between the entity module's sources: the pass marker, the draw list's upkeep and the
// tile-map index's.
#pragma once

bool entity_in_pass();              // true on the thread running entity_update_all
bool entity_publishes_on_create();  // the table's own thread, outside the pass
void entity_draw_list_empty();      // publishes an empty list
void entity_draw_list_release();    // shutdown: frees the list buffers
void entity_index_reset();                 // lists nothing (a table set up afresh)
void entity_index_created(unsigned slot);  // a creation: during the pass, looked at again
void entity_index_release();               // shutdown: frees the index buffers
