# Folders below src/ that are libraries of their own rather than part of
# the library of the folder above them (kv_library DIR). The library of a
# folder leaves out the sources below each of these.
set(KV_OWN_LIBRARY_DIRS net/crypto gui/x documents/viewer)

# kv_library(NAME [DIR folder] [DEPS lib...] [LIBS target...] [EXCLUDE file...])
# Builds src/NAME (or src/DIR) into the static library kv_NAME from every
# .cpp below it, except those below another folder of KV_OWN_LIBRARY_DIRS.
# A folder without sources yet becomes an interface library, so that its
# dependants link the same way before and after it grows code.
function(kv_library name)
  cmake_parse_arguments(KV "" "DIR" "DEPS;LIBS;EXCLUDE" ${ARGN})
  if(NOT KV_DIR)
    set(KV_DIR ${name})
  endif()
  set(root ${PROJECT_SOURCE_DIR}/src/${KV_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(own ${KV_OWN_LIBRARY_DIRS})
    string(FIND "${own}/" "${KV_DIR}/" at)
    if(at EQUAL 0 AND NOT own STREQUAL KV_DIR)
      list(FILTER srcs EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${own}/")
    endif()
  endforeach()
  foreach(ex ${KV_EXCLUDE})
    list(REMOVE_ITEM srcs ${root}/${ex})
  endforeach()
  set(deps)
  foreach(d ${KV_DEPS})
    list(APPEND deps kv_${d})
  endforeach()
  if(srcs)
    add_library(kv_${name} STATIC ${srcs})
    target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} PUBLIC ${deps} ${KV_LIBS})
  else()
    add_library(kv_${name} INTERFACE)
    target_include_directories(kv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} INTERFACE ${deps} ${KV_LIBS})
  endif()
endfunction()

# kv_test_program(FOLDER LIBS...)
# tests/FOLDER/*.cpp become the unit-test program test_FOLDER (label unit);
# tests/FOLDER/x11/*.cpp become test_FOLDER_x11, run as one test under its
# own Xvfb (label x11). FOLDER may be a sub-folder (gui/x): the programs
# are then named with "_" for "/".
function(kv_test_program folder)
  string(REPLACE "/" "_" tname ${folder})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    add_executable(test_${tname} ${srcs})
    target_link_libraries(test_${tname} PRIVATE ${ARGN} kv_testsupport GTest::gtest_main)
    gtest_discover_tests(test_${tname}
      PROPERTIES LABELS unit ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BUILD_DIR=${PROJECT_BINARY_DIR}"
      DISCOVERY_TIMEOUT 60)
  endif()
  file(GLOB xsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/x11/*.cpp)
  if(xsrcs)
    add_executable(test_${tname}_x11 ${xsrcs})
    target_link_libraries(test_${tname}_x11 PRIVATE ${ARGN} kv_testsupport GTest::gtest_main)
    add_test(NAME ${tname}_x11 COMMAND ${PROJECT_SOURCE_DIR}/tools/with-xvfb $<TARGET_FILE:test_${tname}_x11>)
    set_tests_properties(${tname}_x11 PROPERTIES LABELS x11
      ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
