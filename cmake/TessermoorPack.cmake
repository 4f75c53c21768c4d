# tessermoor_add_pack(TARGET OUTPUT pack.spk MANIFEST manifest.txt [DEPENDS file...])
# tessermoor_add_pack(TARGET OUTPUT pack.spk NAME packname IMAGES entry... [DEPENDS file...])
#
# Builds an image pack with the pack tool (Tessermoor::spk) whenever its sources change, as
# part of the default build. An entry is NAME=A.png[,B.png...] (one PNG a frame) or
# NAME=STRIP.png:FRAMES (equal frames side by side); give PNG paths in full, e.g. with
# ${CMAKE_CURRENT_SOURCE_DIR}. A manifest's own PNGs are found beside it; list them in
# DEPENDS to rebuild the pack when they change.
function(tessermoor_add_pack target)
  cmake_parse_arguments(PACK "" "OUTPUT;MANIFEST;NAME" "IMAGES;DEPENDS" ${ARGN})
  if(NOT PACK_OUTPUT)
    message(FATAL_ERROR "tessermoor_add_pack(${target}): OUTPUT is required")
  endif()
  set(inputs ${PACK_DEPENDS})
  if(PACK_MANIFEST)
    set(args --manifest ${PACK_MANIFEST})
    list(APPEND inputs ${PACK_MANIFEST})
  elseif(PACK_NAME AND PACK_IMAGES)
    set(args --name ${PACK_NAME} ${PACK_IMAGES})
    foreach(entry IN LISTS PACK_IMAGES)
      string(REGEX REPLACE "^[^=]*=" "" files "${entry}")
      string(REGEX REPLACE ":[0-9]+$" "" files "${files}")
      string(REPLACE "," ";" files "${files}")
      list(APPEND inputs ${files})
    endforeach()
  else()
    message(FATAL_ERROR "tessermoor_add_pack(${target}): give MANIFEST, or NAME and IMAGES")
  endif()
  add_custom_command(OUTPUT ${PACK_OUTPUT}
                     COMMAND Tessermoor::spk build ${PACK_OUTPUT} ${args}
                     DEPENDS Tessermoor::spk ${inputs}
                     COMMENT "Packing ${PACK_OUTPUT}"
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${PACK_OUTPUT})
endfunction()
