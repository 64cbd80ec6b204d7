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
  separate_arguments(flags UNIX_COMMAND "${RHOMBEL_TEST_FLAGS}")
  target_compile_options(${target} PRIVATE ${flags})
  target_link_options(${target} PRIVATE -no-pie)
endfunction()

# Tests never touch the real user's folders.
# rhombel_gtests(<target> <label>): the GoogleTest program's tests under the test runner, one
# process each, each process with a home of its own (tests/support/scratch_home.cpp).
function(rhombel_gtests target label)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/scratch_home.cpp)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label})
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
