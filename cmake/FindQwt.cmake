# Finds Qwt 6 built against Qt 5 (Debian's libqwt-qt5-dev) and defines the
# imported target Qwt::Qwt.
find_path(QWT_INCLUDE_DIR NAMES qwt_plot.h
    PATHS /usr/include/qwt /usr/local/include/qwt
    PATH_SUFFIXES qwt qwt6 qwt-qt5)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt6-qt5 qwt
    PATHS /usr/lib /usr/lib/x86_64-linux-gnu /usr/local/lib)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Qwt DEFAULT_MSG QWT_LIBRARY QWT_INCLUDE_DIR)

if(Qwt_FOUND AND NOT TARGET Qwt::Qwt)
    add_library(Qwt::Qwt UNKNOWN IMPORTED)
    set_target_properties(Qwt::Qwt PROPERTIES
        IMPORTED_LOCATION "${QWT_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${QWT_INCLUDE_DIR}")
    find_package(Qt5 REQUIRED COMPONENTS Widgets)
    set_property(TARGET Qwt::Qwt APPEND PROPERTY INTERFACE_LINK_LIBRARIES Qt5::Widgets)
endif()
mark_as_advanced(QWT_INCLUDE_DIR QWT_LIBRARY)
