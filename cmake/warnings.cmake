option(DIVURUV_WERROR "Treat warnings as errors" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wconversion)
if(DIVURUV_WERROR)
    add_compile_options(-Werror)
endif()
