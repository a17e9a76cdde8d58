# Drops the start-segment-address record (type 03) that objcopy writes for entry points below
# 1 MB: our HEX reader, like the tool it serves, takes only types 00, 01, 04 and 05.
file(STRINGS "${HEX}" lines NO_HEX_CONVERSION)
set(out "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^:04000003")
    string(APPEND out "${line}\n")
  endif()
endforeach()
file(WRITE "${HEX}" "${out}")
