option(DIVURUV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(DIVURUV_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing build (clang only): the libraries carry the fuzzer's coverage hooks, the fuzz
# targets link libFuzzer's own main.
option(DIVURUV_FUZZ "Build the libFuzzer targets" OFF)

if(DIVURUV_FUZZ)
    add_compile_options(-O1 -g -fsanitize=fuzzer-no-link,address,undefined
                        -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
endif()
