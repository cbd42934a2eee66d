# _velmor_folder_sources(OUT)
# Every .cpp in the current folder and its subfolders, leaving out any subfolder with
# a CMakeLists.txt of its own (it builds something else).
function(_velmor_folder_sources out)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE _own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_list IN LISTS _own_lists)
    get_filename_component(_dir ${_list} DIRECTORY)
    list(FILTER _srcs EXCLUDE REGEX "^${_dir}/")
  endforeach()
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# velmor_library(NAME [DEPS ...] [PRIVATE_DEPS ...])
# A subsystem library made of every .cpp in its folder and in its subfolders (a
# subsystem grouped by concern stays one static library, so its parts may call each
# other without cycles between libraries). A subfolder with a CMakeLists.txt of its
# own is a library of its own and is left out. Adding a file or a subfolder needs no
# edit here, so parallel work does not collide.
function(velmor_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  _velmor_folder_sources(_srcs)
  if(NOT _srcs)
    # A folder whose first source has not landed yet still gives a library to link.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "")
    set(_srcs ${_empty})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC velmor_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# velmor_test_suite(NAME [WHOLE_SUITES ...] [SHARDS N] [EACH_TEST_ALONE] [DEPS ...])
# One GoogleTest program per tests/<subsystem> folder, built from every .cpp in it and
# in its subfolders (a folder grouped by concern stays one program). A subfolder with
# a CMakeLists.txt of its own builds something else (a program or library of its own)
# and is left out. CTest runs each test on its own, except the suites named in
# WHOLE_SUITES: their tests share an expensive set-up played once for the suite
# (SetUpTestSuite), so each such suite is one CTest entry named after it
# (velmor_add_gtests; with VELMOR_TESTS_BY_PROGRAM the program is one entry).
function(velmor_test_suite name)
  cmake_parse_arguments(ARG "EACH_TEST_ALONE" "SHARDS" "DEPS;WHOLE_SUITES" ${ARGN})
  _velmor_folder_sources(_srcs)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE velmor_options ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Test support shared across the test programs is included as "support/...";
  # helpers shared within one folder sit at its top and are included by name from
  # any of its subfolders.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  # A test program's own code is set-ups and checks; the code under test comes from
  # the libraries, optimised as the build type says. Compiling the test files without
  # optimisation takes a quarter off the time of a whole build (they are most of it).
  if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    target_compile_options(${name} PRIVATE -O0)
  endif()
  # A unity build compiles the program's files a batch at a time, so GoogleTest's
  # headers are read once a batch instead of once a file (most of a test file's
  # compile time); test files therefore keep their file-local names distinct.
  if(VELMOR_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VELMOR_UNITY_BATCH})
  endif()
  set(_alone "")
  if(ARG_EACH_TEST_ALONE)
    set(_alone EACH_TEST_ALONE)
  endif()
  velmor_add_gtests(${name} ${_alone} WHOLE_SUITES ${ARG_WHOLE_SUITES} SHARDS "${ARG_SHARDS}"
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;ALSOFT_DRIVERS=null;LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=0")
endfunction()

# velmor_add_gtests(TARGET [WHOLE_SUITES ...] [SHARDS N] [EACH_TEST_ALONE] ENVIRONMENT VAR=value;...)
# Registers the tests of a GoogleTest program with CTest, each test on its own but
# the WHOLE_SUITES; with VELMOR_TESTS_BY_PROGRAM (unless EACH_TEST_ALONE), the whole
# program as one test whose tests run in one process, in their order (shuffled with
# VELMOR_TEST_SHUFFLE_SEED when it is set), printing only failures, or as N such
# tests, each running every Nth test (GoogleTest's shards), for a long program that
# would otherwise finish alone.
function(velmor_add_gtests name)
  cmake_parse_arguments(ARG "EACH_TEST_ALONE" "SHARDS" "WHOLE_SUITES;ENVIRONMENT" ${ARGN})
  if(VELMOR_TESTS_BY_PROGRAM AND NOT ARG_EACH_TEST_ALONE)
    set(_order "")
    if(VELMOR_TEST_SHUFFLE_SEED)
      set(_order --gtest_shuffle --gtest_random_seed=${VELMOR_TEST_SHUFFLE_SEED})
    endif()
    if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
      add_test(NAME ${name} COMMAND ${name} --gtest_brief=1 ${_order})
      set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
      return()
    endif()
    math(EXPR _last "${ARG_SHARDS} - 1")
    foreach(_shard RANGE ${_last})
      add_test(NAME ${name}.shard${_shard} COMMAND ${name} --gtest_brief=1 ${_order})
      set_tests_properties(${name}.shard${_shard} PROPERTIES ENVIRONMENT
        "${ARG_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${_shard}")
    endforeach()
    return()
  endif()
  set(_filter "")
  foreach(_suite IN LISTS ARG_WHOLE_SUITES)
    string(APPEND _filter ":${_suite}.*")
    add_test(NAME ${_suite} COMMAND ${name} --gtest_filter=${_suite}.*)
    # A whole suite is an expensive set-up shared by its tests: started first, it does
    # not finish alone at the end of a run that has no timings yet (a fresh clone).
    set_tests_properties(${_suite} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" COST 100)
  endforeach()
  if(_filter)
    string(SUBSTRING "${_filter}" 1 -1 _filter)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS TEST_FILTER "-${_filter}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  endif()
  velmor_discovered_tests_environment(${name} ${name}_TESTS "${ARG_ENVIRONMENT}")
endfunction()

# velmor_discovered_tests_environment(TARGET LIST_VAR ENVIRONMENT)
# Gives every test that gtest_discover_tests(TARGET ... TEST_LIST LIST_VAR) finds the
# ENVIRONMENT list (VAR=value;...). Passing it through gtest_discover_tests' PROPERTIES
# does not work: the discovery script splits the list into separate arguments, so only
# the first variable was set and the others became bogus properties. The tests exist
# only when CTest reads the discovery file, so the property is set by a file CTest
# includes after it.
function(velmor_discovered_tests_environment target list_var environment)
  set(_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${_file}
    "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES ENVIRONMENT \"${environment}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_file})
endfunction()

# velmor_benchmark(NAME SOURCES... DEPS ...)
# A Google Benchmark program. With VELMOR_BENCH_CHECK its sources compile into an
# object library of that name instead, without optimisation (nothing runs them) and
# with its main renamed after it, and velmor_bench_check links every benchmark's
# objects into one program that never runs: a benchmark that no longer compiles or
# links still fails the build, at a fraction of the cost of a program each.
function(velmor_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(VELMOR_BENCH_CHECK)
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_compile_definitions(${name} PRIVATE main=velmor_bench_main_${name})
    target_compile_options(${name} PRIVATE -O0)
    target_link_libraries(${name} PRIVATE velmor_options ${ARG_DEPS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY VELMOR_CHECKED_BENCHMARKS ${name})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velmor_options ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
