# What `cmake --install` puts under the prefix: the program, its manual page, the bash and
# zsh completions, the administrators' README, the changelog and the copyright file.
include(GNUInstallDirs)

# Debian's zsh looks in share/zsh/vendor-completions, most other systems in site-functions.
set(DIVURUV_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where the zsh completion is installed, relative to the prefix")

# The manual page shows the version and the repository origins this build was made with.
configure_file(${CMAKE_SOURCE_DIR}/doc/divuruv.1.in ${CMAKE_BINARY_DIR}/doc/divuruv.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog COPYONLY)

# Manual page and changelog are installed compressed, as distributions ship them; -n leaves
# the name and time out of the header so that every build gives the same bytes.
find_program(DIVURUV_GZIP gzip REQUIRED)
set(compressed_docs ${CMAKE_BINARY_DIR}/doc/divuruv.1.gz ${CMAKE_BINARY_DIR}/doc/changelog.gz)
foreach(compressed ${compressed_docs})
    string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
    add_custom_command(OUTPUT ${compressed} COMMAND ${DIVURUV_GZIP} -9nkf ${plain}
                       DEPENDS ${plain} VERBATIM)
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})

install(TARGETS divuruv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/doc/divuruv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/completions/divuruv.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME divuruv)
install(FILES ${CMAKE_SOURCE_DIR}/doc/completions/_divuruv
        DESTINATION ${DIVURUV_ZSH_COMPLETION_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/doc/changelog.gz
              ${CMAKE_SOURCE_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
