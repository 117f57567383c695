# Reads CHANGELOG.md, the one list of releases, and turns it into what the
# package and the software centres read: a Debian changelog and the
# <release> elements of the AppStream metadata. Sets in the caller's scope
#   VAROLUX_RELEASE_DATE    the newest release's date (YYYY-MM-DD),
#   VAROLUX_RELEASES_XML    the <release> elements, newest first,
# and writes the Debian changelog to DEBIAN_CHANGELOG. The newest release
# must be the project's version, so that no package goes out with a
# changelog that does not speak of it.

# Day of the week (0 is Sunday) of a Gregorian date, by Sakamoto's method.
function(_varolux_weekday year month day out)
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR weekday
        "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
    set(${out} ${weekday} PARENT_SCOPE)
endfunction()

# An RFC 5322 date at midnight UTC, as debian/changelog trailers carry.
function(_varolux_rfc_date iso out)
    string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" _ "${iso}")
    set(year ${CMAKE_MATCH_1})
    set(day_digits ${CMAKE_MATCH_3})
    # Without the leading zero, which math() could read as octal.
    string(REGEX REPLACE "^0" "" month "${CMAKE_MATCH_2}")
    string(REGEX REPLACE "^0" "" day "${day_digits}")
    if(NOT year OR month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "CHANGELOG.md: ${iso} is no date")
    endif()
    _varolux_weekday(${year} ${month} ${day} weekday)
    set(days Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(GET days ${weekday} day_name)
    math(EXPR month_index "${month} - 1")
    list(GET months ${month_index} month_name)
    set(${out} "${day_name}, ${day_digits} ${month_name} ${year} 00:00:00 +0000"
        PARENT_SCOPE)
endfunction()

function(_varolux_xml_escape text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(varolux_read_changelog changelog package maintainer debian_changelog)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
    file(STRINGS "${changelog}" lines ENCODING UTF-8)

    set(debian "")
    set(xml "")
    set(newest_version "")
    set(newest_date "")
    set(version "")
    set(item "")
    set(trailer "")
    # One pass; a sentinel heading at the end closes the last release.
    list(APPEND lines "## END")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## " OR line MATCHES "^- ")
            if(NOT item STREQUAL "")
                _varolux_xml_escape("${item}" escaped)
                string(APPEND xml "          <li>${escaped}</li>\n")
                set(item "")
            endif()
        endif()
        if(line MATCHES "^## ")
            if(NOT version STREQUAL "")
                string(APPEND debian "\n -- ${maintainer}  ${trailer}\n")
                string(APPEND xml "        </ul>\n      </description>\n    </release>\n")
            endif()
            if(line STREQUAL "## END")
                break()
            endif()
            if(NOT line MATCHES "^## ([0-9][0-9.]*) - ([0-9-]+)$")
                message(FATAL_ERROR "CHANGELOG.md: a release heading reads "
                    "'## VERSION - YYYY-MM-DD', not '${line}'")
            endif()
            set(version ${CMAKE_MATCH_1})
            set(date ${CMAKE_MATCH_2})
            _varolux_rfc_date(${date} trailer)
            if(newest_version STREQUAL "")
                set(newest_version ${version})
                set(newest_date ${date})
            else()
                string(APPEND debian "\n")
            endif()
            string(APPEND debian "${package} (${version}) stable; urgency=medium\n\n")
            string(APPEND xml "    <release version=\"${version}\" date=\"${date}\">\n"
                "      <description>\n        <ul>\n")
        elseif(version STREQUAL "")
            # The file's own introduction.
        elseif(line MATCHES "^- (.*)$")
            set(item "${CMAKE_MATCH_1}")
            string(APPEND debian "  * ${CMAKE_MATCH_1}\n")
        elseif(line MATCHES "^  ([^ ].*)$")
            if(item STREQUAL "")
                message(FATAL_ERROR "CHANGELOG.md: '${line}' continues no item")
            endif()
            string(APPEND item " ${CMAKE_MATCH_1}")
            string(APPEND debian "    ${CMAKE_MATCH_1}\n")
        elseif(NOT line STREQUAL "")
            message(FATAL_ERROR "CHANGELOG.md: '${line}' is neither an item "
                "('- ') nor its continuation (two spaces)")
        endif()
    endforeach()

    if(NOT newest_version STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "CHANGELOG.md: the newest release is '${newest_version}', "
            "the project's version ${PROJECT_VERSION}; add an entry for it")
    endif()
    file(WRITE "${debian_changelog}" "${debian}")
    set(VAROLUX_RELEASE_DATE ${newest_date} PARENT_SCOPE)
    set(VAROLUX_RELEASES_XML "${xml}" PARENT_SCOPE)
endfunction()
