# cmake -DMANIFEST=<build>/install_manifest.txt -P Uninstall.cmake
# Removes the files cmake --install wrote, drops portlex as the handler of portlex:// links
# from the user's mimeapps.list and refreshes the desktop's cache of the entries.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: no ${MANIFEST}")
endif()
file(STRINGS "${MANIFEST}" installed)
set(applications)
foreach(file IN LISTS installed)
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
  if(file MATCHES "/applications/portlex\\.desktop$")
    get_filename_component(applications "${file}" DIRECTORY)
  endif()
endforeach()

set(config_home "$ENV{XDG_CONFIG_HOME}")
if(config_home STREQUAL "")
  set(config_home "$ENV{HOME}/.config")
endif()
set(mimeapps "${config_home}/mimeapps.list")
if(EXISTS "${mimeapps}")
  file(READ "${mimeapps}" text)
  # "portlex.desktop;" leaves every list of handlers of portlex:// links; a key left without
  # handlers goes too.
  string(REGEX REPLACE "(x-scheme-handler/portlex=([^\n]*;)?)portlex\\.desktop;?" "\\1" text
                     "${text}")
  string(REGEX REPLACE "x-scheme-handler/portlex=\n" "" text "${text}")
  file(WRITE "${mimeapps}" "${text}")
endif()

find_program(PORTLEX_UPDATE_DESKTOP_DATABASE update-desktop-database)
if(applications AND IS_DIRECTORY "${applications}" AND PORTLEX_UPDATE_DESKTOP_DATABASE)
  execute_process(COMMAND "${PORTLEX_UPDATE_DESKTOP_DATABASE}" "${applications}")
endif()
