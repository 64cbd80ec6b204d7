# Flags every target of the project shares: warnings on, an ignored [[nodiscard]]
# result (a Result or Status dropped) an error, no contraction of floating-point
# expressions (the AVX2 and portable kernels must agree bit for bit).
add_library(rhombel_flags INTERFACE)
target_compile_options(rhombel_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror=unused-result
  -ffp-contract=off)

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
