# Lays the demo Windows drive afresh (so files a demo scan removed come back) and points the program
# directory's drive C: at it. Run with -DSOURCE=<demo/drive/c> -DDRIVE=<target> -DPROGRAM_DIR=<dir>.
file(REMOVE_RECURSE "${DRIVE}")
file(COPY "${SOURCE}/" DESTINATION "${DRIVE}")

# Folders git cannot hold while empty, but which the special folders of a Windows drive need.
foreach(folder
    "Windows/Temp" "Windows/Resources" "Windows/Fonts"
    "Program Files/Common Files" "ProgramData/Microsoft/Windows/Start Menu/Programs/Startup"
    "Users/Demo/Desktop" "Users/Demo/Documents" "Users/Demo/Favorites" "Users/Demo/AppData/Local/Temp"
    "Users/Demo/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"
    "Users/Public/Desktop" "Users/Public/Documents")
  file(MAKE_DIRECTORY "${DRIVE}/${folder}")
endforeach()

file(MAKE_DIRECTORY "${PROGRAM_DIR}/dosdevices")
file(CREATE_LINK "${DRIVE}" "${PROGRAM_DIR}/dosdevices/c:" SYMBOLIC)
