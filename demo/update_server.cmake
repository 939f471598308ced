# The demo's update server folder: a database package made from the demo database, and a manifest signed
# with the demo publisher's key whose database version is newer than anything the demo installation has
# recorded (it records none at first), so the demo's first "Check for Updates" updates.
# Run with -DSIGTOOL=<pexa-sigtool> -DKEY=<private key> -DPROGRAM_DIR=<program dir> -DOUT=<folder>.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/ver" "${OUT}/data" "${OUT}/upsoft")

file(GLOB lists "${PROGRAM_DIR}/data/lib*.dat")
list(SORT lists)
execute_process(COMMAND "${SIGTOOL}" pack-update "${OUT}/data/data.7z" ${lists} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pexa-sigtool pack-update failed")
endif()
# Versions of the database, heuristics, product, LibBase and Deepbase; only the first is new. The
# manifest vouches for the package by size and SHA-256 and stays valid for 31 days, the longest an
# installation accepts (scripts/demo.sh signs it again when it is older).
execute_process(COMMAND "${SIGTOOL}" sign-manifest "${KEY}" "${OUT}" --valid-days 31 --versions 1.0.1,0,0,0,0
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "pexa-sigtool sign-manifest failed")
endif()
