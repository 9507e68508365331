# zip-checksums.cmake: CPack's last step for the Windows zip: SHA256SUMS
# beside it (in the folder CPack puts the packages in), one line
# "<sha256>  <file name>" for each package made, the form that
# `sha256sum -c` reads. The script runs before CPack copies the packages
# there, on the files it made.
foreach(package ${CPACK_PACKAGE_FILES})
  get_filename_component(name ${package} NAME)
  file(SHA256 ${package} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
if(sums)
  file(WRITE ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS "${sums}")
endif()
