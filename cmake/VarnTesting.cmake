# varn_add_qtest(NAME <name> SOURCES <files...> LIBS <targets...> [ENV <VAR=value...>]
#                [WRAPPER <command...>] [LABELS <labels...>])
#
# Builds one Qt Test program and registers it with CTest. Every test sees the
# project's libraries through LD_LIBRARY_PATH (HAL libraries are loaded by name),
# runs offscreen (ENV entries come last and override these), and gets a private HOME and XDG folders so that settings written
# by one test never reach another or the user's own files.
function(varn_add_qtest)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;ENV;WRAPPER;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt5::Test ${T_LIBS})
    set(home ${CMAKE_BINARY_DIR}/test-home/${T_NAME})
    add_test(NAME ${T_NAME} COMMAND ${T_WRAPPER} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LD_LIBRARY_PATH=${CMAKE_LIBRARY_OUTPUT_DIRECTORY};HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${T_ENV}"
        LABELS "${T_LABELS}"
        TIMEOUT 300)
    file(MAKE_DIRECTORY ${home}/run)
endfunction()
