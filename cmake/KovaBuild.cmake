# Compiler settings and helper functions shared by every folder of the project.

# Warnings are errors in the project's own development and CI builds (scripts/test.sh turns
# this on); someone building a release with another compiler version gets warnings only.
option(KOVA_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(KOVA_WERROR)
  add_compile_options(-Werror)
endif()

if(KOVA_SANITIZE)
  # GCC's sanitizer instrumentation makes -Wmaybe-uninitialized report values that are
  # initialised (std::variant members at -O2); the normal build keeps the warning.
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
  # What the leak checker is told to pass over in the programs (see the file).
  set(KOVA_SANITIZER_SOURCES ${CMAKE_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
endif()

# The project's own headers are included by their path from the top of the tree
# ("platform/Registry.h", "common/protocol/BscConfig.h"); generated headers live in the
# build tree's include/ folder.
set(KOVA_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/Version.h.in ${KOVA_GENERATED_INCLUDE}/kova/Version.h @ONLY)

# kova_library(NAME SOURCES ... [DEPS ...]) : a static library of the project.
function(kova_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${KOVA_GENERATED_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The installation component (and Debian package) a program and its manual page belong to:
# the simulated machine and the windowed tools have packages of their own; everything else
# (the driver, the service manager, the loaders, the command-line tools) is the system.
set(KOVA_TOOLS_PROGRAMS trevan trevan440 pello solka druve)
function(kova_component_of name out)
  if(name STREQUAL "kovasim" OR name STREQUAL "kova-machine")
    set(${out} kovasim PARENT_SCOPE)
  elseif(name IN_LIST KOVA_TOOLS_PROGRAMS)
    set(${out} kova-tools PARENT_SCOPE)
  else()
    set(${out} kova-system PARENT_SCOPE)
  endif()
endfunction()

# kova_program(NAME SOURCES ... [DEPS ...]) : an installed program.
function(kova_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${KOVA_SANITIZER_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${KOVA_GENERATED_INCLUDE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  kova_component_of(${name} component)
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()

# kova_test(NAME SOURCES ... [DEPS ...] [TIMEOUT seconds]) : a GoogleTest executable whose
# tests ctest lists one by one. Tests are discovered when ctest runs, not at build time.
function(kova_test name)
  if(NOT KOVA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${KOVA_GENERATED_INCLUDE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT ${ARG_TIMEOUT}
                                  ENVIRONMENT "KOVA_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()

# kova_benchmark(NAME SOURCES ... [DEPS ...]) : a Google Benchmark executable (not run by ctest).
function(kova_benchmark name)
  if(NOT KOVA_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${KOVA_GENERATED_INCLUDE})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
