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
