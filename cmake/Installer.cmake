# The Windows installer (NSIS, Debian's makensis): `cmake --build build-windows --target installer`
# makes korvane-setup-<version>.exe beside Korvane.exe. Its name must not contain "Korvane" (the
# single-instance guard matches that text, case-sensitively, in process names).
# With KORVANE_SIGN_CERT and KORVANE_SIGN_KEY set, the program, the installer and the uninstaller
# are signed with osslsigncode (cmake/installer/sign).
# The Windows checks install one more, built with every build and signed with a throw-away test
# certificate: installer-checks/korvane-setup-<version>.exe.
find_program(KORVANE_MAKENSIS makensis)
if(NOT KORVANE_MAKENSIS)
  return()
endif()
set(KORVANE_SIGN_CERT "" CACHE FILEPATH "Code-signing certificate (PEM or DER) for the Windows programs")
set(KORVANE_SIGN_KEY "" CACHE FILEPATH "The certificate's private key")

set(_sign_script ${PROJECT_SOURCE_DIR}/cmake/installer/sign)
# The licence texts of what Korvane.exe carries, as Debian ships them.
set(_licences
  boost=/usr/share/doc/libboost1.81-dev/copyright
  zlib=/usr/share/doc/libz-mingw-w64-dev/copyright
  mingw-w64-runtime=/usr/share/doc/mingw-w64-common/copyright
  gcc-runtime=/usr/share/doc/gcc-mingw-w64-base/copyright)

# The commands that make the installer outfile from Korvane.exe and the licence texts, staged in
# dir, all signed with cert and key when both are given.
function(korvane_installer_commands out_commands dir outfile cert key)
  set(exe ${dir}/Korvane.exe)
  set(sign_exe)
  set(sign_define)
  if(cert AND key)
    set(sign_exe COMMAND ${_sign_script} ${cert} ${key} ${exe})
    set(sign_define "-DSIGN=\"${_sign_script}\" \"${cert}\" \"${key}\" \"%1\"")
  endif()
  set(copy_licences)
  foreach(entry IN LISTS _licences)
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 file)
    list(APPEND copy_licences COMMAND ${CMAKE_COMMAND} -E copy ${file} ${dir}/licenses/${name}.txt)
  endforeach()
  set(${out_commands}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/licenses
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Korvane> ${exe}
    ${copy_licences}
    ${sign_exe}
    COMMAND ${KORVANE_MAKENSIS} -V2 -INPUTCHARSET UTF8
      -DVERSION=${PROJECT_VERSION} -DEXE=${exe} -DLICENSES=${dir}/licenses
      -DICON=${PROJECT_SOURCE_DIR}/backend/desktop/icon.ico -DOUTFILE=${outfile} ${sign_define}
      ${PROJECT_SOURCE_DIR}/cmake/installer/setup.nsi
    PARENT_SCOPE)
endfunction()

set(_installer_out ${CMAKE_BINARY_DIR}/korvane-setup-${PROJECT_VERSION}.exe)
korvane_installer_commands(_commands ${CMAKE_BINARY_DIR}/installer ${_installer_out}
  "${KORVANE_SIGN_CERT}" "${KORVANE_SIGN_KEY}")
add_custom_target(installer ${_commands} DEPENDS Korvane COMMENT "Making ${_installer_out}" VERBATIM)

# The checks' installer, signed with a certificate made for this build folder alone (code
# signing, self-signed; long-lived, so that a kept build folder's checks still verify): never one
# to ship.
set(_checks ${CMAKE_BINARY_DIR}/installer-checks)
set(_test_cert ${_checks}/test-cert.pem)
set(_test_key ${_checks}/test-key.pem)
set(_checks_out ${_checks}/korvane-setup-${PROJECT_VERSION}.exe)
add_custom_command(OUTPUT ${_test_cert} ${_test_key}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_checks}
  COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Korvane test signing"
    -addext extendedKeyUsage=codeSigning -keyout ${_test_key} -out ${_test_cert}
  COMMENT "Making a throw-away code-signing certificate"
  VERBATIM)
korvane_installer_commands(_commands ${_checks}/staged ${_checks_out} ${_test_cert} ${_test_key})
add_custom_command(OUTPUT ${_checks_out} ${_commands}
  DEPENDS Korvane ${_test_cert} ${_test_key} ${PROJECT_SOURCE_DIR}/cmake/installer/setup.nsi ${_sign_script}
  COMMENT "Making the test-signed ${_checks_out}"
  VERBATIM)
add_custom_target(installer_checks ALL DEPENDS ${_checks_out})
