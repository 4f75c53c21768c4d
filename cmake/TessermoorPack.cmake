# tessermoor_add_pack(TARGET OUTPUT pack.spk MANIFEST manifest.txt [DEPENDS file...])
# tessermoor_add_pack(TARGET OUTPUT pack.spk NAME packname IMAGES entry... [DEPENDS file...])
# tessermoor_add_pack(TARGET OUTPUT pack.spk TMX level.tmx [NAME packname [IMAGES entry...]] [DEPENDS file...])
#
# Builds an image pack with the pack tool (Tessermoor::spk) whenever its sources change, as
# part of the default build. An entry is NAME=A.png[,B.png...] (one PNG a frame) or
# NAME=STRIP.png:FRAMES (equal frames side by side) or NAME=SHEET.png:WxH (tiles of W x H
# pixels, row by row); give PNG paths in full, e.g. with ${CMAKE_CURRENT_SOURCE_DIR}. TMX
# adds the tilesets of a Tiled map as one image named after the map file (spk --tmx); the
# pack is named after the map too unless NAME or MANIFEST says otherwise. A manifest's own
# PNGs, and a map's .tsx files and tile sheets, are found beside it; spk lists every file it
# read in a depfile, so the pack is rebuilt when any of them changes.
function(tessermoor_add_pack target)
  cmake_parse_arguments(PACK "" "OUTPUT;MANIFEST;NAME;TMX" "IMAGES;DEPENDS" ${ARGN})
  if(NOT PACK_OUTPUT)
    message(FATAL_ERROR "tessermoor_add_pack(${target}): OUTPUT is required")
  endif()
  set(inputs ${PACK_DEPENDS})
  set(args)
  if(PACK_TMX)
    set(args --tmx ${PACK_TMX})
    list(APPEND inputs ${PACK_TMX})
  endif()
  if(PACK_MANIFEST)
    list(APPEND args --manifest ${PACK_MANIFEST})
    list(APPEND inputs ${PACK_MANIFEST})
  elseif(PACK_TMX AND NOT PACK_NAME AND NOT PACK_IMAGES)
    # The map alone: the pack takes the map's name.
  elseif(PACK_NAME AND (PACK_IMAGES OR PACK_TMX))
    list(APPEND args --name ${PACK_NAME} ${PACK_IMAGES})
    foreach(entry IN LISTS PACK_IMAGES)
      string(REGEX REPLACE "^[^=]*=" "" files "${entry}")
      string(REGEX REPLACE ":[0-9]+(x[0-9]+)?$" "" files "${files}")
      string(REPLACE "," ";" files "${files}")
      list(APPEND inputs ${files})
    endforeach()
  else()
    message(FATAL_ERROR "tessermoor_add_pack(${target}): give MANIFEST, NAME and IMAGES, or TMX")
  endif()
  get_filename_component(output ${PACK_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(OUTPUT ${output}
                     COMMAND Tessermoor::spk build ${output} ${args} --depfile ${output}.d
                     DEPENDS Tessermoor::spk ${inputs}
                     DEPFILE ${output}.d
                     COMMENT "Packing ${PACK_OUTPUT}"
                     VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  # The pack file, for tessermoor_add_game(... PACKS target), which puts it beside the game.
  set_property(TARGET ${target} PROPERTY TESSERMOOR_PACK ${output})
  # The packs a folder builds: what a game of that folder reads beside its program.
  set_property(DIRECTORY APPEND PROPERTY TESSERMOOR_PACKS ${output})
endfunction()
