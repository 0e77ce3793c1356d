# How the build is made fast without changing what it checks: the linker and
# precompiled headers. Included from the top-level CMakeLists.txt, which sets
# ZORVIK_LINKER and ZORVIK_PCH.
#
# The settings reach every target by kind, wherever its folder is added:
# - a library zorvik_<folder> gets its own precompiled header of
#   ZORVIK_PCH_LIBRARY_HEADERS;
# - the test programs test_* and zorvik_test_support reuse one precompiled
#   header of ZORVIK_PCH_TEST_HEADERS (made by zorvik_test_pch in
#   tests/CMakeLists.txt);
# - fuzz targets, benchmarks and the program are left as they are.
# A target whose property ZORVIK_PCH_KIND is "wx" (the monitor's window
# library and its window tests) adds the wxWidgets headers: a library to its
# own header, a test program by reusing zorvik_test_wx_pch, because the
# toolkit's definitions (_FILE_OFFSET_BITS, __WXGTK__) must be the same in the
# header and in every file that uses it.
# A precompiled header is included before each file's own includes, so a
# file must not change the meaning of these headers with macros of its own.
# The project headers of both lists, and every project header they include,
# use #ifndef guards rather than #pragma once: ccache hands a precompiled
# header made in one checkout to another (paths are hashed relative to the
# checkout), and GCC's once-only record of a header holds the absolute path it
# was made from, so #pragma once would let the header be read a second time.
# - ZORVIK_UNITY_TESTS, ZORVIK_UNITY_LIBRARIES: a test program's or a
#   library's files are compiled ZORVIK_UNITY_BATCH (eight) to a unit. A
#   test file costs about eight times a library file to compile (the test
#   framework's templates, instantiated and instrumented again in every
#   file); a unit of several shares that work, which halves the test
#   programs' compile time. A library file is cheaper, but most of its cost
#   is still the headers and templates every file shares: eight library
#   files took 5-9 s as one unit against 16-19 s apart. Files of one target
#   therefore keep their file-local helpers under distinct names (which
#   files share a unit shifts when a file is added); a file that cannot
#   share a unit sets SKIP_UNITY_BUILD_INCLUSION. To find every clash of a
#   target at once, configure a build with ZORVIK_UNITY_BATCH=0 (the whole
#   target in one unit) and build it with -k 0.

include(CheckLinkerFlag)

# The standard headers and project headers most files include; the list is
# measured, not guessed: keep it to headers included by a good share of files.
set(ZORVIK_PCH_LIBRARY_HEADERS
  <algorithm> <atomic> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <memory> <mutex>
  <string> <thread> <vector>
  <core/CStr.h> <core/ZVException.h> <core/ZorvikTrace.h> <core/ZorvikUtil.h>)
set(ZORVIK_PCH_TEST_HEADERS ${ZORVIK_PCH_LIBRARY_HEADERS}
  <gtest/gtest.h> <gmock/gmock.h> <core/ZXMLDocument.h> <core/ZorvikPort.h>)
# The wxWidgets headers of the monitor's windows (the toolkit's headers take
# far longer to read than the files that include them).
set(ZORVIK_PCH_WX_HEADERS
  <wx/wx.h> <wx/listctrl.h> <wx/collpane.h> <wx/generic/stattextg.h> <wx/generic/statbmpg.h>
  <wx/clipbrd.h> <wx/mstream.h> <wx/display.h>)

# The linker: with "auto" the first of mold and lld the compiler accepts.
if(ZORVIK_LINKER STREQUAL "auto")
  set(zorvik_linker_candidates mold lld)
elseif(ZORVIK_LINKER STREQUAL "default")
  set(zorvik_linker_candidates)
else()
  set(zorvik_linker_candidates ${ZORVIK_LINKER})
endif()
set(ZORVIK_LINKER_USED "default")
foreach(linker ${zorvik_linker_candidates})
  check_linker_flag(CXX "-fuse-ld=${linker}" ZORVIK_LINKER_${linker}_WORKS)
  if(ZORVIK_LINKER_${linker}_WORKS)
    add_link_options(-fuse-ld=${linker})
    set(ZORVIK_LINKER_USED ${linker})
    break()
  endif()
endforeach()
if(NOT ZORVIK_LINKER STREQUAL "auto" AND NOT ZORVIK_LINKER STREQUAL "default"
   AND ZORVIK_LINKER_USED STREQUAL "default")
  message(FATAL_ERROR "ZORVIK_LINKER=${ZORVIK_LINKER} does not work with ${CMAKE_CXX_COMPILER}")
endif()
message(STATUS "Linker: ${ZORVIK_LINKER_USED}")

# ccache caches objects built with a precompiled header only when told that
# the header's macros and time stamps may be trusted.
find_program(ZORVIK_ENV_PROGRAM env)
if(ZORVIK_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$" AND ZORVIK_ENV_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER
    ${ZORVIK_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
if(ZORVIK_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Without it ccache cannot reuse clang's precompiled headers.
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()

# zorvik_apply_build_speed(<dir>): the precompiled headers and unity units
# of the targets of <dir> and of every folder below it.
function(zorvik_apply_build_speed dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    set(kind "")
    if(target STREQUAL "zorvik_test_support" AND type STREQUAL "STATIC_LIBRARY")
      set(kind test)
    elseif(target MATCHES "^test_" AND type STREQUAL "EXECUTABLE")
      set(kind test)
      if(ZORVIK_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORVIK_UNITY_BATCH})
        # In a unit every test file is an included file, so GCC takes a test
        # class derived from a fixture of the file's anonymous namespace for
        # a header's class; the warning is about headers only.
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      endif()
    elseif(target MATCHES "^zorvik_" AND type STREQUAL "STATIC_LIBRARY")
      set(kind library)
      if(ZORVIK_UNITY_LIBRARIES)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZORVIK_UNITY_BATCH})
        target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      endif()
    endif()
    if(NOT ZORVIK_PCH OR kind STREQUAL "")
      continue()
    endif()
    get_target_property(pch_kind ${target} ZORVIK_PCH_KIND)
    if(kind STREQUAL "library" AND pch_kind STREQUAL "wx")
      target_precompile_headers(${target} PRIVATE ${ZORVIK_PCH_LIBRARY_HEADERS} ${ZORVIK_PCH_WX_HEADERS})
    elseif(kind STREQUAL "library")
      target_precompile_headers(${target} PRIVATE ${ZORVIK_PCH_LIBRARY_HEADERS})
    elseif(pch_kind STREQUAL "wx")
      if(TARGET zorvik_test_wx_pch)
        set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM zorvik_test_wx_pch)
      endif()
    elseif(TARGET zorvik_test_pch)
      set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM zorvik_test_pch)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    zorvik_apply_build_speed(${subdir})
  endforeach()
endfunction()
