# Fails when a source file includes a header of a folder that its own folder
# must not use. The folders are used in one direction only:
#   run    -> report, plc, text
#   report -> text
#   plc    -> text
#   text   -> (nothing)
# A sub-folder belongs to the folder it is in (plc/webapi is plc). Within
# plc, the protocols stand side by side over the network:
#   plc/s7      -> plc/network and plc's own files
#   plc/webapi  -> plc/network and plc's own files
#   plc/network -> plc's own files
#   plc's own files (at its top) -> none of its sub-folders
# so that the S7 road and the Web API road never include each other, and the
# network knows neither. The JSON library is the Web API's own business: of
# all headers only plc/webapi/webapi_json.h includes it, and only plc/webapi
# includes that one, so that no caller of the road depends on it.
# Namespaces follow plc's folders: plc/network is quelbar::net, plc/webapi is
# quelbar::webapi, and plc's top and plc/s7 (the records, decoders and
# requests the whole run speaks of) are quelbar itself. A function of the
# same job on both roads names its protocol (DecodeSzlFaultLeds,
# DecodeModuleLeds). The check refuses a plc file in another namespace.
# Within and across folders no modules (a header and its source, named by
# their path without the extension) include each other in a circle: each
# module can be read, built and tested on what lies below it.
# Run as `cmake -DSOURCE_DIR=<src> -P check_layers.cmake`.
cmake_policy(SET CMP0057 NEW)
set(_allowed_run report plc text run)
set(_allowed_report report text)
set(_allowed_plc plc text)
set(_allowed_text text)
set(_allowed_plc_sub_s7 s7 network)
set(_allowed_plc_sub_webapi webapi network)
set(_allowed_plc_sub_network network)
set(_allowed_plc_sub_ "")
set(_namespace_plc_network "quelbar::net")
set(_namespace_plc_webapi "quelbar::webapi")
set(_namespace_plc_s7 "quelbar")
set(_namespace_plc_ "quelbar")

set(_violations "")
set(_modules "")
foreach(folder run report plc text)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS _files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
    string(REGEX REPLACE "\\.(h|cpp)$" "" module "${shown}")
    list(APPEND _modules "${module}")
    # The sub-folder of plc the file is in; empty at plc's top.
    set(own_sub "")
    if(folder STREQUAL "plc" AND shown MATCHES "^plc/([a-z0-9_]+)/")
      set(own_sub "${CMAKE_MATCH_1}")
    endif()
    if(folder STREQUAL "plc")
      file(STRINGS "${file}" _namespaces REGEX "^namespace quelbar[a-z:]* {")
      foreach(line IN LISTS _namespaces)
        if(NOT line STREQUAL "namespace ${_namespace_plc_${own_sub}} {")
          string(APPEND _violations "  ${shown}: ${line} (plc/${own_sub} is ${_namespace_plc_${own_sub}})\n")
        endif()
      endforeach()
    endif()
    file(STRINGS "${file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    file(STRINGS "${file}" _json_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](nlohmann/|plc/webapi/webapi_json\\.h)")
    foreach(line IN LISTS _json_includes)
      if(line MATCHES "nlohmann/" AND file MATCHES "\\.h$" AND NOT shown STREQUAL "plc/webapi/webapi_json.h")
        string(APPEND _violations "  ${shown}: ${line} (the JSON library belongs in plc/webapi/webapi_json.h)\n")
      elseif(line MATCHES "webapi_json" AND NOT shown MATCHES "^plc/webapi/")
        string(APPEND _violations "  ${shown}: ${line} (private to plc/webapi)\n")
      endif()
    endforeach()
    foreach(line IN LISTS _includes)
      if(line MATCHES "\"([a-z0-9_/]+)\\.h\"" AND NOT CMAKE_MATCH_1 STREQUAL module)
        list(APPEND "_uses_${module}" "${CMAKE_MATCH_1}")
      endif()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" used "${line}")
      if(NOT used IN_LIST _allowed_${folder})
        string(APPEND _violations "  ${shown}: ${line}\n")
      elseif(folder STREQUAL "plc" AND used STREQUAL "plc" AND line MATCHES "\"plc/([a-z0-9_]+)/")
        if(NOT CMAKE_MATCH_1 IN_LIST _allowed_plc_sub_${own_sub})
          string(APPEND _violations "  ${shown}: ${line}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
# Modules that use none of the others left are taken away until none is;
# what remains is in a circle, or uses one.
list(REMOVE_DUPLICATES _modules)
set(_left ${_modules})
set(_taken TRUE)
while(_taken)
  set(_taken FALSE)
  foreach(module IN LISTS _left)
    set(_free TRUE)
    foreach(used IN LISTS "_uses_${module}")
      if(used IN_LIST _left)
        set(_free FALSE)
        break()
      endif()
    endforeach()
    if(_free)
      list(REMOVE_ITEM _left "${module}")
      set(_taken TRUE)
    endif()
  endforeach()
endwhile()
# Then those that none of the rest uses: what remains are the circles (and
# any path between two of them).
set(_taken TRUE)
while(_taken)
  set(_taken FALSE)
  foreach(module IN LISTS _left)
    set(_unused TRUE)
    foreach(other IN LISTS _left)
      if(module IN_LIST "_uses_${other}")
        set(_unused FALSE)
        break()
      endif()
    endforeach()
    if(_unused)
      list(REMOVE_ITEM _left "${module}")
      set(_taken TRUE)
    endif()
  endforeach()
endwhile()
foreach(module IN LISTS _left)
  set(_in_circle "")
  foreach(used IN LISTS "_uses_${module}")
    if(used IN_LIST _left)
      list(APPEND _in_circle "${used}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES _in_circle)
  string(REPLACE ";" ", " _in_circle "${_in_circle}")
  string(APPEND _violations "  ${module} uses ${_in_circle}, in a circle\n")
endforeach()

if(_violations)
  message(FATAL_ERROR "A source breaks its folder's rules (what it includes, its namespace, no circle):\n${_violations}")
endif()
