# Where an install puts things. The programs live with their models/ and licenses/ in a private
# folder and are started through relative links in bin/: they find models/ beside their real
# path, whatever the prefix. Everything else follows GNUInstallDirs.
include(GNUInstallDirs)
set(VASTELLE_INSTALL_PKGLIBDIR "lib/vastelle" CACHE STRING
    "Private folder of the programs, models/ and licenses/, relative to the prefix")
set(VASTELLE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vastelle")
# The desktop entry, metainfo and icon are named by this reverse-DNS id.
set(VASTELLE_APP_ID "example.vastelle.Vastelle")

# vastelle_install_link(<link path> <points to>): installs a symbolic link, both paths relative
# to the prefix; the link itself is relative, so the tree can be moved.
function(vastelle_install_link link target)
    get_filename_component(link_dir "${link}" DIRECTORY)
    get_filename_component(link_name "${link}" NAME)
    file(RELATIVE_PATH relative "/prefix/${link_dir}" "/prefix/${target}")
    string(MAKE_C_IDENTIFIER "${link}" staging)
    set(staged "${CMAKE_BINARY_DIR}/install-links/${staging}/${link_name}")
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/install-links/${staging}")
    file(CREATE_LINK "${relative}" "${staged}" SYMBOLIC)
    install(FILES "${staged}" DESTINATION "${link_dir}")
endfunction()

# vastelle_install_program(<target> <command>): the executable goes into the private folder and
# bin/<command> links to it.
function(vastelle_install_program target command)
    install(TARGETS ${target} RUNTIME DESTINATION "${VASTELLE_INSTALL_PKGLIBDIR}")
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    vastelle_install_link("${CMAKE_INSTALL_BINDIR}/${command}" "${VASTELLE_INSTALL_PKGLIBDIR}/${name}")
endfunction()

# vastelle_install_manual(<page source> <section>): installs a manual page compressed, as Debian
# wants it.
function(vastelle_install_manual page section)
    get_filename_component(name "${page}" NAME)
    set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${compressed}"
        COMMAND gzip -9n -c "${page}" > "${compressed}"
        DEPENDS "${page}" VERBATIM)
    add_custom_target(manual_${name} ALL DEPENDS "${compressed}")
    install(FILES "${compressed}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
