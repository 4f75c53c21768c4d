// Entities: a growable table of records driven by action callbacks, moved by velocity
// against tile maps, animated and drawn.
#pragma once

void entity_init_table();
void entity_clear_all();
void entity_free_table();  // shutdown: releases the last table block
void entity_update_all();
void entity_draw_all();
