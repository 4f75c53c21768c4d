# cmake -DCXX=compiler -DSOURCE=tests/deprecated_names.cpp -DINCLUDES=dir;... -P tests/deprecated_names.cmake
# The earlier names still compile, and each warns that it is deprecated.
set(names video_camera_set video_camera_get video_camera_zoom video_camera_rotate sound_volume music_volume
          input_pad_button entity_overlap entity_overlaps entity_overlaps_all)
set(flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${CXX} -std=c++20 -fsyntax-only -Wdeprecated-declarations ${flags} ${SOURCE}
                RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the earlier names do not compile:\n${err}${out}")
endif()
foreach(name IN LISTS names)
  if(NOT err MATCHES "'[^']*[ *]${name}\\([^']*' is deprecated")
    message(FATAL_ERROR "no deprecation warning for ${name}:\n${err}")
  endif()
endforeach()
list(LENGTH names count)
message(STATUS "${count} earlier names compile, each with its deprecation warning")
