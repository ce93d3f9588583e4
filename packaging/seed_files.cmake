# The seed's own records, written over the installed program folder: the launcher's map (which the
# installed launcher writes itself, make_version) and the stamp the start command compares; and
# what goes into the seed besides the built files: the Windows programs stripped, the publisher's
# setting.json. Used by the configure step and the install rules (packaging/CMakeLists.txt) and by
# the package's pre-build step (packaging/shipped_seed.cmake), so all describe and carry the same
# files the same way.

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

# Strips the Windows program |file| in place with the cross toolchain's |strip|: its debug
# sections (those of the static C++ runtime) are most of its size.
function(qm_strip_windows_program strip file)
  execute_process(COMMAND "${strip}" "${file}" RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${strip} ${file} failed (${result}): ${errors}")
  endif()
endfunction()

# The publisher's setting.json must be a JSON object the launcher can take: it is never written by
# the launcher, so a broken one would reach every player as it is. Without "GateURLs" the launcher
# keeps its placeholder gates, which never answer: said, not refused (a test package may want it).
function(qm_check_publisher_setting file)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "the publisher's setting.json ${file} is not a file")
  endif()
  file(READ "${file}" text)
  string(JSON type ERROR_VARIABLE error TYPE "${text}")
  if(error OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "the publisher's setting.json ${file} is not a JSON object: "
                        "${error}${type}")
  endif()
  string(JSON gates ERROR_VARIABLE error GET "${text}" GateURLs)
  if(error OR gates STREQUAL "" OR gates STREQUAL "[]")
    message(WARNING "the publisher's setting.json ${file} names no GateURLs: the launcher keeps "
                    "its placeholder gates, which never answer")
  endif()
endfunction()
