# Writes the display tests' CTest entries: one per test suite of the display test program, each run
# by scripts/with-display on an X server, D-Bus session bus and home of its own, so that ctest runs
# the suites side by side. Run after every build of the program (the suites change with its
# sources); CTest reads the file through the build folder's test include.
#   -D PROGRAM=<test program> -D WITH_DISPLAY=<scripts/with-display> -D OUT=<file to write>
#   -D BUILD_DIR=<build folder> -D SOURCE_DIR=<source folder>
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# The listing names each suite at the start of a line, with a dot after it ("Suite." or
# "Instance/Suite." for parameterised ones, perhaps followed by a comment); its tests are indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no test suites:\n${listing}")
endif()

set(text "# Written by cmake/GuiSuites.cmake after each build of ${PROGRAM}.\n")
foreach(suite IN LISTS suites)
  set(name "gui-${suite}")
  string(APPEND text
    "add_test([==[${name}]==] [==[${WITH_DISPLAY}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS gui ENVIRONMENT "
    "[==[TARVISH_BUILD_DIR=${BUILD_DIR};TARVISH_SOURCE_DIR=${SOURCE_DIR}]==])\n")
endforeach()
# Written only when it changed, so that an unchanged list leaves ctest's file alone.
file(WRITE "${OUT}.new" "${text}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
