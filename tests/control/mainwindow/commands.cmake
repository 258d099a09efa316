# Operator commands against the scriptable HAL library (several modules on one
# line) and, end to end, against the simulated SCPI device.
if(TARGET varn_scriptable_hal)
    set(VARN_COMMANDS_SCRIPTABLE_DIR ${CMAKE_BINARY_DIR}/tests/control/hal/scriptable)
    varn_add_qtest(NAME mainwindow_tst_commands
        SOURCES tst_commands.cpp commandprompter.h
        LIBS varn_mainwindow varn_dialogs varn_hal_backend
        ENV LD_LIBRARY_PATH=${VARN_COMMANDS_SCRIPTABLE_DIR}:${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
    target_include_directories(mainwindow_tst_commands PRIVATE
        ${CMAKE_SOURCE_DIR}/tests/control/hal)
    add_dependencies(mainwindow_tst_commands varn_scriptable_hal)
endif()

if(TARGET varn_test_support AND TARGET VarnHAL1)
    varn_add_qtest(NAME mainwindow_tst_commandsdevice
        SOURCES tst_commandsdevice.cpp commandprompter.h
        LIBS varn_mainwindow varn_dialogs varn_hal_backend varn_test_support)
    add_dependencies(mainwindow_tst_commandsdevice VarnHAL1 varn-scpi-sim)
endif()

# Switch-off commands while the device is silent and the ramp-down on close, end to end.
if(TARGET varn_test_support AND TARGET VarnHAL1)
    varn_add_qtest(NAME mainwindow_tst_safetydevice
        SOURCES tst_safetydevice.cpp
        LIBS varn_mainwindow varn_dialogs varn_hal_backend varn_test_support)
    add_dependencies(mainwindow_tst_safetydevice VarnHAL1 varn-scpi-sim)
endif()
