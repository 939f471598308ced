# The demo publisher's key pair and the program directory's trust in it: the private key is made once,
# into a folder of the build tree outside the program directory, and kept across builds (packages
# signed for the demo stay valid); its public half goes into vendor.ini's [Update] PublisherKey.
# Run with -DSIGTOOL=<pexa-sigtool> -DKEY_DIR=<folder for the keys> -DVENDOR_INI=<program dir's vendor.ini>.
set(private_key "${KEY_DIR}/publisher.key")
set(public_key "${KEY_DIR}/publisher.pub")

if(NOT EXISTS "${public_key}")
  if(EXISTS "${private_key}")
    message(FATAL_ERROR "${private_key} has no ${public_key} beside it; remove ${KEY_DIR} to make a new pair")
  endif()
  file(MAKE_DIRECTORY "${KEY_DIR}")
  file(CHMOD "${KEY_DIR}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${SIGTOOL}" keygen "${private_key}"
                  OUTPUT_VARIABLE made OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pexa-sigtool keygen failed")
  endif()
  file(WRITE "${public_key}" "${made}\n")
endif()
file(STRINGS "${public_key}" key LIMIT_COUNT 1)

# Sets the key in the [Update] section, replacing an older value; file(WRITE) keeps the file's mode.
file(READ "${VENDOR_INI}" ini)
if(ini MATCHES "\nPublisherKey=[^\n]*")
  string(REGEX REPLACE "\nPublisherKey=[^\n]*" "\nPublisherKey=${key}" ini "${ini}")
else()
  string(REPLACE "\n[Update]\n" "\n[Update]\nPublisherKey=${key}\n" ini "${ini}")
endif()
# A plain search: base64 holds "+", which a regular expression would take for a repetition.
string(FIND "${ini}" "\nPublisherKey=${key}\n" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${VENDOR_INI} has no [Update] section for the publisher's key")
endif()
file(WRITE "${VENDOR_INI}" "${ini}")
