# Turns a JavaScript module without imports into a plain script that a page
# can carry inline: the module's body inside a function, its exported names
# handed out as the members of one constant.
#   cmake -DINPUT=<module.js> -DOUTPUT=<script.js> -DNAME=<constant> -P script_module.cmake
if(NOT INPUT OR NOT OUTPUT OR NOT NAME)
  message(FATAL_ERROR "script_module.cmake needs INPUT, OUTPUT and NAME")
endif()
file(READ "${INPUT}" source)
# The script goes inside a <script> element: nothing may end it early.
string(TOLOWER "${source}" lowered)
if(lowered MATCHES "</script" OR lowered MATCHES "<!--")
  message(FATAL_ERROR "${INPUT} holds text that would end an inline script")
endif()
if(source MATCHES "(^|\n)[ \t]*import[ \t{*]")
  message(FATAL_ERROR "${INPUT} imports other modules; only a module without imports can be carried")
endif()
string(REGEX MATCHALL "\nexport (function|const|let|class) [A-Za-z_$][A-Za-z0-9_$]*" declarations "\n${source}")
set(exported "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE "^\nexport (function|const|let|class) " "" exported_name "${declaration}")
  list(APPEND exported "${exported_name}")
endforeach()
list(JOIN exported ", " members)
string(REGEX REPLACE "(^|\n)export " "\\1" body "${source}")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${input_name}; do not edit.\nconst ${NAME} = (() => {\n'use strict';\n${body}\nreturn { ${members} };\n})();\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
