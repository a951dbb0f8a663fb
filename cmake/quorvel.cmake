# quorvel_add_tests(<name> LIBS <targets...> SOURCES <files...> [LABEL unit|integration|e2e])
# One GoogleTest binary; every test case becomes a CTest test carrying the label.
function(quorvel_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY QUORVEL_UNIT_TEST_TARGETS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvel_testing GTest::gtest GTest::gmock)
  # A hung test must fail on its own, well before CI's time runs out.
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()
