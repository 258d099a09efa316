# Every connection type's simulator stopped and started again while the window is connected.
if(TARGET VarnHAL1 AND TARGET varn-scpi-sim AND TARGET varn-can-sim AND TARGET varn-hal-service
        AND TARGET varn-snmp-sim AND TARGET varn-vme-sim AND TARGET varn-opc-sim)
    varn_add_qtest(NAME mainwindow_tst_reconnect
        SOURCES tst_reconnect.cpp ${CMAKE_SOURCE_DIR}/tests/support/simpeers.h
        LIBS varn_mainwindow varn_dialogs varn_hal_backend varn_snmp_backend varn_vme_backend
            varn_opc_backend varn_test_support varn_sim_control varn_snmp_sim_support
            varn_vme_sim_fixture varn_opc_test_support varn_remote_test_support
        ENV MIBDIRS=+${VARN_SNMP_MIB_DIR} DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/varn-bus)
    target_include_directories(mainwindow_tst_reconnect PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    target_compile_definitions(mainwindow_tst_reconnect PRIVATE
        VARN_CAN_SIM_PROGRAM="$<TARGET_FILE:varn-can-sim>")
    add_dependencies(mainwindow_tst_reconnect VarnHAL1 varn-scpi-sim varn-can-sim
        varn-hal-service varn-snmp-sim varn-vme-sim varn-opc-sim)
    set_tests_properties(mainwindow_tst_reconnect PROPERTIES TIMEOUT 600)
endif()
