# Installation layout (GNUInstallDirs): programs in bin/, libraries and the modules loaded at
# run time in lib/, data in share/varncontrol/. Programs carry the run path $ORIGIN/../lib and
# look for their run-time libraries in <bin>/../lib themselves, so the build tree (bin/ and
# lib/ side by side) and an installed tree both run without LD_LIBRARY_PATH.
#
# varn_install(<targets...>)        installs programs, shared libraries and modules
# varn_install_data(<files or dirs...>) installs data files beside the defaults file
include(GNUInstallDirs)

function(varn_install)
    foreach(target IN LISTS ARGN)
        install(TARGETS ${target}
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    endforeach()
endfunction()

function(varn_install_data)
    foreach(item IN LISTS ARGN)
        if(IS_DIRECTORY ${item})
            install(DIRECTORY ${item} DESTINATION ${CMAKE_INSTALL_DATADIR}/varncontrol)
        else()
            install(FILES ${item} DESTINATION ${CMAKE_INSTALL_DATADIR}/varncontrol)
        endif()
    endforeach()
endfunction()
