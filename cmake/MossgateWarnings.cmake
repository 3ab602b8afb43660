# Warnings are errors for the project's own targets; call mossgate_target_defaults on each.
add_library(mossgate_build_flags INTERFACE)
target_compile_options(mossgate_build_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
  -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough -Werror
  # GCC 12 reports std::string appends at -O2 as overlapping memcpy (GCC bug 105329).
  $<$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>:-Wno-restrict>)
target_include_directories(mossgate_build_flags INTERFACE ${PROJECT_SOURCE_DIR})

if(MOSSGATE_SANITIZE)
  target_compile_options(mossgate_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(mossgate_build_flags INTERFACE -fsanitize=address,undefined)
endif()

function(mossgate_target_defaults target)
  target_link_libraries(${target} PRIVATE mossgate_build_flags)
endfunction()

# Fuzzing instruments every library for coverage; the fuzz targets themselves
# link libFuzzer's driver (tests/fuzz).
if(MOSSGATE_FUZZ)
  target_compile_options(mossgate_build_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
