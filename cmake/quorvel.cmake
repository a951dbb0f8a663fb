# The headers nearly every source of a kind takes in, compiled once a build
# instead of once a source. Only outside headers: a change to one of ours
# must not rebuild sources that do not include it.
set(QUORVEL_PRECOMPILED_COMMON
  <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <unordered_map> <utility> <vector>
  <nlohmann/json.hpp>)
# What core/runtime.hpp brings: the coroutine side of Asio.
set(QUORVEL_PRECOMPILED_ASIO
  <boost/asio/async_result.hpp> <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/dispatch.hpp> <boost/asio/io_context.hpp> <boost/asio/post.hpp>
  <boost/asio/steady_timer.hpp> <boost/asio/thread_pool.hpp> <boost/asio/use_awaitable.hpp>)
set(QUORVEL_PRECOMPILED_TESTS <gtest/gtest.h> <gmock/gmock.h>)

# quorvel_use_precompiled(<target> FROM <pch target>)
# Compiles <target> with the precompiled headers of <pch target>, which must
# be compiled with the same options and no definitions <target> lacks (the
# compiler checks, and warns where it cannot use them). The cache may keep
# precompiled headers (the launcher sets its sloppiness for them).
function(quorvel_use_precompiled target)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  if(QUORVEL_PRECOMPILE)
    target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
  endif()
endfunction()

# quorvel_add_tests(<name> LIBS <targets...> SOURCES <files...> [LABEL unit|integration|e2e]
#                   [SANITIZE ALL|<regex>])
# One GoogleTest binary; every test case becomes a CTest test carrying the label.
# The sanitizer build (QUORVEL_SANITIZE) builds and runs only the programs
# that name SANITIZE: with ALL, every source; with a regex, the sources whose
# path matches it. The others stay defined there but are neither built by
# default nor registered.
function(quorvel_add_tests name)
  cmake_parse_arguments(ARG "" "LABEL;SANITIZE" "LIBS;SOURCES" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  set(sources ${ARG_SOURCES})
  set(registered TRUE)
  if(QUORVEL_SANITIZE)
    if(NOT ARG_SANITIZE)
      set(registered FALSE)
    elseif(NOT ARG_SANITIZE STREQUAL "ALL")
      list(FILTER sources INCLUDE REGEX "${ARG_SANITIZE}")
      if(NOT sources)
        message(FATAL_ERROR "quorvel_add_tests(${name}): no source matches SANITIZE ${ARG_SANITIZE}")
      endif()
    endif()
  endif()
  if(registered)
    add_executable(${name} ${sources})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${sources})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quorvel_testing GTest::gtest GTest::gmock)
  quorvel_test_options(${name})
  quorvel_use_precompiled(${name} FROM quorvel_precompiled_tests)
  if(NOT registered)
    return()
  endif()
  if(ARG_LABEL STREQUAL "unit")
    set_property(GLOBAL APPEND PROPERTY QUORVEL_UNIT_TEST_TARGETS ${name})
  endif()
  # A hung test must fail on its own, well before CI's time runs out.
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 120
    DISCOVERY_TIMEOUT 60)
endfunction()

# quorvel_test_options(<target>)
# Test code is compiled with light optimisation: it checks the libraries,
# which keep the build's own level, and the optimiser's time on the tests'
# coroutine and assertion code is most of their compile.
# At -O1, GCC 12 sees copies out of bounds in inlined string concatenations
# of the tests' tables of cases where there are none (GCC bug 105329, as
# -Warray-bounds or, in larger unity groups, -Wstringop-overflow): the tests
# drop those warnings where they are compiled so.
# In the sanitizer build the checks go into the code under test (the
# libraries), not into the tests' own code or their stand-ins: the libraries
# are still checked at every call a test makes, and instrumented test code
# took twice as long to compile as plain.
function(quorvel_test_options target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-O1>
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:RelWithDebInfo,Release,MinSizeRel>>:-Wno-array-bounds;-Wno-stringop-overflow>")
  if(QUORVEL_SANITIZE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM options ${QUORVEL_SANITIZER_COMPILE_OPTIONS})
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
  endif()
endfunction()

# quorvel_test_paths(<target> SOURCE|BUILD <macro> <path> [SOURCE|BUILD <macro> <path>...])
# Defines <macro> in <target> as the path (a std::string) of <path>, which
# lies below the source tree (SOURCE; relative paths from the current
# source folder) or below the build folder (BUILD; generator expressions
# allowed). The macro stands for a call to quorvel::testing::source_path or
# build_path (quorvel/testing/support.hpp), so that the compile commands hold
# no absolute path and a compiler cache serves every clone alike.
function(quorvel_test_paths target)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args root macro path)
    if(root STREQUAL "SOURCE")
      if(NOT IS_ABSOLUTE "${path}")
        set(path "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
      endif()
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
      if(relative MATCHES "^\\.\\./")
        message(FATAL_ERROR "quorvel_test_paths: ${path} is outside the source tree")
      endif()
      set(call "::quorvel::testing::source_path(\"${relative}\")")
    elseif(root STREQUAL "BUILD")
      set(call "::quorvel::testing::build_path(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
    else()
      message(FATAL_ERROR "quorvel_test_paths: SOURCE or BUILD, not '${root}'")
    endif()
    target_compile_definitions(${target} PRIVATE "${macro}=${call}")
  endwhile()
endfunction()

# quorvel_embedded_sources(<target> <source>...)
# Marks sources that cmake/embed.cmake writes (a file's bytes and a function
# that hands them out, with <cstddef> and <string_view> alone) to be compiled
# without the target's precompiled headers: loading those took three
# quarters of such a compile.
function(quorvel_embedded_sources target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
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
    quorvel_embedded_sources(${target} "${output}")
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

# quorvel_unity_build(<folder>)
# Compiles the sources of every target defined below <folder> a few at a
# time: each group of up to QUORVEL_UNITY_SIZE sources of one folder becomes
# one compile that includes them. Most of a source's compile is spent on the
# headers and templates every source shares (the JSON and Asio headers, the
# builder's own), so a group costs little more than its largest member.
# The groups are made of one folder's sources in name order, so that adding
# a source moves no source of another folder to another group; a source
# with its own compile settings, and a generated one, stays on its own.
# The group files include their sources by paths from the source tree's
# root, which the build adds to the include path, so that the compile
# commands and the files hold no path of the clone and the compiler cache
# serves every clone alike.
function(quorvel_unity_build folder)
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    quorvel_unity_build("${subfolder}")
  endforeach()
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       OR target MATCHES "^quorvel_precompiled")
      continue()
    endif()
    _quorvel_unity_target(${target})
  endforeach()
endfunction()

function(_quorvel_unity_target target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_folder ${target} SOURCE_DIR)
  set(kept)
  set(folders)
  foreach(source IN LISTS sources)
    set(path "${source}")
    if(NOT path MATCHES "\\.cpp$" OR path MATCHES "\\$<")
      list(APPEND kept "${source}")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${target_folder}/${path}")
    endif()
    cmake_path(NORMAL_PATH path)
    set(alone FALSE)
    foreach(property GENERATED COMPILE_DEFINITIONS COMPILE_OPTIONS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value "${path}" TARGET_DIRECTORY ${target} ${property})
      if(value AND NOT value STREQUAL "NOTFOUND")
        set(alone TRUE)
      endif()
    endforeach()
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
    if(alone OR relative MATCHES "^\\.\\./")
      list(APPEND kept "${source}")
      continue()
    endif()
    cmake_path(GET relative PARENT_PATH relative_folder)
    string(MAKE_C_IDENTIFIER "${relative_folder}" slug)
    if(NOT slug IN_LIST folders)
      list(APPEND folders ${slug})
      set(in_${slug})
    endif()
    list(APPEND in_${slug} "${relative}")
  endforeach()
  if(NOT folders)
    return()
  endif()
  set(unity_folder "${PROJECT_BINARY_DIR}/unity/${target}")
  set(written)
  foreach(slug IN LISTS folders)
    list(SORT in_${slug})
    list(LENGTH in_${slug} count)
    set(group 0)
    set(index 0)
    while(index LESS count)
      math(EXPR end "${index} + ${QUORVEL_UNITY_SIZE}")
      if(end GREATER count)
        set(end ${count})
      endif()
      math(EXPR size "${end} - ${index}")
      if(size EQUAL 1)
        list(GET in_${slug} ${index} only)
        list(APPEND kept "${PROJECT_SOURCE_DIR}/${only}")
      else()
        set(content "// Made by the build: these sources compiled as one.\n")
        math(EXPR last "${end} - 1")
        foreach(i RANGE ${index} ${last})
          list(GET in_${slug} ${i} member)
          string(APPEND content "#include \"${member}\"\n")
        endforeach()
        set(unity_file "${unity_folder}/${slug}_${group}.cpp")
        file(CONFIGURE OUTPUT "${unity_file}" CONTENT "${content}" @ONLY)
        # The sources are headers to such a compile, and GCC warns of a
        # header's types that use its anonymous namespace, which in a source
        # of its own is as intended.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          set_source_files_properties("${unity_file}" TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        endif()
        list(APPEND kept "${unity_file}")
        list(APPEND written "${unity_file}")
      endif()
      math(EXPR group "${group} + 1")
      set(index ${end})
    endwhile()
  endforeach()
  # Group files left from an earlier configure would be compiled by nobody,
  # but could mislead a reader of the build folder.
  file(GLOB stale "${unity_folder}/*.cpp")
  foreach(old IN LISTS stale)
    if(NOT old IN_LIST written)
      file(REMOVE "${old}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# quorvel_check_headers(<name> TARGETS <targets...> FOLDERS <folders...>)
# Compiles each header below the folders (paths from the source tree's root)
# alone: one source a header that includes it and nothing else, with the
# include folders and definitions of the targets the header is used in. A
# header that uses what it does not include fails here, where the ordinary
# build hides it behind the precompiled headers and the unity groups (both
# bring what an earlier include brought). The sources include the headers by
# their paths from the source tree's root, so the compile commands name no
# path of the clone and the compiler cache serves every clone alike.
#
# Most of such a compile is the JSON kit's header and the library below it,
# which nearly every header reaches. A header that reaches it through its own
# includes sees the same names whether the kit comes first or in its place,
# so those headers are compiled with the kit precompiled
# (quorvel_header_check_kit); the others, and the kit's header itself, with
# nothing before them.
set(QUORVEL_HEADER_CHECK_KIT "core-contracts/include/quorvel/core/json.hpp")

function(quorvel_check_headers name)
  cmake_parse_arguments(ARG "" "" "TARGETS;FOLDERS" ${ARGN})
  if(NOT TARGET quorvel_header_check_kit)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/header_check/kit.cpp CONTENT "// The checked headers' precompiled kit.\n")
    add_library(quorvel_header_check_kit OBJECT ${PROJECT_BINARY_DIR}/header_check/kit.cpp)
    target_link_libraries(quorvel_header_check_kit PRIVATE nlohmann_json::nlohmann_json)
    target_include_directories(quorvel_header_check_kit PRIVATE "${PROJECT_SOURCE_DIR}/core-contracts/include")
    target_precompile_headers(quorvel_header_check_kit PRIVATE [["quorvel/core/json.hpp"]])
  endif()
  set(check_folder "${PROJECT_BINARY_DIR}/header_check/${name}")
  set(alone)
  set(after_kit)
  foreach(folder IN LISTS ARG_FOLDERS)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
    foreach(header IN LISTS headers)
      file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
      string(MAKE_C_IDENTIFIER "${relative}" slug)
      set(source "${check_folder}/${slug}.cpp")
      file(CONFIGURE OUTPUT "${source}" CONTENT "#include \"${relative}\"\n" @ONLY)
      _quorvel_reaches_kit("${relative}" reaches)
      if(reaches AND NOT relative STREQUAL QUORVEL_HEADER_CHECK_KIT)
        list(APPEND after_kit "${source}")
      else()
        list(APPEND alone "${source}")
      endif()
    endforeach()
  endforeach()
  if(NOT alone AND NOT after_kit)
    message(FATAL_ERROR "quorvel_check_headers(${name}): no header in ${ARG_FOLDERS}")
  endif()
  # Sources of headers that are gone would be compiled by nobody.
  file(GLOB stale "${check_folder}/*.cpp")
  foreach(old IN LISTS stale)
    if(NOT old IN_LIST alone AND NOT old IN_LIST after_kit)
      file(REMOVE "${old}")
    endif()
  endforeach()
  foreach(kind alone after_kit)
    if(NOT ${kind})
      continue()
    endif()
    set(check ${name}_headers_${kind})
    add_library(${check} OBJECT ${${kind}})
    target_include_directories(${check} PRIVATE "${PROJECT_SOURCE_DIR}")
    foreach(target IN LISTS ARG_TARGETS)
      target_include_directories(${check} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
      target_compile_definitions(${check} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
      # What the targets generate (embedded files, the glyph list) is there first.
      add_dependencies(${check} ${target})
    endforeach()
    if(kind STREQUAL "after_kit")
      target_precompile_headers(${check} REUSE_FROM quorvel_header_check_kit)
    endif()
  endforeach()
endfunction()

# _quorvel_reaches_kit(<header> <out>)
# Whether <header> (a path from the source tree's root) includes the JSON
# kit's header, itself or through headers of ours. Our headers name each
# other from an include folder ("quorvel/<module>/..."), from their own
# folder, or from their top folder's src/.
function(_quorvel_reaches_kit header out)
  string(MAKE_C_IDENTIFIER "${header}" key)
  get_property(known GLOBAL PROPERTY QUORVEL_REACHES_KIT_${key} SET)
  if(known)
    get_property(result GLOBAL PROPERTY QUORVEL_REACHES_KIT_${key})
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # A cycle of includes ends here.
  set_property(GLOBAL PROPERTY QUORVEL_REACHES_KIT_${key} FALSE)
  set(result FALSE)
  if(header STREQUAL QUORVEL_HEADER_CHECK_KIT)
    set(result TRUE)
  else()
    file(GLOB roots LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}"
      "${PROJECT_SOURCE_DIR}/*/include" "${PROJECT_SOURCE_DIR}/*/testing_support/include")
    cmake_path(GET header PARENT_PATH own_folder)
    string(REGEX REPLACE "/.*" "" top_folder "${header}")
    file(STRINGS "${PROJECT_SOURCE_DIR}/${header}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" named "${line}")
      foreach(folder IN LISTS own_folder roots ITEMS "${top_folder}/src")
        if(EXISTS "${PROJECT_SOURCE_DIR}/${folder}/${named}")
          set(found "${folder}/${named}")
          cmake_path(NORMAL_PATH found)
          _quorvel_reaches_kit("${found}" reaches)
          if(reaches)
            set(result TRUE)
          endif()
          break()
        endif()
      endforeach()
      if(result)
        break()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY QUORVEL_REACHES_KIT_${key} ${result})
  set(${out} ${result} PARENT_SCOPE)
endfunction()
