#include "engine/entity/entity.h"

// Placeholder until entities land.
void entity_init_table() {}
void entity_clear_all() {}
void entity_free_table() {}
void entity_update_all() {}
void entity_draw_all() {}
