# cmake -DPROGRAM=... -DEXPECTED=... -P check_version.cmake
# PROGRAM --version must print exactly EXPECTED and a newline, nothing else, and exit 0.
execute_process(COMMAND ${PROGRAM} --version
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "${EXPECTED}\n" OR NOT err STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --version: exit ${status}, stdout [${out}], stderr [${err}]; "
    "expected exit 0 and stdout [${EXPECTED}]")
endif()
