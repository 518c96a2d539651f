# cpack runs this once a package's files are staged, before it archives them.

# Date every file and archive header by the release, whatever the clock says, so that a
# package made later or elsewhere comes out the same.
execute_process(COMMAND date --utc --date=${CPACK_COUNTDOWN_RELEASE_DATE} +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH source)
set(stage ${CPACK_TEMPORARY_DIRECTORY})

if(CPACK_GENERATOR STREQUAL "DEB")
    # The changelog travels with the package, so it must speak of this release.
    file(STRINGS ${source}/packaging/changelog heading LIMIT_COUNT 1)
    file(STRINGS ${source}/packaging/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(TIMESTAMP day "%a, %d %b %Y" UTC)
    if(NOT heading MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) "
       OR NOT trailer MATCHES ">  ${day} ")
        message(FATAL_ERROR "packaging/changelog: the latest entry must be for version "
            "${CPACK_PACKAGE_VERSION}, dated ${day}")
    endif()

    # Stripped as Debian strips executables: the symbols, and the compilers' .comment notes.
    execute_process(COMMAND ${CPACK_COUNTDOWN_STRIP} --remove-section=.comment
        ${stage}/usr/bin/countdown COMMAND_ERROR_IS_FATAL ANY)

    # Manual pages and changelogs compressed, with no name or time in the gzip header.
    execute_process(COMMAND gzip -9n ${stage}/usr/share/man/man1/countdown.1
        COMMAND_ERROR_IS_FATAL ANY)
    set(doc ${stage}/usr/share/doc/${CPACK_PACKAGE_NAME})
    set(overrides ${stage}/usr/share/lintian/overrides)
    file(MAKE_DIRECTORY ${doc} ${overrides})
    execute_process(COMMAND gzip -9n --stdout ${source}/packaging/changelog
        OUTPUT_FILE ${doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

    # The copyright file in Debian's machine-readable form, made from LICENSE so that the
    # two cannot differ. Expat is that form's name for the MIT licence.
    file(READ ${source}/LICENSE licence)
    if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
        message(FATAL_ERROR "LICENSE: no copyright line followed by the terms")
    endif()
    set(holder ${CMAKE_MATCH_1})
    string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
    string(REPLACE "\n" "\n " terms "${terms}")
    file(WRITE ${doc}/copyright
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
        "\n"
        "Files: *\n"
        "Copyright: ${holder}\n"
        "License: Expat\n"
        " ${terms}\n")

    file(COPY_FILE ${source}/packaging/lintian-overrides ${overrides}/${CPACK_PACKAGE_NAME})

    # The modes Debian expects, whatever the packager's umask.
    file(CHMOD_RECURSE ${stage}/usr/share
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                              GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
elseif(CPACK_INSTALLED_DIRECTORIES)
    # The source tarball. In a git checkout it holds what git tracks and nothing else; without
    # git, as in an unpacked tarball, only the build folders are left out.
    execute_process(COMMAND git rev-parse --show-prefix WORKING_DIRECTORY ${source}
        OUTPUT_VARIABLE below_top RESULT_VARIABLE no_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT no_git AND below_top STREQUAL "")
        execute_process(COMMAND git -c core.quotePath=false ls-files --others --directory
            WORKING_DIRECTORY ${source} OUTPUT_VARIABLE untracked OUTPUT_STRIP_TRAILING_WHITESPACE
            COMMAND_ERROR_IS_FATAL ANY)
        string(REPLACE "\n" ";" untracked "${untracked}")
        foreach(path IN LISTS untracked)
            file(REMOVE_RECURSE ${stage}/${path})
        endforeach()
    endif()
endif()
