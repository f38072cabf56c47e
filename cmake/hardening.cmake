# Hardening of optimised builds, as Debian's dpkg-buildflags gives it with hardening=+all:
# fortified glibc calls, stack protector, read-only relocations bound at start-up, PIE, and
# format strings that cannot be attacker-chosen. Only optimised builds: _FORTIFY_SOURCE
# needs optimisation and only warns without it, and the Debug builds of the tests and the
# fuzzers run under the sanitizers instead.
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
# -fPIE rather than CMake's position-independent code, which gives the static libraries
# -fPIC and with it calls into the dynamic loader for thread-local data.
add_compile_options(
    "$<${optimised}:-fPIE>"
    "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
    "$<${optimised}:-fstack-protector-strong;-fstack-clash-protection;-fcf-protection>"
    "$<${optimised}:-Wformat;-Werror=format-security;-Wdate-time>")
add_link_options("$<${optimised}:-pie;LINKER:-z,relro,-z,now>")
