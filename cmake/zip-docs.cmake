# zip-docs.cmake: the pages of docs/ as the Windows zip holds them, with
# their links to the manual pages pointing at the zip's text renderings
# (../man/gondamir.1 -> ../man/gondamir.txt) and their links into the
# sources, which the zip does not hold, left as plain text.
#
# cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DPAGES=a.md,b.md -P zip-docs.cmake
string(REPLACE "," ";" PAGES "${PAGES}")
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(page ${PAGES})
  file(READ ${SOURCE_DIR}/docs/${page} text)
  string(REGEX REPLACE "\\]\\(\\.\\./man/([a-z-]+)\\.1\\)" "](../man/\\1.txt)" text "${text}")
  string(REGEX REPLACE "\\[([^]]*)\\]\\(\\.\\./src/[^)]*\\)" "\\1" text "${text}")
  file(WRITE ${OUTPUT_DIR}/${page} "${text}")
endforeach()
