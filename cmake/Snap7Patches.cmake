# Applies our changes to Snap7: the series patches/snap7/NNNN-*.patch, in the
# order of their numbers, to a copy of the pristine source. Each patch says in
# its header what it changes, which fault it closes and which test shows it.
#
# The source itself is left as it was obtained (it may be a folder the user
# pointed at). Patches apply without fuzz: a Snap7 source that differs from the
# one the series was written for stops the configuration, naming the patch,
# instead of building something unchecked. The copy is made afresh whenever the
# source or a patch changes (the stamp holds their hashes).

find_program(PATCH_EXECUTABLE patch)

# Hash of the Snap7 source tree `source`, for the stamp, in `result_var`.
function(snap7_tree_hash source result_var)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${source}" "${source}/*")
  list(SORT files)
  set(listing "")
  foreach(file IN LISTS files)
    file(SHA256 "${source}/${file}" hash)
    string(APPEND listing "${file} ${hash}\n")
  endforeach()
  string(SHA256 tree_hash "${listing}")
  set(${result_var} "${tree_hash}" PARENT_SCOPE)
endfunction()

# Copies the Snap7 source tree `source` (whose identity, a hash, is
# `source_hash`) to `target`, applies the series in `patch_dir`, and sets
# `result_var` to the copy.
function(snap7_apply_patches source source_hash patch_dir target result_var)
  if(NOT IS_DIRECTORY "${patch_dir}")
    message(FATAL_ERROR "Snap7: the folder of patches ${patch_dir} does not exist (an empty folder applies none).")
  endif()
  file(GLOB patches LIST_DIRECTORIES false CONFIGURE_DEPENDS "${patch_dir}/*.patch")
  list(SORT patches)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})

  set(wanted "source ${source_hash}\n")
  foreach(patch IN LISTS patches)
    file(SHA256 "${patch}" hash)
    get_filename_component(name "${patch}" NAME)
    string(APPEND wanted "${name} ${hash}\n")
  endforeach()
  set(stamp "${target}/.patched")
  set(stamped "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" stamped)
  endif()

  if(NOT stamped STREQUAL wanted)
    if(NOT PATCH_EXECUTABLE)
      message(FATAL_ERROR "Snap7: the program 'patch' is needed to apply ${patch_dir} (Debian package patch).")
    endif()
    file(REMOVE_RECURSE "${target}")
    file(COPY "${source}/" DESTINATION "${target}")
    # The copy keeps the source's times; newer times make the build compile
    # every file again, so that no object of an older series survives.
    file(GLOB_RECURSE copied LIST_DIRECTORIES false "${target}/*")
    file(TOUCH ${copied})
    foreach(patch IN LISTS patches)
      get_filename_component(name "${patch}" NAME)
      set(patch_command "${PATCH_EXECUTABLE}" -p1 --fuzz=0 --forward --batch --no-backup-if-mismatch
          --reject-file=- -d "${target}" -i "${patch}")
      # A trial run first, so that a patch that does not apply changes nothing.
      execute_process(COMMAND ${patch_command} --dry-run
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(result EQUAL 0)
        execute_process(COMMAND ${patch_command}
          RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      endif()
      if(NOT result EQUAL 0)
        file(REMOVE_RECURSE "${target}")
        message(FATAL_ERROR
          "Snap7: the patch ${name} does not apply to ${source} (in order, without fuzz):\n${output}\n"
          "The series in ${patch_dir} is written against the source of node-snap7 1.0.9.")
      endif()
    endforeach()
    file(WRITE "${stamp}" "${wanted}")
    list(LENGTH patches count)
    message(STATUS "Snap7: applied ${count} patches from ${patch_dir}")
  endif()
  set(${result_var} "${target}" PARENT_SCOPE)
endfunction()
