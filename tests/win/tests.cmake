# The engine's tests on Windows: cross-built with the engine and run under Wine by the
# Windows stage of ./test.sh (tests/win/run.sh), through the emulator the build names
# (tests/win/wine.sh). The stage runs the tests labelled "win": every test program but those
# named below, which need what Windows does not have, and each listed in tests/README.md.
# Tests that are no program of the engine's (the scripts, the package check) run on the
# desktop alone.

# The programs left out: X11 inside the test (they drive or read the window through XTest
# and Xlib), the pack tool's own tests (it runs on the machine that builds, not on Windows),
# and the X11 error box's.
set(TM_WIN_LEFT_OUT
  video_test input_test input_edges_test controller_test session_test world_test lifecycle_test
  program_test jumper_test replay_test window_test stage_test msgbox_test spk_test)
# The cases left out of the programs that run, by GoogleTest's filter, for what Windows, or
# the Windows build's SDL 1.2.15 beside the desktop's sdl12-compat, does not have:
# FIFOs and resource limits; paths written as POSIX writes them; µ-law and empty WAV data,
# which SDL 1.2.15's WAV reader refuses; the timing of its disk writer; a shell script of the
# machine that builds, run through system().
set(TM_WIN_LEFT_OUT_CASES
  LogTest.ALogThatIsNoPlainFileIsRefusedAtOnce            # a FIFO as the log
  LogTest.AFailedWriteSendsTheRestToStandardError         # a file size limit (setrlimit)
  TilemapTest.BadInputGetsOneClearMessageAndNothingElse   # a FIFO among the maps
  TextPrintTest.BadFontFilesAreReportedByName             # a FIFO among the fonts
  Files/BadFiles.AreRefusedWithOneErrorNamingTheFileAndReason/Fifo       # a FIFO as a sound
  Files/BadFiles.AreRefusedWithOneErrorNamingTheFileAndReason/MusicFifo  # a FIFO as music
  CoreTest.RelativePathsAreLookedForInTheWorkingFolderThenBesideTheProgram  # Z:\ and '\'
  Edges/GoodFiles.LoadAndPlayWithoutAReport/MuLaw         # SDL 1.2.15 reads no µ-law
  Edges/GoodFiles.LoadAndPlayWithoutAReport/EmptyDataChunk  # nor an empty data chunk
  EngineSound.AnEffectPlayedByAnUpdateHandlerIsHeardAt440Hz  # SDL 1.2.15's disk writer
  MoorGame.ASessionRendersAsFramesAndAGif)  # tools/tm-replay-frames, a shell script
list(JOIN TM_WIN_LEFT_OUT_CASES ":" TM_WIN_LEFT_OUT_CASES)
# The programs that run with no other beside them: they read what the screen shows (a
# screenshot between frames), and the stage's tests share one X server, where another
# test's window would lie over theirs.
set(TM_WIN_SERIAL game_files_test)

# What the programs left out link, stood in for: they are declared, never built.
foreach(stand_in X11::X11 X11::Xtst)
  add_library(${stand_in} INTERFACE IMPORTED)
endforeach()
# The tests' PNG reader, as the tools build it, over the libpng built for the tests.
tm_win_static(TessermoorWin::png libpng16.a)
add_library(tm_png STATIC ${PROJECT_SOURCE_DIR}/tools/png_io.cpp)
target_include_directories(tm_png PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tm_png PUBLIC TessermoorWin::png ZLIB::ZLIB PRIVATE tm_file)
add_executable(spk IMPORTED)
set_target_properties(spk PROPERTIES IMPORTED_LOCATION ${TM_HOST_SPK})

# tm_win_test(NAME LABEL ALONE): the test program NAME as Windows runs it: one CTest test
# for its cases, one for each pattern of ALONE (a process of its own), all labelled "win".
function(tm_win_test name label alone)
  # The tests' stand-ins for what they use of POSIX (their headers; the names come with the
  # precompiled header, below).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/include)
  if(name IN_LIST TM_WIN_LEFT_OUT)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  set(filter ${TM_WIN_LEFT_OUT_CASES})
  foreach(pattern IN LISTS alone)
    add_test(NAME ${name}.${pattern} COMMAND ${name} --gtest_filter=${pattern}-${TM_WIN_LEFT_OUT_CASES})
    set_tests_properties(${name}.${pattern} PROPERTIES LABELS "win;${label}" TIMEOUT 300)
    string(APPEND filter ":${pattern}")
  endforeach()
  add_test(NAME ${name} COMMAND ${name} --gtest_filter=-${filter})
  set_tests_properties(${name} PROPERTIES LABELS "win;${label}" TIMEOUT 600)
  if(name IN_LIST TM_WIN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
endfunction()

# The stand-ins come in with the tests' precompiled header, which every test program reuses.
cmake_language(DEFER CALL target_precompile_headers tm_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/tests/win/posix.h)

# What only the programs left out and the desktop's package check use: declared, not built.
cmake_language(DEFER CALL set_target_properties tm_virtual_pad example_check PROPERTIES EXCLUDE_FROM_ALL ON)
