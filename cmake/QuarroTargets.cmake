# Helpers that give every target of ours the same warnings, sanitizers and test registration.

set(QUARRO_WARNINGS
  -Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
  -Wformat=2 -Wcast-qual -Wvla -Wmissing-declarations -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # g++ 12 takes the sized delete of an Asio coroutine frame for a mismatch with its new, in every file that
  # runs a coroutine; later versions do not.
  list(APPEND QUARRO_WARNINGS -Wno-mismatched-new-delete)
endif()
if(QUARRO_WERROR)
  list(APPEND QUARRO_WARNINGS -Werror)
  if(QUARRO_SANITIZE)
    # The sanitizers' checks blur g++ 12's flow analysis: it then takes a disengaged std::optional of a
    # shared_ptr for a maybe-uninitialized one. Still shown, no longer fatal, in the sanitized build only.
    list(APPEND QUARRO_WARNINGS -Wno-error=maybe-uninitialized)
  endif()
endif()

if(QUARRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies our warning set to a target we wrote.
function(quarro_target_defaults target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QUARRO_WARNINGS}>)
endfunction()

# quarro_library(NAME name [SOURCES ...] [DIR dir] [PUBLIC_INCLUDE dir...] [LIBS ...] [PRIVATE_LIBS ...])
# Without SOURCES every .cpp below DIR (default: the current folder, tests/ and bench/ left out) is compiled.
function(quarro_library)
  cmake_parse_arguments(Q "" "NAME;DIR" "SOURCES;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT Q_DIR)
    set(Q_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT Q_SOURCES)
    file(GLOB_RECURSE Q_SOURCES CONFIGURE_DEPENDS ${Q_DIR}/*.cpp)
    list(FILTER Q_SOURCES EXCLUDE REGEX "/(tests|bench|tools)/")
  endif()
  add_library(${Q_NAME} STATIC ${Q_SOURCES})
  if(NOT Q_PUBLIC_INCLUDE)
    set(Q_PUBLIC_INCLUDE ${Q_DIR}/include)
  endif()
  target_include_directories(${Q_NAME} PUBLIC ${Q_PUBLIC_INCLUDE})
  target_link_libraries(${Q_NAME} PUBLIC ${Q_LIBS} PRIVATE ${Q_PRIVATE_LIBS})
  quarro_target_defaults(${Q_NAME})
endfunction()

# quarro_test(NAME name LABEL label [DIR dir] [SOURCES ...] LIBS ...)
# One GoogleTest binary per folder; each case becomes a CTest test carrying LABEL.
function(quarro_test)
  cmake_parse_arguments(Q "" "NAME;LABEL;DIR;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT Q_DIR)
    set(Q_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  if(NOT Q_SOURCES)
    file(GLOB_RECURSE Q_SOURCES CONFIGURE_DEPENDS ${Q_DIR}/*.cpp)
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 120)
  endif()
  add_executable(${Q_NAME} ${Q_SOURCES} ${PROJECT_SOURCE_DIR}/testing/sanitizers/KeepLibrariesLoaded.cpp)
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(QUARRO_SANITIZE)
    # Libraries opened at run time find the program's dlclose first only when the program exports it.
    target_link_options(${Q_NAME} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
  target_compile_definitions(${Q_NAME} PRIVATE
    QUARRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QUARRO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  quarro_target_defaults(${Q_NAME})
  set_property(GLOBAL APPEND PROPERTY QUARRO_TESTS_${Q_LABEL} ${Q_NAME})
  gtest_discover_tests(${Q_NAME}
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS ${Q_LABEL} TIMEOUT ${Q_TIMEOUT})
endfunction()

# quarro_bench(NAME name SOURCES ... LIBS ...): a Google Benchmark executable, built but not run by CTest.
function(quarro_bench)
  cmake_parse_arguments(Q "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${Q_NAME} ${Q_SOURCES})
  target_link_libraries(${Q_NAME} PRIVATE ${Q_LIBS} benchmark::benchmark)
  quarro_target_defaults(${Q_NAME})
endfunction()
