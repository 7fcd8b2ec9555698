# cmake -DHEAD=<file> -DBODY=<file> -DTAIL=<file> -DOUTPUT=<file> -P join-extension.cmake
# Writes one form of the shell extension: its head, the shared body and its tail, in that order.
# Written beside the output and renamed into place, so a stopped build leaves no half-written file.
foreach(part HEAD BODY TAIL OUTPUT)
  if(NOT DEFINED ${part})
    message(FATAL_ERROR "join-extension.cmake needs -D${part}=<file>")
  endif()
endforeach()
file(READ "${HEAD}" head)
file(READ "${BODY}" body)
file(READ "${TAIL}" tail)
file(WRITE "${OUTPUT}.part" "${head}${body}${tail}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
