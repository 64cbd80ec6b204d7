# Flags every target of the project shares: warnings on, an ignored [[nodiscard]]
# result (a Result or Status dropped) an error, no contraction of floating-point
# expressions (the AVX2 and portable kernels must agree bit for bit).
add_library(rhombel_flags INTERFACE)
target_compile_options(rhombel_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror=unused-result
  -ffp-contract=off)
# CI builds with RHOMBEL_WERROR=ON: every warning fails the build. Every target of the
# project links rhombel_flags (through rhombel_core, or directly), so all of them get it.
option(RHOMBEL_WERROR "Treat compiler warnings as errors" OFF)
# In a unity batch every file but the batch's own is an included one, and GCC takes a class
# defined there with a member of an anonymous-namespace type (a file's Impl holding its own
# helper types) for a header's mistake.
if(CMAKE_UNITY_BUILD)
  target_compile_options(rhombel_flags INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
if(RHOMBEL_WERROR)
  target_compile_options(rhombel_flags INTERFACE -Werror)
endif()

# rhombel_glob_sources(<out> <dir>): every .cpp below <dir>, into the list <out>. The
# AVX2 kernels are among them: their functions carry the avx2 target attribute, so
# every file compiles with the same flags.
function(rhombel_glob_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# rhombel_unit_tests(<target>): settings of the unit-test programs. RHOMBEL_TEST_FLAGS (the
# release preset: -Og) compiles their own code, mostly the test framework's, with fewer
# optimisations; the code they test is built as the build type says. They link at a fixed
# address: the test runner starts one process per test, and a position-independent program
# of this size spends longer relocating itself than many of its tests take.
set(RHOMBEL_TEST_FLAGS "" CACHE STRING "Extra compile options of the unit-test programs' own code")
function(rhombel_unit_tests target)
  # The test files' own code is the larger part of theirs: smaller batches.
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 8)
  separate_arguments(flags UNIX_COMMAND "${RHOMBEL_TEST_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# Tests whose code runs on more than one thread are written THREADED_TEST, THREADED_TEST_F,
# THREADED_TEST_P or THREADED_TYPED_TEST (tests/support/threaded.hpp). rhombel_gtests gives
# them the label `threads`, by which the ThreadSanitizer stage picks its tests, and puts
# their programs under the target rhombel_threaded_tests; with RHOMBEL_THREADED_TESTS_ONLY
# (the tsan preset) the unit-test programs compile only the files that hold them
# (rhombel_test_files). In a build without sanitizers a test that starts a thread without
# the label fails (tests/support/thread_check.cpp), so none is missed.
option(RHOMBEL_THREADED_TESTS_ONLY "Compile only the test files that hold threaded tests" OFF)
set(RHOMBEL_THREADED_MARK "^[ \t]*THREADED_(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\(")
add_custom_target(rhombel_threaded_tests)

# rhombel_threaded_filter(<out> <file>...): the test filter (GoogleTest's syntax) that picks
# the threaded tests of the files; empty when they hold none. A file is read again when it
# changes.
function(rhombel_threaded_filter out)
  set(patterns "")
  foreach(file ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} lines REGEX "${RHOMBEL_THREADED_MARK}")
    foreach(line ${lines})
      if(NOT line MATCHES "THREADED_(TEST|TEST_F|TEST_P|TYPED_TEST)[ \t]*\\([ \t]*([A-Za-z0-9_]+)[ \t]*,[ \t]*([A-Za-z0-9_]+)[ \t]*\\)")
        message(FATAL_ERROR "${file}: a threaded test's suite and name must stand on its first line: ${line}")
      endif()
      if(CMAKE_MATCH_1 STREQUAL "TEST_P")
        list(APPEND patterns "*/${CMAKE_MATCH_2}.${CMAKE_MATCH_3}/*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
        list(APPEND patterns "${CMAKE_MATCH_2}/*.${CMAKE_MATCH_3}")
      else()
        list(APPEND patterns "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
      endif()
    endforeach()
  endforeach()
  list(JOIN patterns ":" joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# rhombel_test_files(<list>): with RHOMBEL_THREADED_TESTS_ONLY, only the files of the list
# variable <list> that hold a threaded test stay in it.
function(rhombel_test_files list)
  if(NOT RHOMBEL_THREADED_TESTS_ONLY)
    return()
  endif()
  set(kept "")
  foreach(file ${${list}})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} marks REGEX "${RHOMBEL_THREADED_MARK}" LIMIT_COUNT 1)
    if(marks)
      list(APPEND kept ${file})
    endif()
  endforeach()
  set(${list} ${kept} PARENT_SCOPE)
endfunction()

# Tests never touch the real user's folders.
# rhombel_gtests(<target> <label>): the GoogleTest program's tests under the test runner, one
# process each, each process with a home of its own (tests/support/scratch_home.cpp), each
# test labelled <label> and, when threaded, `threads` too. The variable RHOMBEL_TEST_THREADS
# tells each test whether it is threaded.
function(rhombel_gtests target label)
  # The support files every such program links, compiled once for all of them.
  if(NOT TARGET rhombel_test_support)
    add_library(rhombel_test_support OBJECT ${PROJECT_SOURCE_DIR}/tests/support/scratch_home.cpp)
    target_link_libraries(rhombel_test_support PRIVATE rhombel_flags GTest::gtest)
    if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=thread")
      target_sources(rhombel_test_support PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/tsan_suppressions.cpp)
    endif()
    if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
      # The sanitizers' runtimes stand in front of pthread_create themselves.
      target_sources(rhombel_test_support PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/thread_check.cpp)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE rhombel_test_support)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=pthread_create)
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "/tests/support/")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      list(APPEND files ${source})
    endif()
  endforeach()
  rhombel_threaded_filter(threaded ${files})
  if(threaded STREQUAL "")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${label} ENVIRONMENT RHOMBEL_TEST_THREADS=0)
    return()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${threaded}"
                       PROPERTIES LABELS ${label} ENVIRONMENT RHOMBEL_TEST_THREADS=0)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${threaded}" TEST_LIST ${target}_threaded
                       PROPERTIES LABELS ${label} ENVIRONMENT RHOMBEL_TEST_THREADS=1)
  # A second label goes on after the discovery (its PROPERTIES take one value per property).
  set(labels ${CMAKE_CURRENT_BINARY_DIR}/${target}_threads.cmake)
  file(WRITE ${labels} "foreach(test IN LISTS ${target}_threaded)\n"
                       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${label};threads\")\n"
                       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels})
  add_dependencies(rhombel_threaded_tests ${target})
endfunction()

# rhombel_own_homes(), at the end of an end-to-end test's folder: each test of the folder runs
# with a home of its own, <build>/test-scratch/homes/<test> (HOME, the XDG folders and
# RHOMBEL_HOME inside it), made anew by the `test_homes` set-up at the start of every run. The
# programs' calibration cache is shared by the build's end-to-end tests
# (<build>/test-scratch/cache): measuring a kit's loudness ranges again in every test costs
# time and proves nothing more.
function(rhombel_own_homes)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set(home ${CMAKE_BINARY_DIR}/test-scratch/homes/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      HOME=${home} XDG_CONFIG_HOME=${home}/.config XDG_DATA_HOME=${home}/.local/share
      XDG_STATE_HOME=${home}/.local/state XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-scratch/cache
      RHOMBEL_HOME=${home}/Documents/Rhombel)
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED rhombel_test_homes)
    set_property(GLOBAL APPEND PROPERTY RHOMBEL_TEST_HOMES ${home})
  endforeach()
endfunction()

# Unity builds (the presets set CMAKE_UNITY_BUILD): a target's sources are compiled in
# batches of up to its UNITY_BUILD_BATCH_SIZE files (CMAKE_UNITY_BUILD_BATCH_SIZE; the unit
# tests' programs take fewer), one compiler run a batch. A file's headers cost the compiler
# far more than its own code (most files: a few hundred lines of their own, tens of
# thousands from their headers), and a batch reads them once. tools/unity_batches.py
# chooses the batches: files whose anonymous-namespace or static names, using declarations
# or namespace aliases would clash go to different batches, and some files are compiled
# alone (the kernels with instruction-set attributes, the adapters whose C headers' macros
# would leak into the files after them, files with macros of their own, the test
# programs' support files, and a file with the line // rhombel: compiled alone).
#
# rhombel_unity_batches(): applies that choice to every target of the project; called once,
# at the end of the top-level CMakeLists.txt, so that a target or file added anywhere is
# covered. The files are read at every configure (tools/test.sh and the other scripts
# configure before each build).
function(rhombel_unity_batches)
  if(NOT CMAKE_UNITY_BUILD)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  set(spec "")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
        continue()
      endif()
      get_target_property(unity ${target} UNITY_BUILD)
      if(NOT unity)
        continue()
      endif()
      get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
      if(NOT size)
        set(size 1000000)
      endif()
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      foreach(source ${sources})
        if(source MATCHES "\\.(cpp|cc|cxx)$")
          cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
          string(APPEND spec "${target}\t${source_dir}\t${size}\t${source}\n")
        endif()
      endforeach()
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endforeach()
  endwhile()
  set(spec_file ${CMAKE_BINARY_DIR}/unity_sources.txt)
  set(batch_file ${CMAKE_BINARY_DIR}/unity_batches.txt)
  file(WRITE ${spec_file} "${spec}")
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity_batches.py
                          ${PROJECT_SOURCE_DIR} ${spec_file} ${batch_file}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "tools/unity_batches.py failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/unity_batches.py)
  file(STRINGS ${batch_file} lines)
  foreach(line ${lines})
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 source)
    list(GET fields 1 target)
    set(batch "")
    list(LENGTH fields count)
    if(count GREATER 2)
      list(GET fields 2 batch)
    endif()
    if(batch)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${batch})
    else()
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()
