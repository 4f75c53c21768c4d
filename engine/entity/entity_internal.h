// Between the entity module's sources: the upkeep of the draw list and of the tile-map
// index.
#pragma once

void entity_draw_list_empty();      // publishes an empty list
void entity_draw_list_release();    // shutdown: frees the list buffers
void entity_index_reset();                 // lists nothing (a table set up afresh)
void entity_index_created(unsigned slot);  // a creation: during the pass, looked at again
void entity_index_release();               // shutdown: frees the index buffers
