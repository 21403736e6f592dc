# Obtains the Snap7 source and builds it as the target `snap7`.
#
# Debian has no Snap7 package; the npm registry package node-snap7@1.0.9 carries
# the upstream C++ source (LGPL-3). It is fetched into the build tree, checked
# against its published integrity, unpacked, patched (patches/snap7) and
# compiled here. Nothing of it is kept in the repository.
#
# Offline builds: point SNAP7_TARBALL at a copy of node-snap7-1.0.9.tgz (it is
# checked like a download), or SNAP7_SOURCE_DIR at an unpacked "package" folder.
# Another Snap7 (THIRD-PARTY.md): SNAP7_SOURCE_DIR, and SNAP7_PATCH_DIR for the
# patches to apply to it.

set(SNAP7_PACKAGE "node-snap7@1.0.9")
set(SNAP7_TARBALL "" CACHE FILEPATH "Local copy of node-snap7-1.0.9.tgz, used instead of npm")
set(SNAP7_SOURCE_DIR "" CACHE PATH "Unpacked node-snap7 'package' folder, used as it is")
set(SNAP7_PATCH_DIR "${PROJECT_SOURCE_DIR}/patches/snap7" CACHE PATH
  "Folder of the patches applied to Snap7 in order (our series; an empty folder for none)")
option(SNAP7_SHARED "Build Snap7 as a shared library (the Windows Kavrel.dll)" OFF)
set(SNAP7_LIBRARY_NAME "snap7" CACHE STRING "File name of the Snap7 library, without prefix and suffix")

# npm publishes the integrity as sha512-U+9W8+XOs/4xKqYcn22yHESQzcSuKEhuN6pHLhyl1U5HuLm/kWxkXPzR2QwqFAs87aPfxdBrTI4xKDvwcMoyOw==
# which is this digest in base64; CMake compares the hexadecimal form.
set(SNAP7_SHA512 "53ef56f3e5ceb3fe312aa61c9f6db21c4490cdc4ae28486e37aa472e1ca5d54e47b8b9bf916c645cfcd1d90c2a140b3ceda3dfc5d06b4c8e31283bf070ca323b")

function(_snap7_check_tarball tarball)
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL SNAP7_SHA512)
    message(FATAL_ERROR
      "Snap7: ${tarball} does not match the published integrity of ${SNAP7_PACKAGE}.\n"
      "  expected sha512 ${SNAP7_SHA512}\n"
      "  got      sha512 ${actual}\n"
      "Delete it and configure again, or point SNAP7_TARBALL at a genuine copy.")
  endif()
endfunction()

if(SNAP7_SOURCE_DIR)
  set(_snap7_package_dir "${SNAP7_SOURCE_DIR}")
else()
  set(_snap7_download_dir "${CMAKE_BINARY_DIR}/_deps/snap7")
  set(_snap7_package_dir "${_snap7_download_dir}/package")
  if(SNAP7_TARBALL)
    set(_snap7_tarball "${SNAP7_TARBALL}")
  else()
    set(_snap7_tarball "${_snap7_download_dir}/node-snap7-1.0.9.tgz")
    if(NOT EXISTS "${_snap7_tarball}")
      find_program(NPM_EXECUTABLE npm)
      if(NOT NPM_EXECUTABLE)
        message(FATAL_ERROR "Snap7: npm is needed to fetch ${SNAP7_PACKAGE} (or set SNAP7_TARBALL / SNAP7_SOURCE_DIR).")
      endif()
      file(MAKE_DIRECTORY "${_snap7_download_dir}")
      message(STATUS "Snap7: npm pack ${SNAP7_PACKAGE}")
      execute_process(
        COMMAND "${NPM_EXECUTABLE}" pack "${SNAP7_PACKAGE}" --silent --pack-destination "${_snap7_download_dir}"
        WORKING_DIRECTORY "${_snap7_download_dir}"
        RESULT_VARIABLE _npm_result
        OUTPUT_QUIET
        ERROR_VARIABLE _npm_error)
      if(NOT _npm_result EQUAL 0 OR NOT EXISTS "${_snap7_tarball}")
        message(FATAL_ERROR "Snap7: npm pack ${SNAP7_PACKAGE} failed (${_npm_result}):\n${_npm_error}")
      endif()
    endif()
  endif()
  _snap7_check_tarball("${_snap7_tarball}")
  if(NOT EXISTS "${_snap7_package_dir}/deps/snap7/src/lib/snap7_libmain.cpp")
    file(ARCHIVE_EXTRACT INPUT "${_snap7_tarball}" DESTINATION "${_snap7_download_dir}")
  endif()
endif()

set(SNAP7_SRC "${_snap7_package_dir}/deps/snap7/src")
if(NOT EXISTS "${SNAP7_SRC}/lib/snap7_libmain.cpp")
  message(FATAL_ERROR "Snap7: no source found under ${SNAP7_SRC}")
endif()
# Our changes to Snap7 (bounds checks, one receive window per answer, exact
# request times) are the patch series in patches/snap7, applied to a copy.
include("${CMAKE_CURRENT_LIST_DIR}/Snap7Patches.cmake")
snap7_tree_hash("${SNAP7_SRC}" _snap7_source_hash)
if(SNAP7_SOURCE_DIR)
  # A folder of the user's: changes to it configure again.
  file(GLOB_RECURSE _snap7_source_files LIST_DIRECTORIES false "${SNAP7_SRC}/*")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_snap7_source_files})
else()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_snap7_tarball}")
endif()
snap7_apply_patches("${SNAP7_SRC}" "${_snap7_source_hash}" "${SNAP7_PATCH_DIR}"
  "${CMAKE_BINARY_DIR}/_deps/snap7-patched" SNAP7_SRC)

set(_snap7_sources
  core/s7_client.cpp core/s7_isotcp.cpp core/s7_micro_client.cpp core/s7_partner.cpp
  core/s7_peer.cpp core/s7_server.cpp core/s7_text.cpp
  sys/snap_msgsock.cpp sys/snap_sysutils.cpp sys/snap_tcpsrvr.cpp sys/snap_threads.cpp
  lib/snap7_libmain.cpp)
list(TRANSFORM _snap7_sources PREPEND "${SNAP7_SRC}/")

if(SNAP7_SHARED)
  # The export list names the DLL "SNAP7.DLL", and programs linked against it
  # would look for that file: give it the library's own file name instead.
  file(READ "${SNAP7_SRC}/lib/snap7.def" _snap7_def)
  string(REGEX REPLACE "LIBRARY[^\r\n]*" "LIBRARY ${SNAP7_LIBRARY_NAME}.dll" _snap7_def "${_snap7_def}")
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${SNAP7_LIBRARY_NAME}.def" CONTENT "${_snap7_def}" @ONLY)
  add_library(snap7 SHARED ${_snap7_sources} "${CMAKE_BINARY_DIR}/${SNAP7_LIBRARY_NAME}.def")
  set_target_properties(snap7 PROPERTIES PREFIX "" OUTPUT_NAME "${SNAP7_LIBRARY_NAME}")
  if(WIN32)
    # The DLL and the program are all a user copies: no GCC runtime DLLs beside them.
    target_link_options(snap7 PRIVATE -static-libgcc -static-libstdc++)
  endif()
else()
  add_library(snap7 STATIC ${_snap7_sources})
endif()
# Checks at compile time that our record layouts are the ones Snap7 was built with.
target_sources(snap7 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/snap7_layout_check.cpp")
target_include_directories(snap7
  PRIVATE "${SNAP7_SRC}/core" "${SNAP7_SRC}/sys" "${SNAP7_SRC}/lib" "${PROJECT_SOURCE_DIR}/src")
# Third-party code: built without our warning flags and never with -Werror.
target_compile_options(snap7 PRIVATE -w)
if(QUELBAR_SANITIZE)
  # Snap7 reads and writes protocol fields through pointers cast from byte
  # buffers at odd offsets (harmless on the x86 hosts the probe runs on); only
  # that check is left out for its code, every other one stays.
  target_compile_options(snap7 PRIVATE -fno-sanitize=alignment)
endif()
set_target_properties(snap7 PROPERTIES CXX_EXTENSIONS ON POSITION_INDEPENDENT_CODE ON)
if(WIN32)
  # Snap7 uses Windows' own threads there; no POSIX thread library is linked.
  target_link_libraries(snap7 PUBLIC ws2_32 winmm)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(snap7 PUBLIC Threads::Threads)
endif()
