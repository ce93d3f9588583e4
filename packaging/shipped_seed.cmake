# CPack's pre-build step (CPACK_PRE_BUILD_SCRIPTS): the seed's map and stamp describe the programs
# as the package ships them.
#
# The Debian generator strips the programs (their symbols go to the -dbgsym package) after the
# install rules have run, so the map and the stamp written then describe the unstripped programs:
# a launcher some thirty times the size of the one installed, which a player would be sent again
# by the first launcher release made from the installed files. This step runs between the two: it
# makes each program as the generator will, in a scratch copy of the seed (the generator's own
# steps: objcopy --only-keep-debug, --strip-unneeded, --add-gnu-debuglink to a file named
# <build id>.debug), and writes the map and the stamp of that copy into the seed. Before that it
# puts into the seed what the generator would leave as it is: the Windows programs stripped (with
# the cross toolchain's strip), and the publisher's setting.json.
# packaging/tests/check-deb.sh compares the package's map with the package's files.

include("${CMAKE_CURRENT_LIST_DIR}/seed_files.cmake")

set(seed "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/quellmarch-launcher")
if(NOT EXISTS "${seed}/launcher")
  message(FATAL_ERROR "the staged seed is not at ${seed}")
endif()
# The publisher's servers: the configured setting.json, or the one `cpack -D` names.
if(CPACK_QM_PUBLISHER_SETTING)
  qm_check_publisher_setting("${CPACK_QM_PUBLISHER_SETTING}")
  file(MAKE_DIRECTORY "${seed}/save")
  file(COPY_FILE "${CPACK_QM_PUBLISHER_SETTING}" "${seed}/save/setting.json")
endif()

set(scratch "${CPACK_TEMPORARY_DIRECTORY}-shipped-seed")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}/seed" "${scratch}/symbols")

find_program(qm_objcopy objcopy REQUIRED)
find_program(qm_readelf readelf REQUIRED)
find_program(qm_file file REQUIRED)

function(qm_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${errors}")
  endif()
  set(qm_output "${output}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${seed}" "${seed}/*")
foreach(file IN LISTS files)
  set(from "${seed}/${file}")
  set(to "${scratch}/seed/${file}")
  if(IS_DIRECTORY "${from}")
    file(MAKE_DIRECTORY "${to}")
    continue()
  endif()
  get_filename_component(folder "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  qm_run(env LC_ALL=C "${qm_file}" "${from}")
  # The generator strips ELF programs only: a Windows program is stripped here, in the seed, with
  # the cross toolchain's strip. Its symbols are those of the static C++ runtime: none are kept.
  if(qm_output MATCHES "PE32.*MS Windows" AND NOT qm_output MATCHES "stripped to external")
    if(NOT CPACK_QM_WINDOWS_STRIP)
      message(FATAL_ERROR "${from} is a Windows program, and no MinGW-w64 strip was found")
    endif()
    qm_strip_windows_program("${CPACK_QM_WINDOWS_STRIP}" "${from}")
  endif()
  if(NOT qm_output MATCHES "ELF.*not stripped")
    file(COPY_FILE "${from}" "${to}")
    continue()
  endif()
  qm_run(env LC_ALL=C "${qm_readelf}" -n "${from}")
  if(NOT qm_output MATCHES "Build ID: [0-9a-zA-Z][0-9a-zA-Z]([0-9a-zA-Z]*)")
    message(FATAL_ERROR "no build id in ${from}")
  endif()
  set(symbols "${scratch}/symbols/${CMAKE_MATCH_1}.debug")
  qm_run("${qm_objcopy}" --only-keep-debug "${from}" "${symbols}")
  qm_run("${qm_objcopy}" --strip-unneeded "${from}" "${to}")
  qm_run("${qm_objcopy}" "--add-gnu-debuglink=${symbols}" "${to}")
endforeach()

qm_write_launcher_map("${scratch}/seed" "${CPACK_PACKAGE_VERSION}")
file(COPY_FILE "${scratch}/seed/launcher_version_map.txt" "${seed}/launcher_version_map.txt")
qm_write_package_stamp("${scratch}/seed" "${seed}/package-stamp")
file(REMOVE_RECURSE "${scratch}")
