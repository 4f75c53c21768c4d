// The entity table: its block, growth, creation, clearing and release.
#include "engine/entity/entity.h"

#include <climits>
#include <cstring>

#include "engine/core/core_internal.h"
#include "engine/entity/entity_internal.h"
#include "engine/entity/entity_state_internal.h"
#include "engine/image/image.h"

Entity* g_entities = nullptr;
unsigned g_entity_capacity = 0;
std::atomic<unsigned> g_entity_count{0};
unsigned g_entity_high = 0;
unsigned g_entity_search = 0;
std::atomic<unsigned> g_entity_bytes{0};
Entity* g_entity_last = nullptr;
std::atomic<int> g_entity_growing{0};
Entity* g_entity_current = nullptr;
unsigned char* g_entity_data = nullptr;
unsigned g_entity_table_generation = 0;

EntityModule s_entity;

void entity_set_last_generation(uint64_t last) { s_entity.table.last_generation = last; }

void entity_init_table() {
  g_entity_search = 0;
  g_entity_count = 0;
  g_entity_capacity = ENTITY_INITIAL;
  g_entity_high = 0;
  g_entities = static_cast<Entity*>(mem_alloc(ENTITY_INITIAL * sizeof(Entity)));
  // Without its first block the table stays empty with no capacity: the first creation
  // then grows it from nothing, or reports that memory ran out.
  if (!g_entities) g_entity_capacity = 0;
  g_entity_bytes = g_entity_capacity * static_cast<unsigned>(sizeof(Entity));
  for (unsigned i = 0; i < g_entity_capacity; i++) g_entities[i].active = 0;
  s_entity.table.generations.assign(g_entity_capacity, 0);
  g_entity_growing = 0;
  g_entity_table_generation++;
  entity_index_reset();
  entity_overlap_reset();
  // Pointers into the old block would dangle.
  g_entity_current = nullptr;
  g_entity_data = nullptr;
}

// Moves a pointer into the old block to the same place in the new one.
template <typename T>
static T* rebase(T* pointer, Entity* old_block, unsigned old_capacity, Entity* new_block) {
  auto* at = reinterpret_cast<unsigned char*>(pointer);
  auto* begin = reinterpret_cast<unsigned char*>(old_block);
  if (!pointer || !old_block || at < begin || at >= begin + old_capacity * sizeof(Entity))
    return pointer;
  return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(new_block) + (at - begin));
}

// Doubles the block; false (with the error reported) when memory runs out.
static bool grow() {
  g_entity_growing = 1;
  unsigned old_capacity = g_entity_capacity;
  unsigned new_capacity = old_capacity ? old_capacity * 2 : ENTITY_INITIAL;
  if (new_capacity > UINT_MAX / sizeof(Entity) || new_capacity < old_capacity) {
    engine_error("Out of memory for creating entities.");
    return false;
  }
  auto* block = static_cast<Entity*>(mem_alloc(size_t{new_capacity} * sizeof(Entity)));
  if (!block) {
    engine_error("Out of memory for creating entities.");
    return false;
  }
  Entity* old_block = g_entities;
  if (old_block) memcpy(block, old_block, size_t{old_capacity} * sizeof(Entity));
  // An action that creates entities keeps working on its own record afterwards.
  g_entity_current = rebase(g_entity_current, old_block, old_capacity, block);
  g_entity_data = rebase(g_entity_data, old_block, old_capacity, block);
  g_entity_last = rebase(g_entity_last, old_block, old_capacity, block);
  mem_free(old_block);
  s_entity.table.generations.resize(new_capacity, 0);
  g_entities = block;
  g_entity_bytes = new_capacity * static_cast<unsigned>(sizeof(Entity));
  g_entity_search = old_capacity;
  g_entity_capacity = new_capacity;
  g_entity_growing = 0;
  return true;
}

static bool find_free_from(unsigned start, unsigned* slot) {
  for (unsigned i = start; i < g_entity_capacity; i++) {
    if (!g_entities[i].active) {
      *slot = i;
      return true;
    }
  }
  return false;
}

// Finds a free slot from the search start; when that part of the block is full but the
// count says a slot is free below it (freed earlier in this pass), looks again from 0.
static bool find_free(unsigned* slot) {
  if (g_entity_search < g_entity_capacity && find_free_from(g_entity_search, slot)) return true;
  if (g_entity_search < g_entity_capacity) g_entity_search = g_entity_capacity;
  return g_entity_count.load() < g_entity_capacity && find_free_from(0, slot);
}

static void fill_defaults(Entity* e, EntityAction action) {
  memset(e, 0, sizeof(Entity));
  e->active = 1;
  e->fresh = 1;
  e->scale_x = e->scale_y = e->scale_z = 1.0;
  e->alpha = 1.0;
  e->action = action;
}

// The creation itself: the new record, or null when an error was reported.
static Entity* create_record(EntityAction action) {
  if (!action) {
    engine_error("Can't create an entity without an action.");
    return nullptr;
  }
  if (s_entity.table.last_generation == UINT64_MAX) {
    engine_error("Out of entity handles.");
    return nullptr;
  }
  while (g_entity_count.load() >= g_entity_capacity)
    if (!grow()) return nullptr;
  unsigned slot = 0;
  if (!find_free(&slot)) {
    engine_error("Dangerous unknown error occur in entity creation.");
    return nullptr;
  }
  Entity* e = &g_entities[slot];
  fill_defaults(e, action);
  g_entity_count.fetch_add(1);
  g_entity_last = e;
  s_entity.table.generations[slot] = ++s_entity.table.last_generation;  // from 1: 0 names no entity
  g_entity_search = slot + 1;
  if (slot + 1 > g_entity_high) g_entity_high = slot + 1;
  entity_index_created(slot);
  entity_overlap_created(slot);
  return e;
}

void entity_create(EntityAction action) {
  if (entity_world_check()) create_record(action);
}

void entity_spawn(EntityAction action, double x, double y, double z, int image) {
  entity_spawn_rows(action, x, y, z, image, 3);
}

void entity_spawn_rows(EntityAction action, double x, double y, double z, int image, int rows) {
  if (!entity_world_check()) return;
  if (rows < 1) {
    engine_error("An image has at least one row of frames.");
    rows = 1;
  }
  Entity* e = create_record(action);
  if (!e) return;
  e->x = x;
  e->y = y;
  e->z = z;
  // A slot index outside the table has no size rather than one read from past its end.
  e->half_w = image_width_of(image) * 0.5;
  e->half_h = image_height_of(image) * 0.5;
  e->half_d = image_height_of(image) * 0.5;
  e->frames_per_row = image_frames_of(image) / rows;
  e->image = image;
  e->team = ENTITY_TEAM_SPRITE;
}

EntityRef entity_ref(const Entity* entity) {
  if (!entity_world_check()) return {0, 0};
  unsigned slot = entity_slot_of(entity);
  if (slot == UINT_MAX || !entity->active || slot >= s_entity.table.generations.size()) return {0, 0};
  return {slot, s_entity.table.generations[slot]};
}

Entity* entity_get(EntityRef ref) {
  if (!entity_world_check()) return nullptr;
  if (ref.generation == 0 || ref.slot >= g_entity_high || ref.slot >= s_entity.table.generations.size()) return nullptr;
  if (s_entity.table.generations[ref.slot] != ref.generation) return nullptr;
  Entity* e = &g_entities[ref.slot];
  return e->active ? e : nullptr;
}

void entity_clear_all() {
  if (!entity_world_check()) return;
  for (unsigned i = 0; i < g_entity_high && g_entities; i++)
    if (g_entities[i].active) mem_free(g_entities[i].map);
  mem_free(g_entities);
  g_entities = nullptr;
  entity_init_table();
  entity_draw_list_empty();
}

void entity_free_table() {
  mem_free(g_entities);
  g_entities = nullptr;
  g_entity_capacity = 0;
  g_entity_high = 0;
  g_entity_count = 0;
  g_entity_bytes = 0;
  // Every file's part: the index, the grid, the lists and drawing's scratch with the table.
  engine_reset_record(s_entity);
}
