# Every .cpp (and .c) of the folder and of the listed subfolders, not of other subfolders; the
# subfolders become source groups.
function(plydrum_folder_sources out pattern)
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(sub IN LISTS ARGN)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${sub})
  endforeach()
  set(found)
  foreach(dir IN LISTS dirs)
    foreach(p IN LISTS pattern)
      file(GLOB more CONFIGURE_DEPENDS ${dir}/${p})
      list(APPEND found ${more})
    endforeach()
  endforeach()
  if(ARGN AND found)
    source_group(TREE ${CMAKE_CURRENT_SOURCE_DIR} FILES ${found})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# One library per folder: every .cpp of the folder (not of its subfolders) is a source. A library of
# several stages names them as SUBDIRS: one library built from the folder and those subfolders.
# Headers are included by their path from the project root ("vorn/core/VornString.h").
function(plydrum_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE;SUBDIRS" ${ARGN})
  plydrum_folder_sources(sources "*.cpp;*.c" ${ARG_SUBDIRS})
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per test folder: every *_test.cpp of the folder (and of the SUBDIRS that mirror
# a library's), run through CTest.
function(plydrum_test_folder name)
  cmake_parse_arguments(ARG "" "" "DEPS;SUBDIRS" ${ARGN})
  plydrum_folder_sources(sources "*_test.cpp" ${ARG_SUBDIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(PLYDRUM_UNITY_TESTS)
    # Test files are compiled a few at a time, one translation unit per group: the test framework's
    # headers, most of each small file's cost, are then read and instantiated once per group. A file's
    # group follows from its name alone, so a new file joins one group and leaves the others as they
    # were. Files of one group share one unnamed namespace: their helpers need distinct names.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # gcc takes an included file's fixture in an unnamed namespace for a header's, and warns of its tests.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    foreach(src IN LISTS sources)
      get_filename_component(file ${src} NAME)
      string(MD5 hash ${file})
      string(SUBSTRING ${hash} 0 4 prefix)
      math(EXPR group "0x${prefix} % ${PLYDRUM_TEST_UNITY_GROUPS}")
      set_source_files_properties(${src} PROPERTIES UNITY_GROUP ${name}_${group})
    endforeach()
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} plydrum_test_support GTest::gtest GTest::gtest_main GTest::gmock)
  # Position-dependent, as the program is: CTest starts each program once per test, and a position-
  # independent one resolves its ~600,000 relative relocations (the generated classes' tables) at
  # every start, a large part of a short test's time under the sanitizers.
  target_link_options(${name} PRIVATE -no-pie)
  target_compile_definitions(${name} PRIVATE
    PLYDRUM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    PLYDRUM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PLYDRUM_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
