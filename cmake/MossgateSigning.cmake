# Who signs the executables, and which root the helper trusts.
#
# A release build names the team's own files:
#   -DMOSSGATE_SIGNING_KEY=team.key -DMOSSGATE_SIGNING_CERT=team.pem
#   -DMOSSGATE_TRUSTED_ROOT=root.pem [-DMOSSGATE_SIGNING_CHAIN=intermediates.pem]
# Without them the build signs with the development hierarchy it makes in its
# own tree (MOSSGATE_SIGNING_DIR), and says so: mossgatectl --version and the
# package description both carry the note. Keys are only ever read from these
# paths, never copied into the sources or the package.

set(MOSSGATE_SIGNING_KEY "" CACHE FILEPATH "Private key (PEM) that signs the executables; empty: development key")
set(MOSSGATE_SIGNING_CERT "" CACHE FILEPATH "Leaf certificate (PEM) of the signing key, subject OU = MOSSGATE_TEAM_ID")
set(MOSSGATE_SIGNING_CHAIN "" CACHE FILEPATH "Intermediate certificates (PEM) between the leaf and the root, if any")
set(MOSSGATE_TRUSTED_ROOT "" CACHE FILEPATH "Root certificate (PEM) the helper's requirement is anchored in")

set(_release_settings MOSSGATE_SIGNING_KEY MOSSGATE_SIGNING_CERT MOSSGATE_TRUSTED_ROOT)
set(_given "")
foreach(setting IN LISTS _release_settings)
  if(NOT "${${setting}}" STREQUAL "")
    list(APPEND _given ${setting})
  endif()
endforeach()

# The resolved files are INTERNAL cache entries so that every directory that
# signs an executable sees them, not only this one.
if(_given STREQUAL "" AND MOSSGATE_SIGNING_CHAIN STREQUAL "")
  set(MOSSGATE_DEVELOPMENT_SIGNING ON CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_KEY_FILE ${MOSSGATE_SIGNING_DIR}/team.key CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_CERT_FILE ${MOSSGATE_SIGNING_DIR}/team.pem CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_CHAIN_FILE "" CACHE INTERNAL "")
  set(MOSSGATE_TRUSTED_ROOT_FILE ${MOSSGATE_SIGNING_DIR}/root.pem CACHE INTERNAL "")
else()
  # Half a release setting would sign with one hierarchy and trust another.
  foreach(setting IN LISTS _release_settings)
    if("${${setting}}" STREQUAL "")
      message(FATAL_ERROR "${setting} is not set: a release signing needs MOSSGATE_SIGNING_KEY, "
                          "MOSSGATE_SIGNING_CERT and MOSSGATE_TRUSTED_ROOT together")
    endif()
  endforeach()
  foreach(setting IN LISTS _release_settings ITEMS MOSSGATE_SIGNING_CHAIN)
    if(NOT "${${setting}}" STREQUAL "" AND (NOT EXISTS "${${setting}}" OR IS_DIRECTORY "${${setting}}"))
      message(FATAL_ERROR "${setting}: cannot read '${${setting}}'")
    endif()
  endforeach()
  set(MOSSGATE_DEVELOPMENT_SIGNING OFF CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_KEY_FILE ${MOSSGATE_SIGNING_KEY} CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_CERT_FILE ${MOSSGATE_SIGNING_CERT} CACHE INTERNAL "")
  set(MOSSGATE_SIGNING_CHAIN_FILE ${MOSSGATE_SIGNING_CHAIN} CACHE INTERNAL "")
  set(MOSSGATE_TRUSTED_ROOT_FILE ${MOSSGATE_TRUSTED_ROOT} CACHE INTERNAL "")

  # Caught here rather than as a helper that refuses its own app: the leaf
  # must chain to the trusted root and name this team.
  find_program(MOSSGATE_OPENSSL openssl REQUIRED)
  set(_verify ${MOSSGATE_OPENSSL} verify -x509_strict -purpose any -CAfile ${MOSSGATE_TRUSTED_ROOT})
  if(NOT MOSSGATE_SIGNING_CHAIN STREQUAL "")
    list(APPEND _verify -untrusted ${MOSSGATE_SIGNING_CHAIN})
  endif()
  execute_process(COMMAND ${_verify} ${MOSSGATE_SIGNING_CERT}
                  RESULT_VARIABLE _verified OUTPUT_VARIABLE _verify_output ERROR_VARIABLE _verify_output)
  if(NOT _verified EQUAL 0)
    message(FATAL_ERROR "MOSSGATE_SIGNING_CERT does not chain to MOSSGATE_TRUSTED_ROOT:\n${_verify_output}")
  endif()
  execute_process(COMMAND ${MOSSGATE_OPENSSL} x509 -in ${MOSSGATE_SIGNING_CERT} -noout -subject
                          -nameopt sep_multiline,sname
                  RESULT_VARIABLE _read OUTPUT_VARIABLE _subject)
  if(NOT _read EQUAL 0 OR NOT _subject MATCHES "\n *OU=${MOSSGATE_TEAM_ID}(\n|$)")
    message(FATAL_ERROR "MOSSGATE_SIGNING_CERT is not a certificate of team ${MOSSGATE_TEAM_ID} (subject OU)")
  endif()
endif()

if(MOSSGATE_DEVELOPMENT_SIGNING)
  message(STATUS "Signing with the development certificates of this build tree (not for release)")
else()
  message(STATUS "Signing with ${MOSSGATE_SIGNING_CERT}, trusting ${MOSSGATE_TRUSTED_ROOT}")
endif()
# Reconfigure when the files behind the settings change.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${MOSSGATE_TRUSTED_ROOT_FILE} ${MOSSGATE_SIGNING_CERT_FILE})

find_program(MOSSGATE_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy REQUIRED)

# Moves the debug info of an executable into FILE.debug beside it, leaves a
# debug link in its place and strips the rest, right after each link: the
# signed bytes are the stripped ones, and the code-signature check has fewer
# bytes to hash. FILE.debug is what the -dbgsym package carries.
# Under MOSSGATE_DEBHELPER dh_strip splits the installed copy instead.
function(mossgate_split_debug_info target)
  if(MOSSGATE_DEBHELPER)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${MOSSGATE_OBJCOPY} --only-keep-debug --compress-debug-sections=zlib
            $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${MOSSGATE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            $<TARGET_FILE:${target}>
    COMMENT "Splitting the debug info off ${target}"
    VERBATIM)
endfunction()

# Splits the debug info off an executable, then signs it in place for the
# given signing identifier; in this order, so what is signed is what ships.
# Under MOSSGATE_DEBHELPER the build leaves it as linked, and the installed
# copy is signed once dh_strip has split it (mossgate_install_executable).
function(mossgate_sign_executable target identifier)
  add_dependencies(${target} mossgate-sign)
  if(MOSSGATE_DEBHELPER)
    set_property(TARGET ${target} PROPERTY MOSSGATE_SIGNING_IDENTIFIER ${identifier})
    return()
  endif()
  mossgate_split_debug_info(${target})
  set(chain "")
  if(NOT MOSSGATE_SIGNING_CHAIN_FILE STREQUAL "")
    set(chain --chain ${MOSSGATE_SIGNING_CHAIN_FILE})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:mossgate-sign> --identifier ${identifier}
            --certificate ${MOSSGATE_SIGNING_CERT_FILE} --key ${MOSSGATE_SIGNING_KEY_FILE} ${chain}
            $<TARGET_FILE:${target}>
    COMMENT "Signing ${target} as ${identifier}"
    VERBATIM)
  # A new signing tool may write a new signature format: relinking whenever
  # it changes re-signs every executable the build signs, so none is left
  # with a signature the helper no longer reads.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:mossgate-sign>)
endfunction()

# Installs an executable exactly as the build left it (split, and signed
# where it is): PROGRAMS copies the bytes, where TARGETS could rewrite them.
# Its debug info goes where gdb looks for it by the debug link:
# /usr/lib/debug/<directory of the executable>/<name>.debug. Under
# MOSSGATE_DEBHELPER the executable goes as linked, and is named for
# sign-installed.sh if it is one that is signed.
function(mossgate_install_executable target destination)
  install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${destination})
  if(NOT MOSSGATE_DEBHELPER)
    install(FILES $<TARGET_FILE:${target}>.debug DESTINATION lib/debug/${CMAKE_INSTALL_PREFIX}/${destination})
    return()
  endif()
  get_property(identifier TARGET ${target} PROPERTY MOSSGATE_SIGNING_IDENTIFIER)
  if(identifier)
    set_property(GLOBAL APPEND PROPERTY MOSSGATE_INSTALLED_SIGNED
                 "sign '${identifier}' '${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>'")
  endif()
endfunction()

# Under MOSSGATE_DEBHELPER, writes sign-installed.sh into the build tree: it
# signs each installed executable that the build would have signed, in a
# package's staging folder, after dh_strip (debian/rules runs it).
function(mossgate_write_installed_signing_script)
  if(NOT MOSSGATE_DEBHELPER)
    return()
  endif()
  get_property(signed GLOBAL PROPERTY MOSSGATE_INSTALLED_SIGNED)
  list(JOIN signed "\n" calls)
  set(chain "")
  if(NOT MOSSGATE_SIGNING_CHAIN_FILE STREQUAL "")
    set(chain " --chain '${MOSSGATE_SIGNING_CHAIN_FILE}'")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/sign-installed.sh CONTENT "#!/bin/sh
# Signs the installed executables under ROOT, once they are stripped.
#   usage: sign-installed.sh ROOT
set -eu
root=$1
sign() {
  '$<TARGET_FILE:mossgate-sign>' --identifier \"$1\" --certificate '${MOSSGATE_SIGNING_CERT_FILE}' \\
    --key '${MOSSGATE_SIGNING_KEY_FILE}'${chain} \"$root$2\"
}
${calls}
")
endfunction()
