# The packaging files kept as text (the standalone program's man page, the Debian changelog, the
# AppStream metainfo) against the identity the top CMakeLists.txt defines: a new version or name
# there fails here until they are brought along, without building a package.
#   cmake -DPACKAGING=<folder> -DVERSION=<x.y.z> -DNAME=<product> -DVENDOR=<vendor> -DPLUGIN_ID=<id> -P CheckPackaging.cmake
set(problems "")

file(STRINGS ${PACKAGING}/murmex.1 title REGEX "^\\.TH ")
if(NOT title MATCHES "\"${NAME} ${VERSION}\"")
  list(APPEND problems "murmex.1's title line names another version or name: ${title}")
endif()

file(STRINGS ${PACKAGING}/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^murmex \\(${VERSION}-[0-9]+\\) ")
  list(APPEND problems "the changelog's newest entry is not for ${VERSION}: ${first}")
endif()

file(READ ${PACKAGING}/${PLUGIN_ID}.metainfo.xml metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\"" newest "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  list(APPEND problems "the metainfo's newest release is ${CMAKE_MATCH_1}, not ${VERSION}")
endif()
foreach(element "<id>${PLUGIN_ID}</id>" "<name>${NAME}</name>" "<developer_name>${VENDOR}</developer_name>")
  string(FIND "${metainfo}" "${element}" at)
  if(at EQUAL -1)
    list(APPEND problems "the metainfo lacks ${element}")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "packaging/ disagrees with the identity:\n  ${text}")
endif()
message(STATUS "packaging/ names ${NAME} ${VERSION} by ${VENDOR} (${PLUGIN_ID})")
