# The oldest Windows tlv_send supports, read from the "oldest:" line of tests/shipped/imported_functions.txt, its one statement.
#
# Sets TLV_OLDEST_WINDOWS_MAJOR, TLV_OLDEST_WINDOWS_MINOR, TLV_OLDEST_WINDOWS_NAME, and
# TLV_OLDEST_WINNT (the version as _WIN32_WINNT and WINVER spell it, 0x0501 for 5.1).
set(TLV_IMPORTED_FUNCTIONS ${PROJECT_SOURCE_DIR}/tests/shipped/imported_functions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TLV_IMPORTED_FUNCTIONS})
file(STRINGS ${TLV_IMPORTED_FUNCTIONS} tlv_oldest_lines REGEX "^oldest:")
list(LENGTH tlv_oldest_lines tlv_oldest_count)
if(NOT tlv_oldest_count EQUAL 1 OR NOT tlv_oldest_lines MATCHES "^oldest: ([0-9]+)\\.([0-9]+) (Windows .+)$")
    message(FATAL_ERROR "tests/shipped/imported_functions.txt: needs exactly one line \"oldest: MAJOR.MINOR Windows NAME\" "
        "(found: \"${tlv_oldest_lines}\")")
endif()
set(TLV_OLDEST_WINDOWS_MAJOR ${CMAKE_MATCH_1})
set(TLV_OLDEST_WINDOWS_MINOR ${CMAKE_MATCH_2})
set(TLV_OLDEST_WINDOWS_NAME "${CMAKE_MATCH_3}")
math(EXPR tlv_oldest_number "(${TLV_OLDEST_WINDOWS_MAJOR} << 8) | ${TLV_OLDEST_WINDOWS_MINOR}")
math(EXPR tlv_oldest_hex "${tlv_oldest_number}" OUTPUT_FORMAT HEXADECIMAL)
string(SUBSTRING "${tlv_oldest_hex}" 2 -1 tlv_oldest_digits)
string(LENGTH "${tlv_oldest_digits}" tlv_oldest_length)
while(tlv_oldest_length LESS 4)
    string(PREPEND tlv_oldest_digits 0)
    string(LENGTH "${tlv_oldest_digits}" tlv_oldest_length)
endwhile()
set(TLV_OLDEST_WINNT 0x${tlv_oldest_digits})
