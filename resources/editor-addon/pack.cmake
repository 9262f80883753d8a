# Packs the editor add-on: copies this folder to STAGE with the version filled into the *.in
# files, then zips it into OUT (a VSIX is a zip archive). The build packs it again only when
# these files change; the installer then sees a new hash and reinstalls a same-version build.
# Called by the build: cmake -DSOURCE=... -DSTAGE=... -DOUT=... -DTARVISH_VERSION=... -P pack.cmake
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/extension")
configure_file("${SOURCE}/extension/package.json.in" "${STAGE}/extension/package.json" @ONLY)
configure_file("${SOURCE}/extension.vsixmanifest.in" "${STAGE}/extension.vsixmanifest" @ONLY)
configure_file("${SOURCE}/[Content_Types].xml" "${STAGE}/[Content_Types].xml" COPYONLY)
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT}" --format=zip "--mtime=2000-01-01 00:00:00 UTC"
          "[Content_Types].xml" extension.vsixmanifest extension/package.json
  WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Couldn't pack the editor add-on")
endif()
