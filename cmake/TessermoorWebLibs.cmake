# The libraries the engine links in the browser, built from Debian's source packages by
# scripts/web/libs.sh, each as NAME=FILE: the imported target NAME (the name the desktop's
# packages give it, so the engine names it the same in both builds) for lib/FILE. The
# engine's own build takes them from TM_WEB_LIBS, the installed package from its own lib/.
set(TM_WEB_LIBRARIES pugixml::pugixml=libpugixml.a ZLIB::ZLIB=libz.a PkgConfig::ZSTD=libzstd.a
                     PkgConfig::SDLTTF=libSDL_ttf.a tm_web_freetype=libfreetype.a)
# What one of them links in turn, as NAME=LIBRARY: TrueType is SDL_ttf (built against the
# browser's SDL behind the engine's shims) on FreeType.
set(TM_WEB_LIBRARY_LINKS PkgConfig::SDLTTF=tm_web_freetype)

# tm_web_import_libs(LIB_DIR INCLUDE_DIR [GLOBAL]): the imported targets of
# TM_WEB_LIBRARIES not yet defined, for the libraries in LIB_DIR.
function(tm_web_import_libs lib_dir include_dir)
  foreach(entry IN LISTS TM_WEB_LIBRARIES)
    string(REGEX MATCH "^[^=]*" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    if(NOT TARGET ${name})
      add_library(${name} STATIC IMPORTED ${ARGN})
      set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${lib_dir}/${file})
      if(include_dir)
        set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
      endif()
      foreach(link IN LISTS TM_WEB_LIBRARY_LINKS)
        if(link MATCHES "^${name}=(.*)$")
          set_property(TARGET ${name} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()
