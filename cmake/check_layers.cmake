# Fails when a source file includes a header of a folder that its own folder
# must not use. The folders are used in one direction only:
#   run    -> report, plc, text
#   report -> text
#   plc    -> text
#   text   -> (nothing)
# A sub-folder belongs to the folder it is in (plc/webapi is plc).
# Run as `cmake -DSOURCE_DIR=<src> -P check_layers.cmake`.
cmake_policy(SET CMP0057 NEW)
set(_allowed_run report plc text run)
set(_allowed_report report text)
set(_allowed_plc plc text)
set(_allowed_text text)

set(_violations "")
foreach(folder run report plc text)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS _files)
    file(STRINGS "${file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_]+)/.*" "\\1" used "${line}")
      if(NOT used IN_LIST _allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND _violations "  ${shown}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_violations)
  message(FATAL_ERROR "A folder includes a header it must not use:\n${_violations}")
endif()
