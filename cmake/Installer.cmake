# The Windows installer (NSIS, Debian's makensis): `cmake --build build-windows --target installer`
# makes korvane-setup-<version>.exe beside Korvane.exe. Its name must not contain "Korvane" (the
# single-instance guard matches that text, case-sensitively, in process names).
# With KORVANE_SIGN_CERT and KORVANE_SIGN_KEY set, the program, the installer and the uninstaller
# are signed with osslsigncode (cmake/installer/sign).
find_program(KORVANE_MAKENSIS makensis)
if(NOT KORVANE_MAKENSIS)
  return()
endif()
set(KORVANE_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM or DER) for the Windows programs")
set(KORVANE_SIGN_KEY "" CACHE FILEPATH "The certificate's private key")

set(_installer_dir ${CMAKE_BINARY_DIR}/installer)
set(_installer_exe ${_installer_dir}/Korvane.exe)
set(_installer_out ${CMAKE_BINARY_DIR}/korvane-setup-${PROJECT_VERSION}.exe)
set(_sign_script ${PROJECT_SOURCE_DIR}/cmake/installer/sign)
set(_sign_exe)
set(_sign_define "-DSIGN=")
if(KORVANE_SIGN_CERT AND KORVANE_SIGN_KEY)
  set(_sign_exe COMMAND ${_sign_script} ${KORVANE_SIGN_CERT} ${KORVANE_SIGN_KEY} ${_installer_exe})
  set(_sign_define "-DSIGN=\"${_sign_script}\" \"${KORVANE_SIGN_CERT}\" \"${KORVANE_SIGN_KEY}\" \"%1\"")
endif()
# The licence texts of what Korvane.exe carries, as Debian ships them.
set(_licences
  boost=/usr/share/doc/libboost1.81-dev/copyright
  zlib=/usr/share/doc/libz-mingw-w64-dev/copyright
  mingw-w64-runtime=/usr/share/doc/mingw-w64-common/copyright
  gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright)
set(_copy_licences)
foreach(entry IN LISTS _licences)
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 file)
  list(APPEND _copy_licences COMMAND ${CMAKE_COMMAND} -E copy ${file} ${_installer_dir}/licenses/${name}.txt)
endforeach()

add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_installer_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_installer_dir}/licenses
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Korvane> ${_installer_exe}
  ${_copy_licences}
  ${_sign_exe}
  COMMAND ${KORVANE_MAKENSIS} -V2 -INPUTCHARSET UTF8
    -DVERSION=${PROJECT_VERSION} -DEXE=${_installer_exe} -DLICENSES=${_installer_dir}/licenses
    -DICON=${PROJECT_SOURCE_DIR}/backend/desktop/icon.ico -DOUTFILE=${_installer_out} ${_sign_define}
    ${PROJECT_SOURCE_DIR}/cmake/installer/setup.nsi
  DEPENDS Korvane
  COMMENT "Making ${_installer_out}"
  VERBATIM)
