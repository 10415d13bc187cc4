# Writes OUTPUT, the staff page PAGE with its marker @TEXTS@ replaced by one JSON object that
# holds each language's table, {"uz": {...}, "ru": {...}}, from TEXTS_DIR/LANGUAGE.json.
# The page then ships as one file, and a broken table stops the build rather than the page.
# Run with cmake -DPAGE=... -DTEXTS_DIR=... -DLANGUAGES=uz,ru,en -DOUTPUT=... -P inline_texts.cmake
string(REPLACE "," ";" languages "${LANGUAGES}")
set(tables "")
foreach(language IN LISTS languages)
  set(file "${TEXTS_DIR}/${language}.json")
  file(READ "${file}" table)
  string(JSON type ERROR_VARIABLE error TYPE "${table}")
  if(error OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${file}: not a JSON object: ${error}")
  endif()
  # The tables sit inside a <script> element; a text needs no markup, as the page sets text only.
  if(table MATCHES "<")
    message(FATAL_ERROR "${file}: a text holds '<'")
  endif()
  string(STRIP "${table}" table)
  if(tables)
    string(APPEND tables ",\n")
  endif()
  string(APPEND tables "\"${language}\": ${table}")
endforeach()

file(READ "${PAGE}" page)
string(FIND "${page}" "@TEXTS@" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "${PAGE}: no @TEXTS@ marker")
endif()
string(REPLACE "@TEXTS@" "{${tables}}" page "${page}")
file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
