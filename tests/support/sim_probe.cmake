# The SimProbe fixture (sim_probe.h) and vexlo_sim_test(target): links a test executable against
# the fixture and libhidapi-sim.so, the latter ahead of every other library, so that the test
# process reaches the virtual probe in place of the system's hidapi.
if(NOT TARGET vexlo_sim_fixture)
  add_library(vexlo_sim_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/sim_probe.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_probe.h
              ${CMAKE_CURRENT_LIST_DIR}/sim_log.cpp ${CMAKE_CURRENT_LIST_DIR}/sim_log.h)
  target_include_directories(vexlo_sim_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  if(TARGET vexlo-sim)
    target_compile_definitions(vexlo_sim_fixture PRIVATE VEXLO_SIM_DAEMON="$<TARGET_FILE:vexlo-sim>")
  else()
    target_compile_definitions(vexlo_sim_fixture PRIVATE VEXLO_SIM_DAEMON="${CMAKE_BINARY_DIR}/sim/vexlo-sim")
  endif()
endif()

function(vexlo_sim_test target)
  if(TARGET hidapi-sim)
    # --no-as-needed keeps the library first among the process's libraries even though the
    # hidapi symbols are only referenced by the host library that follows it.
    target_link_libraries(${target} PRIVATE -Wl,--no-as-needed hidapi-sim)
    add_dependencies(${target} vexlo-sim)
  endif()
  target_link_libraries(${target} PRIVATE vexlo_sim_fixture)
endfunction()
