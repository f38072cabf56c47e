# Debian and RPM packages through CPack (scripts/package). The run-time dependencies are
# found by the packaging tools from the libraries the program links: dpkg-shlibdeps for the
# .deb, rpmbuild's automatic requires for the .rpm.
set(CPACK_PACKAGE_NAME divuruv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Orvandel")
set(CPACK_PACKAGE_CONTACT "Orvandel Linux Packager maintainers <divuruv@orvandel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Builds ready-to-run Linux installers of the Orvandel security agent")
# Lines of at most 80 columns, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
    "divuruv (Orvandel Linux Packager) lists, downloads and MD5-verifies the
agent's packages from an HTTPS package repository and writes one installer
per Linux distribution. It also rebuilds a customer's managed installer for
a new release and takes installers apart.")
set(CPACK_PACKAGE_HOMEPAGE_URL "${DIVURUV_HELP_ORIGIN}/divuruv/index.html")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE "Proprietary")
set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_AUTOREQ ON)
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}")
# Directories that belong to the system's own packages, not to this one.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/bash-completion
    /usr/share/bash-completion/completions /usr/share/zsh /usr/share/zsh/site-functions
    /usr/share/zsh/vendor-completions)

include(CPack)
