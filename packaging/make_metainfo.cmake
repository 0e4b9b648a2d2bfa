# Writes the AppStream metainfo of Pelicap.
#
# Included from packaging/CMakeLists.txt, or run as
#   cmake -DMETAINFO_OUT=FILE -DMETAINFO_ID=ID -DMETAINFO_VERSION=V -DMETAINFO_DATE=YYYY-MM-DD
#         [-DMETAINFO_SCREENSHOT_URL=https://...] -P make_metainfo.cmake
# The screenshots (drawn by `pelicap snapshot`, see the "screenshots" target) are listed only
# with METAINFO_SCREENSHOT_URL, the web folder they are published in: AppStream takes web
# addresses only, and an address that serves nothing would be worse than none.
foreach(required METAINFO_OUT METAINFO_ID METAINFO_VERSION METAINFO_DATE)
    if(NOT ${required})
        message(FATAL_ERROR "make_metainfo.cmake: ${required} is not set")
    endif()
endforeach()

set(METAINFO_SCREENSHOTS "")
if(METAINFO_SCREENSHOT_URL)
    if(NOT METAINFO_SCREENSHOT_URL MATCHES "^https?://[^/]+")
        message(FATAL_ERROR "the screenshot address must be an http or https address")
    endif()
    string(REGEX REPLACE "/+$" "" base "${METAINFO_SCREENSHOT_URL}")
    # file name, design size of the window, caption
    set(shots
        "main-window|1020|670|The main window: source, format, quality and folder"
        "floating-window|150|80|The floating window that stays on top while recording"
        "about|420|225|The About dialog")
    string(APPEND METAINFO_SCREENSHOTS "  <screenshots>\n")
    set(type default)
    foreach(shot IN LISTS shots)
        string(REPLACE "|" ";" shot "${shot}")
        list(GET shot 0 name)
        list(GET shot 1 width)
        list(GET shot 2 height)
        list(GET shot 3 caption)
        string(APPEND METAINFO_SCREENSHOTS
               "    <screenshot type=\"${type}\">\n"
               "      <caption>${caption}</caption>\n"
               "      <image type=\"source\" width=\"${width}\" height=\"${height}\">"
               "${base}/${name}.png</image>\n"
               "    </screenshot>\n")
        set(type extra)
    endforeach()
    string(APPEND METAINFO_SCREENSHOTS "  </screenshots>\n")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/pelicap.metainfo.xml.in ${METAINFO_OUT} @ONLY)
