# The release, read from VERSION: the version on its first line, the release date (YYYY-MM-DD)
# on its second. Sets TRIPLETMEX_VERSION, TRIPLETMEX_VERSION_DATE and, for the Version line of
# Contents.m that MATLAB's ver reads, TRIPLETMEX_VERSION_DATE_DMY (DD-MMM-YYYY).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../VERSION)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../VERSION version_lines)
list(LENGTH version_lines version_line_count)
if(version_line_count LESS 2)
  message(FATAL_ERROR "VERSION: expected the version and the release date on two lines")
endif()
list(GET version_lines 0 TRIPLETMEX_VERSION)
list(GET version_lines 1 TRIPLETMEX_VERSION_DATE)
if(NOT TRIPLETMEX_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$"
   OR NOT TRIPLETMEX_VERSION_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "VERSION: '${TRIPLETMEX_VERSION}' '${TRIPLETMEX_VERSION_DATE}' is not X.Y.Z and YYYY-MM-DD")
endif()
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
math(EXPR month_index "${CMAKE_MATCH_2} - 1")
list(GET month_names ${month_index} month_name)
set(TRIPLETMEX_VERSION_DATE_DMY "${CMAKE_MATCH_3}-${month_name}-${CMAKE_MATCH_1}")
