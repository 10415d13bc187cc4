# Writes OUTPUT, a C++ header holding the bytes of INPUT as `inline constexpr std::string_view NAME`.
# Run with cmake -DINPUT=... -DOUTPUT=... -DNAME=... -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the array into lines of 16 bytes so that compiler messages stay readable.
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT_NAME} by embed_file.cmake; edit that file instead.\n"
  "#pragma once\n#include <string_view>\n\n"
  "inline constexpr char ${NAME}Bytes[] = {\n  ${bytes}\n};\n"
  "inline constexpr std::string_view ${NAME}{${NAME}Bytes, sizeof ${NAME}Bytes};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
