# Builds a bare-metal Thumb image with Debian's arm-none-eabi toolchain.
#
# vexlo_arm_image(NAME <name> CPU <cortex-m0|cortex-m3|...> LINKER_SCRIPT <file>
#                 SOURCES <files...> [DEFINES <defs...>] [INCLUDES <dirs...>] [OUTPUT_DIR <dir>]
#                 [FLAGS <compiler/linker flags...>] [DEPENDS <headers, included scripts...>]
#                 [CHECK <command...>] [GAP_FILL <byte>])
# CHECK runs after the link as part of the same step, so a failing check fails the build.
# GAP_FILL fills the gaps between sections in the .bin with that byte.
# Produces <OUTPUT_DIR>/<name>.elf (and .hex, .bin) and a custom target <name>.
find_program(ARM_GCC arm-none-eabi-gcc REQUIRED)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy REQUIRED)

function(vexlo_arm_image)
  cmake_parse_arguments(A "" "NAME;CPU;LINKER_SCRIPT;OUTPUT_DIR;GAP_FILL" "SOURCES;DEFINES;INCLUDES;FLAGS;DEPENDS;CHECK" ${ARGN})
  if(NOT A_OUTPUT_DIR)
    set(A_OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(elf ${A_OUTPUT_DIR}/${A_NAME}.elf)
  set(srcs)
  foreach(s ${A_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  get_filename_component(ld ${A_LINKER_SCRIPT} ABSOLUTE)
  set(defs)
  foreach(d ${A_DEFINES})
    list(APPEND defs -D${d})
  endforeach()
  set(incs -I${PROJECT_SOURCE_DIR}/flashloaders/src/include)
  foreach(i ${A_INCLUDES})
    get_filename_component(abs ${i} ABSOLUTE)
    list(APPEND incs -I${abs})
  endforeach()
  set(gap_fill)
  if(DEFINED A_GAP_FILL)
    set(gap_fill --gap-fill ${A_GAP_FILL})
  endif()
  set(check)
  if(A_CHECK)
    set(check COMMAND ${A_CHECK})
  endif()
  add_custom_command(
    OUTPUT ${elf} ${A_OUTPUT_DIR}/${A_NAME}.hex ${A_OUTPUT_DIR}/${A_NAME}.bin
    COMMAND ${CMAKE_COMMAND} -E make_directory ${A_OUTPUT_DIR}
    COMMAND ${ARM_GCC} -mcpu=${A_CPU} -mthumb -Os -g -ffreestanding -nostdlib -nostartfiles
            -ffunction-sections -fdata-sections -Wall -Wextra ${A_FLAGS} ${defs} ${incs}
            -T ${ld} -Wl,--gc-sections -o ${elf} ${srcs} -lgcc
    COMMAND ${ARM_OBJCOPY} -O ihex ${elf} ${A_OUTPUT_DIR}/${A_NAME}.hex
    COMMAND ${ARM_OBJCOPY} -O binary ${gap_fill} ${elf} ${A_OUTPUT_DIR}/${A_NAME}.bin
    ${check}
    DEPENDS ${srcs} ${ld} ${A_DEPENDS}
    COMMENT "Arm image ${A_NAME}"
    VERBATIM)
  add_custom_target(${A_NAME} ALL DEPENDS ${elf})
endfunction()
