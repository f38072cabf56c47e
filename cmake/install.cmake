# What `cmake --install` puts under the prefix: the program, its manual page, the bash and
# zsh completions and the administrators' README.
include(GNUInstallDirs)

# Debian's zsh looks in share/zsh/vendor-completions, most other systems in site-functions.
set(DIVURUV_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Where the zsh completion is installed, relative to the prefix")

# The manual page shows the version and the repository origins this build was made with.
configure_file(${CMAKE_SOURCE_DIR}/doc/divuruv.1.in ${CMAKE_BINARY_DIR}/doc/divuruv.1 @ONLY)

install(TARGETS divuruv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/doc/divuruv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/doc/completions/divuruv.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME divuruv)
install(FILES ${CMAKE_SOURCE_DIR}/doc/completions/_divuruv
        DESTINATION ${DIVURUV_ZSH_COMPLETION_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
