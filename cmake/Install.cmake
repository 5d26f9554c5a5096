# What `cmake --install` puts where, under the prefix P:
#   P/bin/quenlix                      RPATH $ORIGIN/../lib/quenlix
#   P/lib/quenlix/*.so                 the layer and the manager, RPATH $ORIGIN
#   P/lib/quenlix/qx-libprobe          the child that tries a library first, RPATH $ORIGIN
#   P/lib/quenlix/plugins/<Title>.so   RPATH $ORIGIN/..
#   P/share/man/man1/quenlix*.1.gz     from the commands' help texts
#   P/share/bash-completion/completions/quenlix, zsh's _quenlix
# The host finds the plug-ins through ../lib/quenlix/plugins from its own
# folder (QxGetPlugInsFolder), so a tree moved elsewhere still works.
set(QX_INSTALL_LIBDIR lib/quenlix)
set(QX_LIBRARIES qx_win32 qx_mfc qx_desktop qx_av qx_avbackend qx_tags qx_avtags qx_dshow qx_wavdest qx_wmsdk qx_akrip qx_manager)
set(QX_PLUGINS trackgrab omnidec asfenc flacenc mp3enc vorbisenc opusenc aacenc)

# The loader tries every RUNPATH entry (and its hardware subfolders) for
# every library it looks for, and an empty entry means the current folder.
# So each module carries one entry that finds the layer at once in both
# trees: the libraries and the helper look beside themselves; the host
# looks in ../lib/quenlix, which a build has as a link to its lib itself.
# CMake's own rewriting at install would pad a build's RUNPATH with an
# empty entry; the plug-ins, whose two layouts differ, are rewritten here
# instead.
set_target_properties(quenlix PROPERTIES INSTALL_RPATH "$ORIGIN/../${QX_INSTALL_LIBDIR}")
set_target_properties(${QX_LIBRARIES} qx_libprobe PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${QX_PLUGINS} PROPERTIES INSTALL_RPATH "$ORIGIN/../../lib")
if(NOT QX_FUZZ) # the fuzz build needs the compiler's run-time folder too
  file(MAKE_DIRECTORY ${QX_LIB_DIR})
  file(CREATE_LINK . ${QX_LIB_DIR}/quenlix SYMBOLIC)
  set_target_properties(quenlix ${QX_LIBRARIES} qx_libprobe ${QX_PLUGINS} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endif()

install(TARGETS quenlix RUNTIME DESTINATION bin)
install(TARGETS ${QX_LIBRARIES} LIBRARY DESTINATION ${QX_INSTALL_LIBDIR})
# The layer looks for its probe helper beside its own library.
install(TARGETS qx_libprobe RUNTIME DESTINATION ${QX_INSTALL_LIBDIR})
install(TARGETS ${QX_PLUGINS} LIBRARY DESTINATION ${QX_INSTALL_LIBDIR}/plugins)
foreach(plugin ${QX_PLUGINS})
  install(CODE "file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QX_INSTALL_LIBDIR}/plugins/$<TARGET_FILE_NAME:${plugin}>\"
    OLD_RPATH \"\\$ORIGIN/../../lib\" NEW_RPATH \"\\$ORIGIN/..\")")
endforeach()

# Man pages: the host writes one per command from the same texts that
# --help prints, so the two never disagree.
set(QX_MAN_DIR ${CMAKE_BINARY_DIR}/share/man/man1)
add_custom_command(OUTPUT ${QX_MAN_DIR}/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${QX_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QX_MAN_DIR}
  COMMAND $<TARGET_FILE:quenlix> --man-pages ${QX_MAN_DIR}
  COMMAND sh -c "gzip -9nf \"$1\"/*.1" sh ${QX_MAN_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${QX_MAN_DIR}/.stamp
  DEPENDS quenlix
  COMMENT "Writing the man pages"
  VERBATIM)
add_custom_target(qx_man_pages ALL DEPENDS ${QX_MAN_DIR}/.stamp)
install(DIRECTORY ${QX_MAN_DIR}/ DESTINATION share/man/man1 FILES_MATCHING PATTERN "*.1.gz")

# Completion. zsh reads /usr/share/zsh/vendor-completions for packages and
# <prefix>/share/zsh/site-functions otherwise; the choice is made when the
# prefix is known, at install time.
set(QX_SHELL_DIR ${CMAKE_SOURCE_DIR}/host/shell)
install(FILES ${QX_SHELL_DIR}/quenlix.bash DESTINATION share/bash-completion/completions RENAME quenlix)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir share/zsh/vendor-completions)
  else()
    set(zsh_dir share/zsh/site-functions)
  endif()
  file(INSTALL \"${QX_SHELL_DIR}/_quenlix\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zsh_dir}\")
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/quenlix)

# The Debian package (make package): the same tree under /usr, with the
# dependencies read from the shared libraries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Quenlix developers <quenlix@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack indents the lines after the first and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "converts media files through plug-ins
quenlix converts media files through converter plug-ins: it rips audio
tracks from CDs and disc images (cue sheets, cdrdao TOC and NRG images)
to WAV, decodes any file FFmpeg can play to WAV, and encodes WAV to WMA
in a chosen quality. Routes of up to three steps join the plug-ins
through temporary files; progress, Ctrl-C and JSON output work as in
other command-line tools.

The package holds the quenlix command, its three plug-ins, the platform
libraries they share, man pages and bash and zsh completion.")
set(CPACK_STRIP_FILES ON)
include(CPack)
