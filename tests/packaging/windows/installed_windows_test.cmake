# Script of the packaging.installed test of a Windows build (cmake -P):
# install, check the files, build a C program against the installed header
# and import library with the cross-compiler, and run it under Wine against
# the loopback mail servers.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../install_steps.cmake)
foreach(file include/kvo_email.h bin/kvoemail.dll lib/libkvoemail.dll.a lib/cmake/KvoEmail/KvoEmailConfig.cmake)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The program sits beside the DLL, where Windows finds it.
set(program ${prefix}/bin/round_trip.exe)
run(COMMAND ${C_COMPILER} -std=c11 -Wall -Wextra -Werror -I${prefix}/include ${SOURCE}
  ${prefix}/lib/libkvoemail.dll.a -o ${program})

file(STRINGS ${STATE} assignments REGEX "^KVO_[A-Z0-9_]+='.*'$")
foreach(line ${assignments})
  string(REGEX MATCH "^(KVO_[A-Z0-9_]+)='(.*)'$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
string(RANDOM LENGTH 12 token)
set(subject "Round trip from Windows ${token}")
run(COMMAND ${EMULATOR} ${program} ${KVO_SMTP_PORT} ${KVO_POP3_PORT} ${KVO_MAIL_USER3} ${KVO_MAIL_PASSWORD3}
  ${KVO_MAIL_ADDRESS3} ${subject} OUTPUT said)
if(NOT said MATCHES "fetched back: ${subject}")
  message(FATAL_ERROR "unexpected output: ${said}")
endif()
message(STATUS "${said}")
