#!/usr/bin/env bash
# tests/layers.sh SOURCE_DIR
# The engine's layers: the ground (engine/core) includes no module; no module
# includes the host (the public header does, for engine_run); the mode table does not reach into the entities; the entity module
# knows nothing of threads. Prints each breach and fails on any.
set -u
cd "$1/engine" || exit 2
fail=0
breach() { echo "layers: $*"; fail=1; }

for f in core/*; do
  grep -Hn '#include "engine/' "$f" | grep -v -e '"engine/core/core' -e '"engine/platform/' |
    while read -r line; do echo "layers: the ground includes a module: $line"; done | grep . && fail=1
done
grep -rHn '#include "engine/core/host.h"' . | grep -v -e '^./core/host.cpp' -e '^./tessermoor.h' | grep . &&
  breach "a module includes the host"
grep -rHn '#include "engine/entity/' mode | grep . && breach "the mode table includes the entities"
grep -rHnE 'thread_local|std::thread|this_thread|SDL_Thread|std::mutex' entity/entity.cpp entity/entity_update.cpp entity/entity.h |
  grep . && breach "the entity table knows of threads"
exit $fail
