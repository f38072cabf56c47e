# Build-time settings: repository origins (scheme and host, no path, no trailing slash)
# and the origin of the online help page.
set(DIVURUV_PRODUCTION_REPO "https://repo.orvandel.example" CACHE STRING "Production repository origin")
set(DIVURUV_VERIFY_REPO "https://verify-repo.orvandel.example" CACHE STRING "Verify repository origin")
set(DIVURUV_DEV_REPO "https://dev-repo.orvandel.example" CACHE STRING "Dev repository origin")
set(DIVURUV_HELP_ORIGIN "https://repo.orvandel.example" CACHE STRING "Online help origin")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_config.h.in
               ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
