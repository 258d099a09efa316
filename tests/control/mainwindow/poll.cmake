varn_add_qtest(NAME mainwindow_tst_pollcycle SOURCES tst_pollcycle.cpp
    LIBS varn_mainwindow varn_dialogs varn_hal_backend varn_test_support)

# Against the scriptable HAL library of the HAL back-end tests, loaded by name.
if(TARGET varn_scriptable_hal)
    varn_add_qtest(NAME mainwindow_tst_pollcycle_hal SOURCES tst_pollcycle_hal.cpp
        LIBS varn_mainwindow varn_dialogs varn_hal_backend varn_test_support
        ENV LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/tests/control/hal/scriptable)
    target_include_directories(mainwindow_tst_pollcycle_hal PRIVATE
        ${CMAKE_SOURCE_DIR}/tests/control/hal)
    add_dependencies(mainwindow_tst_pollcycle_hal varn_scriptable_hal)
endif()
