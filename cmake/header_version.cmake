# quelbar_require_header_version: the release of a library as its headers
# declare it in the macros <PREFIX>_MAJOR, _MINOR and _PATCH, read from the
# first of HEADERS (below DIR) that holds them, and refused at configure time,
# rather than mid-compile, when it is not at least AT_LEAST and (where BELOW
# is given) below BELOW. The refusal names the library, what is NEEDED and
# what was found where.
function(quelbar_require_header_version)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;DIR;PREFIX;AT_LEAST;BELOW;NEEDED" "HEADERS")
  set(version "")
  foreach(header IN LISTS arg_HEADERS)
    if(version STREQUAL "" AND EXISTS "${arg_DIR}/${header}")
      file(STRINGS "${arg_DIR}/${header}" lines REGEX "^#define ${arg_PREFIX}_(MAJOR|MINOR|PATCH) +[0-9]+")
      foreach(part MAJOR MINOR PATCH)
        if(lines MATCHES "${arg_PREFIX}_${part} +([0-9]+)")
          list(APPEND parts "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      list(LENGTH parts count)
      if(count EQUAL 3)
        list(JOIN parts . version)
      endif()
      set(parts "")
    endif()
  endforeach()
  if(version STREQUAL "" OR version VERSION_LESS arg_AT_LEAST OR (arg_BELOW AND NOT version VERSION_LESS arg_BELOW))
    message(FATAL_ERROR "${arg_NAME} ${arg_NEEDED}; found \"${version}\" in ${arg_DIR}")
  endif()
  message(STATUS "${arg_NAME} ${version} in ${arg_DIR}")
endfunction()

# nlohmann-json: 3.11 is the release the code is built and tested with; its
# version macros live in a header of their own since 3.11, in json.hpp before.
function(quelbar_require_nlohmann_json dir)
  quelbar_require_header_version(NAME nlohmann-json DIR "${dir}" PREFIX NLOHMANN_JSON_VERSION
    AT_LEAST 3.11 NEEDED "3.11 or later is needed (Debian: nlohmann-json3-dev)"
    HEADERS nlohmann/detail/abi_macros.hpp nlohmann/json.hpp)
endfunction()

# mbedTLS: the code is written against the 2.28 (long-term) API; 3.x renamed
# and hid much of it. 2.x defines the version in version.h, 3.x in
# build_info.h.
function(quelbar_require_mbedtls dir)
  quelbar_require_header_version(NAME mbedTLS DIR "${dir}" PREFIX MBEDTLS_VERSION
    AT_LEAST 2.28 BELOW 2.29
    NEEDED "2.28 is needed (Debian: libmbedtls-dev, as in bookworm); mbedTLS 3.x has another API and is not supported"
    HEADERS mbedtls/version.h mbedtls/build_info.h)
endfunction()

# As a script: `cmake -DLIBRARY=mbedtls|nlohmann_json -DDIR=<include dir> -P
# header_version.cmake`, the check the build makes, for its tests.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(LIBRARY STREQUAL "mbedtls")
    quelbar_require_mbedtls("${DIR}")
  elseif(LIBRARY STREQUAL "nlohmann_json")
    quelbar_require_nlohmann_json("${DIR}")
  else()
    message(FATAL_ERROR "LIBRARY is mbedtls or nlohmann_json, not \"${LIBRARY}\"")
  endif()
endif()
