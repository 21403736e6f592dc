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
foreach(folder run report plc text)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS _files)
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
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
if(_violations)
  message(FATAL_ERROR "A source breaks its folder's rules (what it includes, its namespace):\n${_violations}")
endif()
