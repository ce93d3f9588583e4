# The seed's own records, written over the installed program folder: the launcher's map (which the
# installed launcher writes itself, make_version) and the stamp the start command compares. Used by
# the install rules (packaging/CMakeLists.txt) and by the package's pre-build step
# (packaging/shipped_seed.cmake), so both describe the same files the same way.

# Runs |dir|/launcher make_version |version|: it writes |dir|/launcher_version_map.txt.
function(qm_write_launcher_map dir version)
  execute_process(COMMAND "${dir}/launcher" make_version "${version}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT EXISTS "${dir}/launcher_version_map.txt")
    message(FATAL_ERROR "launcher make_version failed (${result}): ${errors}")
  endif()
endfunction()

# The start command refills a player's folder when this stamp differs from the one it copied last:
# the digests of the program files of |dir|, so any changed file of a new package counts. Written
# to |output|.
function(qm_write_package_stamp dir output)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
  list(REMOVE_ITEM files package-stamp)
  list(SORT files)
  set(stamp "")
  foreach(file IN LISTS files)
    file(MD5 "${dir}/${file}" digest)
    string(APPEND stamp "${digest}  ${file}\n")
  endforeach()
  file(WRITE "${output}" "${stamp}")
endfunction()
