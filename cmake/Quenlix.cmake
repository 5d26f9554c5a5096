# Helpers shared by the build files of every area.

# qx_plugin(<target> TITLE <Title> SOURCES ...): a plug-in library bin/plugins/<Title>.so
# that exports only GetZUVOInterface and carries its own module state.
function(qx_plugin target)
  cmake_parse_arguments(P "" "TITLE;OUTPUT_DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${QX_PLUGIN_DIR})
  endif()
  add_library(${target} MODULE ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${P_TITLE} SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
  target_link_libraries(${target} PRIVATE qx::mfc ${P_LIBS})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()

# qx_gtest(<target> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest program run by CTest,
# one process per test case, each in a temporary platform prefix of its own.
function(qx_gtest target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE qx::testmain ${T_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Test discovery writes property values unquoted, so a list of labels would
  # turn its second label into a property name. The labels are joined into
  # one ("threads-slow"): ctest's -L and -LE take regular expressions, so
  # -L threads and -LE slow still select by each part.
  set(props TIMEOUT 300)
  if(T_LABELS)
    string(REPLACE ";" "-" labels "${T_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
