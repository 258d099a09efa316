# varn_add_fuzzer(NAME <name> SOURCES <files...> [LIBS <targets...>])
#
# Builds one libFuzzer target (only in a clang build with VARN_FUZZ=ON) and
# registers it with CTest as a regression run over its checked-in corpus,
# fuzz/corpus/<name>/, which holds its seeds and every input that ever broke it.
function(varn_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(varn_fuzzers ${F_NAME})
    set(corpus ${CMAKE_SOURCE_DIR}/fuzz/corpus/${F_NAME})
    if(NOT EXISTS ${corpus})
        message(FATAL_ERROR "fuzz target ${F_NAME} has no corpus folder ${corpus}")
    endif()
    add_test(NAME ${F_NAME} COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-replay
             $<TARGET_FILE:${F_NAME}> ${corpus})
    set(home ${CMAKE_BINARY_DIR}/test-home/${F_NAME})
    set_tests_properties(${F_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_RUNTIME_DIR=${home}/run;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        LABELS fuzz
        TIMEOUT 600)
    file(MAKE_DIRECTORY ${home}/run)
    set_property(GLOBAL APPEND PROPERTY VARN_FUZZERS ${F_NAME})
endfunction()
