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

# quorvel_embed_files(<target> NAMESPACE <ns> FILES <file> <function> [<file> <function>...])
# Compiles each data file into <target> as `std::string_view <ns>::<function>()`
# holding its bytes (cmake/embed.cmake); the target's own header declares the
# functions. A file is re-embedded when it changes.
function(quorvel_embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  list(LENGTH ARG_FILES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "quorvel_embed_files(${target}): FILES takes pairs of a file and a function")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET ARG_FILES ${i} input)
    list(GET ARG_FILES ${j} function)
    if(NOT IS_ABSOLUTE "${input}")
      set(input "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
    endif()
    if(NOT EXISTS "${input}")
      message(FATAL_ERROR "${input} is missing (scripts/front-end-deps.sh installs the npm packages)")
    endif()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} "-DINPUT=${input}" "-DOUTPUT=${output}"
              "-DFUNCTION=${ARG_NAMESPACE}::${function}" -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
      DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
      COMMENT "Embedding ${function}"
      VERBATIM)
    target_sources(${target} PRIVATE "${output}")
  endforeach()
endfunction()

# quorvel_add_node_tests(<prefix> <folder>)
# Each <folder>/tests/<name>.test.mjs runs under node's own test runner as the
# CTest test <prefix>.<name> (labels unit and node), from <folder>.
function(quorvel_add_node_tests prefix folder)
  find_program(QUORVEL_NODE_FOR_TESTS node REQUIRED)
  file(GLOB test_files CONFIGURE_DEPENDS ${folder}/tests/*.test.mjs)
  foreach(test_file IN LISTS test_files)
    get_filename_component(test_name "${test_file}" NAME)
    string(REGEX REPLACE "\\.test\\.mjs$" "" test_name "${test_name}")
    add_test(NAME ${prefix}.${test_name} COMMAND ${QUORVEL_NODE_FOR_TESTS} --test ${test_file}
      WORKING_DIRECTORY ${folder})
    set_tests_properties(${prefix}.${test_name} PROPERTIES LABELS "unit;node" TIMEOUT 120)
  endforeach()
endfunction()
