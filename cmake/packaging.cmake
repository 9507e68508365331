# packaging.cmake: what `cmake --install` puts beside the programs (manual
# pages, documentation, the example board) and the Debian package that
# `cpack -G DEB` makes of it.

set(GONDAMIR_MAN_PAGES gondamir gondamir-command gondamir-users)
set(GONDAMIR_DOC_DIR share/doc/gondamir)
# The pages of docs/ go beside the README, in a folder docs, so that the
# README's links to them hold in the installed copy too.
set(GONDAMIR_DOC_PAGES changes hacking performance reliability windows)
list(TRANSFORM GONDAMIR_DOC_PAGES PREPEND ${CMAKE_SOURCE_DIR}/docs/)
list(TRANSFORM GONDAMIR_DOC_PAGES APPEND .md)

if(NOT WIN32)
  # The roff sources carry the version; the installed pages are gzipped
  # without a time stamp, so that a rebuild gives the same bytes.
  set(man_outputs)
  foreach(page ${GONDAMIR_MAN_PAGES})
    configure_file(man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
      COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/man/${page}.1
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
      COMMENT "Compressing the manual page ${page}(1)")
    list(APPEND man_outputs ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
  endforeach()
  add_custom_target(manual_pages ALL DEPENDS ${man_outputs})
  install(FILES ${man_outputs} DESTINATION share/man/man1)

  configure_file(packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
  add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${GONDAMIR_DOC_DIR})
endif()

# A stripped install (cmake --install --strip, and the package) also drops
# the compilers' version notes, as Debian's own packages do.
if(NOT WIN32 AND CMAKE_STRIP)
  foreach(program ${GONDAMIR_PROGRAMS})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${program}\" COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endforeach()
endif()

# The Debian package's system files: the systemd units of a board's night,
# the night's wrapper that reads /etc/gondamir/BOARD.conf, and the logrotate
# file of the nights' logs, at Debian's own places (absolute, outside the
# install prefix: scripts/package-check.sh turns this on for the package).
option(GONDAMIR_DEBIAN_SYSTEM_FILES "Install the systemd units, the night's wrapper and the logrotate file as the Debian package does" OFF)
if(NOT WIN32)
  install(FILES packaging/board.conf DESTINATION ${GONDAMIR_DOC_DIR}/examples)
endif()
if(GONDAMIR_DEBIAN_SYSTEM_FILES AND NOT WIN32)
  install(FILES packaging/systemd/gondamir@.service packaging/systemd/gondamir@.timer DESTINATION /lib/systemd/system)
  install(PROGRAMS packaging/gondamir-night DESTINATION lib/gondamir)
  install(FILES packaging/logrotate DESTINATION /etc/logrotate.d RENAME gondamir)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/conffiles)
endif()

if(WIN32)
  # The zip: the programs, the README and the pages of docs/, and the
  # example board with its user file built and its demo for Windows
  # (run-demo.cmd, not the POSIX one).
  # The zip's own README, for Windows; the night for Task Scheduler: the
  # script, its board file and the task.
  install(FILES packaging/windows/README.md packaging/copyright DESTINATION .)
  install(FILES packaging/windows/nightly.cmd packaging/windows/nightly.conf packaging/windows/gondamir-nightly.xml
    DESTINATION .)
  # The pages of docs/, their links led to what the zip holds.
  set(zip_doc_pages)
  set(zip_doc_names)
  foreach(page ${GONDAMIR_DOC_PAGES})
    get_filename_component(name ${page} NAME)
    list(APPEND zip_doc_names ${name})
    list(APPEND zip_doc_pages ${CMAKE_BINARY_DIR}/zip-docs/${name})
  endforeach()
  string(REPLACE ";" "," zip_doc_list "${zip_doc_names}")
  add_custom_command(OUTPUT ${zip_doc_pages}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/zip-docs
      -DPAGES=${zip_doc_list} -P ${CMAKE_SOURCE_DIR}/cmake/zip-docs.cmake
    DEPENDS ${GONDAMIR_DOC_PAGES} ${CMAKE_SOURCE_DIR}/cmake/zip-docs.cmake
    COMMENT "The pages of docs/ for the zip")
  add_custom_target(zip_docs ALL DEPENDS ${zip_doc_pages})
  install(FILES ${zip_doc_pages} DESTINATION docs)
  # The manual pages as plain UTF-8 text with CR LF line ends (for Notepad),
  # rendered by groff.
  find_program(GONDAMIR_GROFF groff)
  if(GONDAMIR_GROFF)
    set(man_texts)
    foreach(page ${GONDAMIR_MAN_PAGES})
      configure_file(man/${page}.1 ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.txt
        COMMAND ${CMAKE_COMMAND} -DGROFF=${GONDAMIR_GROFF} -DPAGE=${CMAKE_BINARY_DIR}/man/${page}.1
          -DOUTPUT=${CMAKE_BINARY_DIR}/man/${page}.txt -P ${CMAKE_SOURCE_DIR}/cmake/man-text.cmake
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1 ${CMAKE_SOURCE_DIR}/cmake/man-text.cmake
        COMMENT "Rendering the manual page ${page}(1) as text")
      list(APPEND man_texts ${CMAKE_BINARY_DIR}/man/${page}.txt)
    endforeach()
    add_custom_target(manual_page_texts ALL DEPENDS ${man_texts})
    install(FILES ${man_texts} DESTINATION man)
  else()
    message(WARNING "groff (Debian package groff-base) is not installed: the zip holds no manual pages")
  endif()
  install(DIRECTORY example/ DESTINATION example PATTERN .gitattributes EXCLUDE PATTERN run-demo.sh EXCLUDE)
  # The user file is built from its listing by this build's gondamir-users
  # (under Wine in a cross build), in the build folder, by relative names.
  configure_file(example/board/work/users.txt ${CMAKE_BINARY_DIR}/example/users.txt COPYONLY)
  set(run_users_tool $<TARGET_FILE:gondamir-users>)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(run_users_tool ${CMAKE_CROSSCOMPILING_EMULATOR} ${run_users_tool})
  endif()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/example/users.dat
    COMMAND ${run_users_tool} build users.dat users.txt
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/example
    DEPENDS gondamir-users ${CMAKE_BINARY_DIR}/example/users.txt
    COMMENT "Building the example board's user file")
  add_custom_target(example_user_file ALL DEPENDS ${CMAKE_BINARY_DIR}/example/users.dat)
  install(FILES ${CMAKE_BINARY_DIR}/example/users.dat DESTINATION example/board/work)
else()
  install(FILES README.md packaging/copyright DESTINATION ${GONDAMIR_DOC_DIR})
  install(FILES ${GONDAMIR_DOC_PAGES} DESTINATION ${GONDAMIR_DOC_DIR}/docs)
  # The example board with its POSIX demo (run-demo.sh, not the Windows one).
  install(DIRECTORY example/ DESTINATION ${GONDAMIR_DOC_DIR}/examples USE_SOURCE_PERMISSIONS
    PATTERN .gitattributes EXCLUDE PATTERN run-demo.cmd EXCLUDE)
endif()

if(GONDAMIR_TESTS AND NOT WIN32)
  find_program(GONDAMIR_GROFF groff)
  find_program(GONDAMIR_MAN man)
  foreach(tool GROFF MAN)
    set(GONDAMIR_${tool}_PROGRAM "${GONDAMIR_${tool}}")
    if(NOT GONDAMIR_${tool} OR NOT EXISTS "${GONDAMIR_${tool}}")
      set(GONDAMIR_${tool}_PROGRAM "")
    endif()
  endforeach()
  set(missing_tools "")
  if(NOT GONDAMIR_GROFF_PROGRAM)
    list(APPEND missing_tools "groff (groff-base)")
  endif()
  if(NOT GONDAMIR_MAN_PROGRAM)
    list(APPEND missing_tools "man (man-db)")
  endif()
  if(missing_tools)
    list(JOIN missing_tools ", " missing_tools)
    if(GONDAMIR_REQUIRE_TEST_TOOLS)
      message(WARNING "Test tools not found (Debian packages in brackets): ${missing_tools}. "
                      "The manual page test fails.")
    else()
      message(STATUS "Test tools not found (Debian packages in brackets): ${missing_tools}. "
                     "The manual page test is skipped; scripts/test installs them.")
    endif()
  endif()
  add_test(NAME manual_pages
    COMMAND ${CMAKE_COMMAND} -E env GROFF=${GONDAMIR_GROFF_PROGRAM} MAN=${GONDAMIR_MAN_PROGRAM}
      sh ${CMAKE_SOURCE_DIR}/scripts/check-man-pages.sh ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR})
  # Without the tools the test is skipped, unless the test tools are required.
  if(NOT GONDAMIR_REQUIRE_TEST_TOOLS)
    set_tests_properties(manual_pages PROPERTIES SKIP_RETURN_CODE 77)
  endif()

  # Every relative link of the README and docs/ leads to a file or heading.
  find_package(Python3 COMPONENTS Interpreter)
  add_test(NAME doc_links
    COMMAND sh -c "if [ -z \"$1\" ]; then echo 'needs python3'; exit 77; fi; exec \"$1\" \"$2\" \"$3\""
      sh "${Python3_EXECUTABLE}" ${CMAKE_SOURCE_DIR}/scripts/check-doc-links.py ${CMAKE_SOURCE_DIR})
  if(NOT GONDAMIR_REQUIRE_TEST_TOOLS)
    set_tests_properties(doc_links PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endif()

if(WIN32)
  # cpack -G ZIP on the Windows build gives gondamir-<version>-windows-x86_64.zip.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME gondamir)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME "gondamir-${PROJECT_VERSION}-windows-x86_64")
  # Unpacked, the zip is one folder Gondamir, to put at C:\Gondamir.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /Gondamir)
  set(CPACK_STRIP_FILES ON)
  # SHA256SUMS beside the zip, in the form sha256sum -c reads.
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/zip-checksums.cmake)
  include(CPack)
  return()
endif()

# The Debian package: cpack -G DEB in a release build gives
# gondamir_<version>_<arch>.deb with the programs in /usr/bin, stripped.
set(GONDAMIR_MAINTAINER "Gondamir developers <gondamir@example.org>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME gondamir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${GONDAMIR_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS faketime)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nightly maintenance run of a DOS bulletin board's user file")
# CPack puts the summary in front and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Gondamir raises and lowers the users' levels of a DOS bulletin board by
their upload/download ratio, applies paid subscriptions and their expiry,
prints a fixed-column report of every change and writes messages.bat, the
DOS batch file that appends a notice to each affected user's display files.
It runs on the board's own files from cron or a terminal, mapping DOS drive
letters onto host folders.

The package holds gondamir, its command processor gondamir-command and the
user file tool gondamir-users, with an example board.")
include(CPack)
