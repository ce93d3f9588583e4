# CPack's post-build step (CPACK_POST_BUILD_SCRIPTS): the -dbgsym package made as Debian's policy
# and lintian want it.
#
# The Debian generator writes the debug package's md5sums with the build machine's absolute
# staging paths (so `dpkg --verify` and `debsums` find none of its files), and gives it neither a
# copyright file nor a changelog. This step takes the package apart, writes the md5sums of its
# files by their paths in the package, links its documentation folder to the main package's, and
# builds it again in its place, with the same control file.
# packaging/tests/check-deb.sh runs lintian on it.

find_program(qm_dpkg_deb dpkg-deb REQUIRED)

function(qm_run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}): ${errors}")
  endif()
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  qm_run_checked("${qm_dpkg_deb}" --raw-extract "${package}" "${tree}")
  execute_process(COMMAND "${qm_dpkg_deb}" --field "${package}" Package
                  OUTPUT_VARIABLE name OUTPUT_STRIP_TRAILING_WHITESPACE)

  # A debug package holds debug files only: its documentation is the main package's, through a
  # link to that package's folder, as Debian's own -dbgsym packages have it (the debug package
  # depends on exactly that version of the main package).
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${tree}/usr/share/doc/${name}" SYMBOLIC)

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
  list(FILTER files EXCLUDE REGEX "^DEBIAN/")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    if(IS_SYMLINK "${tree}/${file}")
      continue()
    endif()
    file(MD5 "${tree}/${file}" digest)
    string(APPEND sums "${digest}  ${file}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")

  # Every path as the package installs it: directories 0755, files 0644, owned by root.
  execute_process(COMMAND chmod -R u=rwX,go=rX "${tree}")
  file(REMOVE "${package}")
  qm_run_checked("${qm_dpkg_deb}" --root-owner-group -Zxz --build "${tree}" "${package}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
