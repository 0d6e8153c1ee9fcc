# Small helpers so that adding a subsystem is adding a folder.
include_guard(GLOBAL)

# cv_core_library(name SOURCES ... DEPS ...): a GUI-free library; never links wx.
function(cv_core_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY CV_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
  target_compile_definitions(${name} PUBLIC CV_RES_DIR="${CV_RES_DIR}")
endfunction()

# cv_ui_library(name SOURCES ... DEPS ...): windows and dialogs of a subsystem.
function(cv_ui_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_property(GLOBAL APPEND PROPERTY CV_LIBRARIES ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_include_directories(${name} SYSTEM PUBLIC ${wxWidgets_INCLUDE_DIRS})
  target_compile_options(${name} PUBLIC ${wxWidgets_CXX_FLAGS})
  target_compile_definitions(${name} PUBLIC ${wxWidgets_DEFINITIONS})
  target_link_libraries(${name} PUBLIC ${A_DEPS} ${wxWidgets_LIBRARIES})
endfunction()

# cv_test(name SOURCES ... DEPS ... [GUI]): one GoogleTest executable run by ctest.
# GUI tests need a display: the test command runs ctest under xvfb-run.
function(cv_test name)
  cmake_parse_arguments(A "GUI" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE CV_FIXTURES_DIR="${CV_FIXTURES_DIR}"
                                             CV_TEST_TOOLS_DIR="${PROJECT_SOURCE_DIR}/tests/tools")
  include(GoogleTest)
  # The limit only ends a test that hangs: the tests wait for states, and a window test
  # of several minutes takes about twice as long on a busy machine, so those get more.
  if(NOT A_TIMEOUT)
    if(A_GUI)
      set(A_TIMEOUT 900)
    else()
      set(A_TIMEOUT 300)
    endif()
  endif()
  # One ctest entry per executable keeps start-up costs low; gtest prints the cases.
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # Tests never touch the developer's own settings, data, cache, table locks or keyring:
  # each test executable gets folders of its own, and secrets go to a file.
  set(home ${CMAKE_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT}
                       ENVIRONMENT "CLIPVANE_SECRET_BACKEND=file;XDG_CONFIG_HOME=${home}/config;XDG_DATA_HOME=${home}/data;XDG_CACHE_HOME=${home}/cache;CLIPVANE_LOCK_DIR=${home}/locks")
  # The test knows its time limit, so that a window test can leave its evidence first.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "CV_TEST_TIMEOUT=${A_TIMEOUT}")
  if(A_GUI)
    # Windows, menus and simulated mouse drags answer on the X server's timing: a GUI
    # test runs alone so that a loaded machine does not starve its event loop.
    set_tests_properties(${name} PROPERTIES LABELS gui RUN_SERIAL TRUE)
    # A failed window test leaves a picture of the display and its log in
    # screenshots/failures/ (tests/gui/failure_evidence.h).
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/gui/failure_evidence.cpp)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/gui)
    target_include_directories(${name} SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
    target_compile_options(${name} PRIVATE ${wxWidgets_CXX_FLAGS})
    target_compile_definitions(${name} PRIVATE ${wxWidgets_DEFINITIONS}
                                               CV_FAILURE_DIR="${CMAKE_BINARY_DIR}/screenshots/failures")
    target_link_libraries(${name} PRIVATE cv_platform PkgConfig::GTK3 ${wxWidgets_LIBRARIES})
    # Function names in the stack that a fatal signal prints.
    target_link_options(${name} PRIVATE -rdynamic)
  endif()
endfunction()

# cv_fuzz_executable(name SOURCES ... DEPS ...): builds a libFuzzer-style target
# (LLVMFuzzerTestOneInput) under the address and undefined-behaviour sanitizers. Built
# with clang it is a libFuzzer binary; with g++ it links our small mutation driver
# (tests/fuzz/driver.cpp).
function(cv_fuzz_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/driver.cpp)
  endif()
endfunction()

# cv_fuzzer(name SOURCES ... DEPS ... CORPUS dir [RUNS n]): a fuzz target that ctest
# runs. ctest runs a counted number of mutated inputs from a fixed seed, so that every
# run on every machine tries the same inputs; a person asks for a random seed with
# CV_FUZZ_SEED=random (never honoured where CI is set), or for a longer run by starting
# the target by hand with --seconds=S.
set(CV_FUZZ_RUNS 10000 CACHE STRING "Mutated inputs each fuzz target runs under ctest")
function(cv_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;RUNS" "SOURCES;DEPS" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "cv_fuzzer(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS} (a run is counted: RUNS n)")
  endif()
  if(NOT A_RUNS)
    set(A_RUNS ${CV_FUZZ_RUNS})
  endif()
  cv_fuzz_executable(${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_test(NAME ${name} COMMAND ${name} -runs=${A_RUNS} -seed=1 -timeout=10 ${A_CORPUS})
  else()
    add_test(NAME ${name} COMMAND ${name} --runs=${A_RUNS} ${A_CORPUS})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

# cv_bench(name SOURCES ... DEPS ...): a Google Benchmark executable (not run by ctest).
function(cv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  target_compile_definitions(${name} PRIVATE CV_FIXTURES_DIR="${CV_FIXTURES_DIR}")
endfunction()

# Adds each listed folder that exists: folders appear as subsystems land.
macro(cv_add_subdirs)
  foreach(d ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
      add_subdirectory(${d})
    endif()
  endforeach()
endmacro()

# cv_embed_files(target SYMBOL name ENTRIES NAME=file ...): compiles the files into
# `target` as the table `cv::name` (see platform/embedded_file.h); rebuilt when a file changes.
function(cv_embed_files target)
  cmake_parse_arguments(A "" "SYMBOL" "ENTRIES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_SYMBOL}.cpp)
  set(files "")
  foreach(entry IN LISTS A_ENTRIES)
    string(REGEX REPLACE "^[^=]*=" "" file "${entry}")
    list(APPEND files ${file})
  endforeach()
  string(REPLACE ";" "|" entries "${A_ENTRIES}")
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${out} -DSYMBOL=${A_SYMBOL} "-DENTRIES=${entries}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# cv_test_loopback_name(name): the test reaches its fixture servers on 127.0.0.1 also
# under a second name (kFixtureHostName of tests/tools/test_pki.h), which only the
# tests' own hosts file gives: nss_wrapper reads it in place of /etc/hosts, which a
# fresh machine may not have.
function(cv_test_loopback_name name)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
               "LD_PRELOAD=libnss_wrapper.so" "NSS_WRAPPER_HOSTS=${PROJECT_SOURCE_DIR}/tests/fixtures/hosts")
endfunction()
