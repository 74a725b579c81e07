# kv_library(NAME [DEPS lib...] [LIBS target...] [EXCLUDE file...])
# Builds src/NAME into the static library kv_NAME from every .cpp below it.
# A folder without sources yet becomes an interface library, so that its
# dependants link the same way before and after it grows code.
function(kv_library name)
  cmake_parse_arguments(KV "" "" "DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  foreach(ex ${KV_EXCLUDE})
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/src/${name}/${ex})
  endforeach()
  set(deps)
  foreach(d ${KV_DEPS})
    list(APPEND deps kv_${d})
  endforeach()
  if(srcs)
    add_library(kv_${name} STATIC ${srcs})
    target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} PUBLIC ${deps} ${KV_LIBS})
    if(name STREQUAL "gui")
      target_include_directories(kv_${name} PUBLIC ${X11_INCLUDE_DIR})
    endif()
  else()
    add_library(kv_${name} INTERFACE)
    target_include_directories(kv_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kv_${name} INTERFACE ${deps} ${KV_LIBS})
  endif()
endfunction()

# kv_test_program(FOLDER LIBS...)
# tests/FOLDER/*.cpp become the unit-test program test_FOLDER (label unit);
# tests/FOLDER/x11/*.cpp become test_FOLDER_x11, run as one test under its
# own Xvfb (label x11).
function(kv_test_program folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    add_executable(test_${folder} ${srcs})
    target_link_libraries(test_${folder} PRIVATE ${ARGN} kv_testsupport GTest::gtest_main)
    gtest_discover_tests(test_${folder}
      PROPERTIES LABELS unit ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BUILD_DIR=${PROJECT_BINARY_DIR}"
      DISCOVERY_TIMEOUT 60)
  endif()
  file(GLOB xsrcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/x11/*.cpp)
  if(xsrcs)
    add_executable(test_${folder}_x11 ${xsrcs})
    target_link_libraries(test_${folder}_x11 PRIVATE ${ARGN} kv_testsupport GTest::gtest_main)
    add_test(NAME ${folder}_x11 COMMAND ${PROJECT_SOURCE_DIR}/tools/with-xvfb $<TARGET_FILE:test_${folder}_x11>)
    set_tests_properties(${folder}_x11 PROPERTIES LABELS x11
      ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR};KV_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()
endfunction()
