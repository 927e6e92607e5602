# qv_add_subsystem(name): a static library qv_<name> from every .cpp/.c directly in the folder and
# in its sub-folders (except tests/). Extra link needs go in <name>/deps.cmake, which may call
# target_link_libraries(qv_<name> ...).
function(qv_add_subsystem name)
  set(dir ${CMAKE_SOURCE_DIR}/${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  list(FILTER srcs EXCLUDE REGEX "/fuzz/")
  if(NOT srcs)
    return()
  endif()
  add_library(qv_${name} STATIC ${srcs})
  target_include_directories(qv_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(qv_${name} PUBLIC PkgConfig::SDL2 Threads::Threads ${CMAKE_DL_LIBS})
  target_compile_definitions(qv_${name} PUBLIC QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_DATA_DIR="${QV_DATA_DIR}")
  if(EXISTS ${dir}/deps.cmake)
    include(${dir}/deps.cmake)
  endif()
endfunction()

# qv_add_subsystem_tests(name): one test program per <name>/tests/test_*.cpp, linked with
# every subsystem, GoogleTest and any tests/support*.cpp helpers of that folder.
function(qv_add_subsystem_tests name)
  set(dir ${CMAKE_SOURCE_DIR}/${name}/tests)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/test_*.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/support*.cpp)
  foreach(t ${tests})
    get_filename_component(base ${t} NAME_WE)
    set(exe ${name}_${base})
    add_executable(${exe} ${t} ${support} ${CMAKE_SOURCE_DIR}/cmake/test_env.cpp)
    target_link_libraries(${exe} PRIVATE qv_all GTest::gtest GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE QV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QV_DATA_DIR="${QV_DATA_DIR}"
      QV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${name})
  endforeach()
endfunction()
