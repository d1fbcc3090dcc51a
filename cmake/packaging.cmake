# Installing and packaging crlfhex: a .deb and a .tar.gz on Linux, a .zip on
# Windows. The version in each, in the manual page and in the Windows
# resource is the one project() sets; none is written anywhere else.

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME crlfhex)
set(CPACK_PACKAGE_VENDOR "The crlfhex developers")
# The project has no public address yet, so the .deb has no Homepage until
# a distributor gives one. Its Maintainer, a field every .deb must have,
# names a reserved domain that no mail reaches, .invalid, until one gives
# theirs (CONTRIBUTING.md, "Building and presets"); the changelog's entries take it too.
set(CRLFHEX_HOMEPAGE "" CACHE STRING "The project's web address, the .deb's Homepage and its copyright's Source (none if empty)")
set(CRLFHEX_MAINTAINER "crlfhex developers <crlfhex@example.invalid>" CACHE STRING
    "Who answers for the .deb, \"Name <address>\": its Maintainer and its changelog's signature")
set(CPACK_PACKAGE_CONTACT "${CRLFHEX_MAINTAINER}")
set(crlfhex_copyright_source "")
if(CRLFHEX_HOMEPAGE)
    set(CPACK_PACKAGE_HOMEPAGE_URL "${CRLFHEX_HOMEPAGE}")
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CRLFHEX_HOMEPAGE}")
    set(crlfhex_copyright_source "Source: ${CRLFHEX_HOMEPAGE}\n")
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE crlfhex_copyright_line REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright \\(c\\) " "" crlfhex_copyright "${crlfhex_copyright_line}")

if(WIN32)
    # A zip of a single .exe with its README and licence beside it.
    install(TARGETS crlfhex RUNTIME DESTINATION . COMPONENT program)
    enable_language(RC)
    configure_file(cmake/crlfhex.rc.in crlfhex.rc @ONLY)
    target_sources(crlfhex PRIVATE ${PROJECT_BINARY_DIR}/crlfhex.rc)
    # The linker writes SOURCE_DATE_EPOCH into the .exe's header: a
    # configure with another one relinks, or an up-to-date build would keep
    # the time of the one before and not be reproducible.
    file(CONFIGURE OUTPUT source_date_epoch CONTENT "$ENV{SOURCE_DATE_EPOCH}\n")
    set_property(TARGET crlfhex APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/source_date_epoch)
else()
    install(TARGETS crlfhex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    # Stripped (cpack, `cmake --install --strip`), the program also loses the
    # compilers' .comment notes, as dh_strip does: no use at run time.
    if(CMAKE_OBJCOPY)
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/crlfhex\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()" COMPONENT program)
    endif()

    find_program(CRLFHEX_GZIP gzip REQUIRED)
    # The page carries the date of the release it documents, the newest
    # entry of CHANGELOG.md, not the day of the build: every build of a
    # release gives the same page.
    file(STRINGS CHANGELOG.md crlfhex_release_heading REGEX "^## [^ ]+ \\([0-9]+-[0-9]+-[0-9]+\\)$" LIMIT_COUNT 1)
    if(NOT crlfhex_release_heading MATCHES "\\(([0-9]+-[0-9]+-[0-9]+)\\)$")
        message(FATAL_ERROR "CHANGELOG.md has no '## VERSION (YYYY-MM-DD)' heading for the manual page's date")
    endif()
    set(CRLFHEX_RELEASE_DATE ${CMAKE_MATCH_1})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
    configure_file(man/crlfhex.1.in man/crlfhex.1 @ONLY)
    # -n leaves out the name and time, so that the same page gives the same
    # bytes and the package builds reproducibly.
    add_custom_command(OUTPUT man/crlfhex.1.gz
        COMMAND ${CRLFHEX_GZIP} -9nkf crlfhex.1
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man
        DEPENDS ${PROJECT_BINARY_DIR}/man/crlfhex.1
        VERBATIM)
    add_custom_target(crlfhex_man ALL DEPENDS man/crlfhex.1.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/crlfhex.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

    # What Debian wants under /usr/share/doc: the licence in its
    # machine-readable format, and the changelog compressed.
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
    list(FIND license_lines "${crlfhex_copyright_line}" copyright_index)
    math(EXPR text_index "${copyright_index} + 2")
    list(SUBLIST license_lines ${text_index} -1 license_lines)
    set(crlfhex_license_text "")
    foreach(line IN LISTS license_lines)
        if(line STREQUAL "")
            set(line ".")
        endif()
        string(APPEND crlfhex_license_text " ${line}\n")
    endforeach()
    string(STRIP "${crlfhex_license_text}" crlfhex_license_text)
    set(crlfhex_license_text " ${crlfhex_license_text}")
    configure_file(cmake/copyright.in debian/copyright @ONLY)
    add_custom_command(OUTPUT debian/changelog.gz
        COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DOUTPUT=changelog
                -DVERSION=${PROJECT_VERSION} -DPACKAGE=${PROJECT_NAME}
                -DMAINTAINER=${CPACK_PACKAGE_CONTACT}
                -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
        COMMAND ${CRLFHEX_GZIP} -9nf changelog
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/debian
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
        VERBATIM)
    add_custom_target(crlfhex_changelog ALL DEPENDS debian/changelog.gz)
    # Only the .deb takes these; a plain `cmake --install` leaves them out.
    install(FILES ${PROJECT_BINARY_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT deb_docs EXCLUDE_FROM_ALL)
endif()
if(WIN32)
    # Beside the .exe, what Notepad opens, in CR LF: README.txt is the whole
    # manual for a Windows user, so README.md, about Linux, stays out.
    configure_file(cmake/README-windows.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
        DESTINATION . COMPONENT archive_docs EXCLUDE_FROM_ALL)
else()
    install(FILES README.md LICENSE DESTINATION . COMPONENT archive_docs EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
file(READ cmake/package_description.txt CPACK_PACKAGE_DESCRIPTION)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME
    "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
configure_file(cmake/cpack_project_config.cmake.in CPackProjectConfig.cmake @ONLY)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # dpkg names the machine that builds, not the one a cross build is for.
    if(CMAKE_CROSSCOMPILING)
        set(debian_arch_x86_64 amd64)
        set(debian_arch_aarch64 arm64)
        set(debian_arch_s390x s390x)
        set(debian_arch_i686 i386)
        set(debian_arch_armv7l armhf)
        set(debian_arch_armv5tel armel)
        set(debian_arch_ppc64le ppc64el)
        set(debian_arch_riscv64 riscv64)
        set(debian_arch_mips64 mips64el)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_arch_${CMAKE_SYSTEM_PROCESSOR}})
    endif()
endif()

# The source package: what git holds, without builds or fuzzer finds. CPack
# writes these regular expressions into a file and reads them back, so they
# use [.] where a backslash would be read twice.
string(REGEX REPLACE "([.+*?()$|])" "[\\1]" source_regex "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES
    "^${source_regex}/build/"
    "^${source_regex}/[.]git(/|$)"
    "^${source_regex}/CMakeUserPresets[.]json$"
    "/(crash|leak|timeout|oom)-[^/]*$"
    "[.]swp$")
include(CPack)
